/*
 * Ties the live state tree, the parameters and the engine together and carries the host's calls to
 * them. Construction builds the tree, hands its nodes to the dispatcher and the event mapper, and
 * then connects the signals that keep both following later restores. An audio block passes through
 * the mapper, the mute state, the standalone channel filter and the dispatcher, in that order.
 * Project states and kits are both restored by a StateLoader working on the live tree, which
 * belongs to the message thread; other threads read a snapshot or post their work. kitLoadPending
 * tells a kit's own late writes from the user's edits.
 */
#include "engine/AudioProcessor.h"
#include "common/FlacFormat.h"
#include "common/Log.h"
#include "common/SettingsFileOptions.h"
#include "editor/AboutDialog.h"
#include "editor/AudioProcessorEditor.h"
#include "engine/ApplicationCommands.h"
#include "engine/AudioThreadScope.h"
#include "engine/DenormalGuard.h"
#include "engine/PadParameters.h"
#include "engine/SampledSound.h"
#include "host/ReaperApi.h"
#include "host/ReaperMultiOut.h"
#include "host/Vst3HostAccess.h"
#include "kit/CollectPadParameters.h"
#include "kit/DefaultState.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "kit/StateSerialiser.h"

namespace korvel
{

namespace
{
/** How long an offline render waits for one sound to load before playing without it. */
constexpr int offlineLoadLimitMs = 5000;

/** Room for MIDI the processor writes itself, so that its buffers never grow. */
constexpr int midiCapacity = 65536;

// Each parameter is moved because the layout takes over its ownership.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& parameter : createParameterLayout())
        layout.add (std::move (parameter));
    return layout;
}
} // namespace

// One stereo output per pad, all enabled by default. Names count from 1 and bus indices from 0, so
// "Output #1" is bus 0.
juce::AudioProcessor::BusesProperties AudioProcessor::createBuses()
{
    BusesProperties buses;
    for (int i = 1; i <= ParameterIds::numPads; ++i)
        buses = buses.withOutput ("Output #" + juce::String (i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

// Members are built in the order the header declares them, not in the order of this list:
// eventMapper and muteState take parameterState and uiConsumer, and changeTracker takes kit, so
// those must stay declared before their users.
AudioProcessor::AudioProcessor (bool loadDefaultKit, bool checkForUpdates)
    : juce::AudioProcessor (createBuses()),
      kit (Keys::kit),
      uiConsumer (this),
      voiceDispatcher (*this),
      midiBuffers (midiCapacity),
      parameterState (*this, nullptr, Keys::parameters, makeLayout()),
      eventMapper (*this, parameterState, uiConsumer),
      changeTracker (kit),
      muteState (parameterState, uiConsumer)
{
    settings.setStorageParameters (settingsFileOptions ("Korvel"));

    stateTree = createDefaultState (parameterState.copyState());
    // The kit identity is the live tree's `kit` child, so that restores, the change
    // tracker and the program name all see the same node.
    stateTree.appendChild (kit, nullptr);
    stateSignaler.setTree (stateTree);

    // The default tree's parameter block becomes the parameters' own tree, so that the
    // live tree holds the values the engine plays from the start.
    auto block = stateTree.getChildWithName (Keys::parameters);
    // Called by hand because the signal that does this for later blocks is connected further down.
    completeParameterBlock (block);

    // The format manager is shared between instances, so only the one that finds it empty
    // registers the formats; a second registration would add them twice.
    if (formatManager->getNumKnownFormats() == 0)
        FlacFormat::registerFormats (*formatManager);

    // The first nodes are handed over directly. From the connections below onwards,
    // followReplacedChildren does the same for nodes a restore puts in their place.
    voiceDispatcher.setSoundsNode (stateTree.getChildWithName (Keys::sounds));
    eventMapper.setTrees (stateTree.getChildWithName (Keys::mapping),
                          stateTree.getChildWithName (Keys::generalMidiMapping));

    stateSignaler.childAdded.connect (this, &AudioProcessor::completeParameterBlock);
    stateSignaler.childAdded.connect (this, &AudioProcessor::followReplacedChildren);
    stateSignaler.childRemoved.connect (this, [this] (juce::ValueTree& child, int) { followReplacedChildren (child); });

    // Has to exist before the factory kit is loaded, since restoreKit calls it after a successful
    // restore.
    sampleRelinker = std::make_unique<SampleRelinker> (*this);

    // A missing or unreadable factory kit leaves the default tree as it is.
    if (loadDefaultKit)
        if (auto factoryKit = kitManager.defaultKit(); factoryKit != nullptr && factoryKit->load())
            if (auto manifest = factoryKit->createStateStream())
                loadKitState (*manifest, factoryKit);

    // Attached only now, so that building the default tree and restoring the factory kit above do
    // not reach the tracker as changes to this tree.
    stateTree.addListener (&changeTracker);
    // Made before noteEdit is connected, because noteEdit uses hostState without a null check.
    hostState = std::make_unique<HostStateKeeper> (stateTree);
    changeTracker.edited.connect (this, &AudioProcessor::noteEdit);

    for (int pad = 0; pad < ParameterIds::numPads; ++pad)
        muteState.listenToPad (pad);

    updateQuery.resultReady.connect (this,
                                     [this]
                                     {
                                         // Raised before the signal goes out, so a listener
                                         // already sees it set and can clear it, while an editor
                                         // opened later still finds it.
                                         unseenUpdateResult = true;
                                         updateResultArrived();
                                     });
    if (checkForUpdates)
    {
        // The callback is set before the timer starts, as timerCallback calls it unchecked. The
        // timer stops itself on its first tick, so without a settings file the query is not tried
        // again.
        updateCheckTimer.start = [this]
        {
            if (auto* props = getSettings())
                updateQuery.execute (*props, UpdateQuery::Requester::current (AboutDialog::wrapperName (wrapperType)));
        };
        updateCheckTimer.startTimer (500);
    }

    // A note's name depends on the loaded sounds, the note map and the name property of a sound
    // node. Each of them changes on its own, hence three connections to the same update.
    voiceDispatcher.soundsChanged.connect (this, [this] { updateHostNoteNames(); });
    eventMapper.rebuilt.connect (this, [this] { updateHostNoteNames(); });
    stateSignaler.descendantPropertyChanged.connect (this, [this] (juce::ValueTree& node, const juce::Identifier& property) {
        if (property == Keys::name && node.hasType (Keys::sound))
            updateHostNoteNames();
    });

    // One bit per MIDI channel, bit 0 for channel 1; the default 0xFFFF lets all sixteen through.
    // Only the standalone application reads the stored mask, as processBlock filters nowhere else.
    if (isStandaloneWrapper())
        if (auto* props = getSettings())
            triggerChannelMask = props->getIntValue ("TriggerChannelMask", 0xFFFF);

    hostThreadLock.release();
}

AudioProcessor::~AudioProcessor()
{
    // Taken before anything is torn down, so that no message-thread callback meets a
    // half-destroyed processor.
    hostThreadLock.acquire();
    hostMultiOut.reset();
    reaperApi.reset();
    sampleRelinker.reset();

    // Members go in reverse order of declaration, so both pools would outlive the dispatcher, the
    // tree and the kit manager. Their jobs are therefore removed here, while all of these still
    // exist, with up to a second's wait for each pool.
    if (! analysisPool.removeAllJobs (true, 1000))
        KORVEL_LOG ("Couldn't remove analysis jobs in time");
    if (! loadPool.removeAllJobs (true, 1000))
        KORVEL_LOG ("Couldn't remove load jobs in time");

    stateTree.removeListener (&changeTracker);
}

void AudioProcessor::setIHostApplication (Steinberg::FUnknown* hostContext)
{
    setHostAccess (Host::Vst3HostAccess::fromHostContext (hostContext));
}

void AudioProcessor::setHostAccess (std::unique_ptr<Host::HostAccess> access)
{
    // Shared rather than unique because the lambda below is copied into the message queue. Null
    // access leaves this null, and installing null takes down an earlier integration.
    std::shared_ptr<Host::Reaper::Api> api;
    if (access != nullptr)
        api = std::make_shared<Host::Reaper::Api> (std::move (access));

    // The wrapper may hand the context over on another thread; the layout lives on the
    // message thread.
    auto install = [weak = juce::WeakReference<AudioProcessor> (this), api] {
        // The posted call can run after the processor has gone; the weak reference then yields
        // null and the access is simply released.
        if (auto* processor = weak.get())
            processor->installHostAccess (api);
    };
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        install();
    else
        juce::MessageManager::callAsync (install);
}

void AudioProcessor::installHostAccess (std::shared_ptr<Host::Reaper::Api> api)
{
    // The layout object calls through the functions of the access it was made with.
    hostMultiOut.reset();
    reaperApi = std::move (api);
    if (reaperApi == nullptr)
        return;

    // Posted even from the message thread, so reaperApi is in place some time before hostMultiOut.
    // Code that needs the layout object must allow for null in between.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<AudioProcessor> (this)] {
        if (auto* processor = weak.get())
            processor->createHostIntegration();
    });
}

void AudioProcessor::createHostIntegration()
{
    // Two accesses installed in quick succession post this twice. Both runs use whichever
    // reaperApi is held by then, and the reset makes sure the old layout object is gone before a
    // new one is built.
    hostMultiOut.reset();
    if (reaperApi == nullptr || ! reaperApi->isReaper())
        return;
    hostMultiOut = std::make_unique<Host::Reaper::MultiOut> (*this, *reaperApi);
    // Name updates signalled before the access was installed had no host to go to, so all names
    // are sent once here.
    updateHostNoteNames();
}

void AudioProcessor::setHostNoteName (int note, const juce::String& name)
{
    // The function is looked up in the host by the Api object and can be absent even when access
    // was granted.
    if (reaperApi == nullptr || reaperApi->SetTrackMIDINoteNameEx == nullptr)
        return;
    if (auto* track = reaperApi->getOwnTrack())
        reaperApi->SetTrackMIDINoteNameEx (reaperApi->getProject(), track, note, 0, name.toRawUTF8());
}

void AudioProcessor::updateHostNoteNames()
{
    if (reaperApi == nullptr)
        return;

    // Pads without a sound, and slots outside the pad range, leave their entry empty.
    std::array<juce::String, ParameterIds::numPads> names;
    for (const auto& sound : stateTree.getChildWithName (Keys::sounds))
        if (const int slot = sound[Keys::slot]; slot >= 0 && slot < ParameterIds::numPads)
            names[(size_t) slot] = sound[Keys::name].toString();

    // Without a note map every note counts as unmapped and gets an empty name.
    const auto noteMap = eventMapper.latestNoteMap();
    // All 128 notes are sent, not just the mapped ones, so that a name from an earlier mapping is
    // overwritten. If note 36 moves from pad 0 to pad 5 it gets names[5]; if it loses its pad it
    // gets an empty string.
    for (int note = 0; note < 128; ++note)
    {
        const int pad = noteMap != nullptr ? noteMap->padForNote (note) : -1;
        setHostNoteName (note, pad >= 0 ? names[(size_t) pad] : juce::String());
    }
}

void AudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    voiceDispatcher.prepare (sampleRate, maximumBlockSize);
}

void AudioProcessor::filterTriggerChannels (const juce::MidiBuffer& in, juce::MidiBuffer& out, int channelMask,
                                            const RealtimeMidiBuffers* bounds)
{
    // Raw bytes: building message objects would allocate for long system-exclusive events.
    MidiEventAppender appender (out);
    for (const auto metadata : in)
    {
        const auto* bytes = metadata.data;
        // A note-on with velocity 0 is a note-off in MIDI and has to pass, or a note could be left
        // sounding. With mask 0xFDFF, the bytes 0x99 36 100 are dropped, since the low nibble 9
        // selects the cleared bit 9, while 0x99 36 0 goes through.
        const bool noteOn = metadata.numBytes >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0;
        if (noteOn && (channelMask & (1 << (bytes[0] & 0x0f))) == 0)
            continue;
        if (bounds != nullptr)
            bounds->addIfRoom (appender, bytes, metadata.numBytes, metadata.samplePosition);
        else
            appender.add (bytes, metadata.numBytes, metadata.samplePosition);
    }
}

void AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Both guards last until the function returns, so they cover the mapping and the MIDI output
    // as well as the rendering.
    const DenormalGuard noDenormals;
    const AudioThreadScope audioThread;
    const bool standalone = isStandaloneWrapper();

    // Works on the unfiltered events: the trigger channel mask limits what the dispatcher plays,
    // not what the mapper sees.
    eventMapper.processMidi (midi);
    muteState.takePending();

    // The standalone application plays the notes of its trigger channels only; its MIDI
    // output passes every incoming event on, followed by the controller feedback. Neither
    // buffer may grow on this thread.
    auto* playing = &midi;
    if (standalone)
    {
        auto& filtered = midiBuffers.input();
        filtered.clear();
        // Relaxed order is enough because the mask stands alone and publishes no other data; a
        // change applies from one of the next blocks.
        filterTriggerChannels (midi, filtered, triggerChannelMask.load (std::memory_order_relaxed), &midiBuffers);
        playing = &filtered;
    }

    // Must come before rendering, whose output it would otherwise wipe. After rendering, the
    // written channels are reported back, or nothing when no bus was written.
    outputClearing.clear (buffer);

    // An offline render may wait: every hit the live playback would sound must be there.
    if (isNonRealtime())
        waitUntilPlayable (*playing);

    voiceDispatcher.render (buffer, *playing);
    if (const auto buses = voiceDispatcher.getBusesWritten(); buses != 0)
        outputClearing.written (buffer, channelsOfBuses (buses));

    if (standalone)
    {
        // The result may be the host's own buffer or one of ours. In the second case the contents
        // are swapped rather than copied, which needs no allocation on this thread.
        auto& output = midiBuffers.writableOutput (midi);
        eventMapper.collectOutgoing (output, midiBuffers);
        if (&output != &midi)
            midi.swapWith (output);
    }
}

// Turns a mask of buses into a mask of channels. With stereo buses, 0b101 covers bus 0 (channels 0
// and 1) and bus 2 (channels 4 and 5), giving 0x33. The loop ends once no set bit is left.
std::uint64_t AudioProcessor::channelsOfBuses (std::uint32_t buses) const noexcept
{
    std::uint64_t channels = 0;
    for (int bus = 0; buses != 0; ++bus, buses >>= 1)
    {
        if ((buses & 1u) == 0)
            continue;
        const int first = getChannelIndexInProcessBlockBuffer (false, bus, 0);
        const int last = first + getChannelCountOfBus (false, bus);
        // Shifting a 64-bit value by 64 or more is undefined, so a channel beyond the mask marks
        // all channels as written instead.
        for (int ch = first; ch < last; ++ch)
            channels |= ch < 64 ? std::uint64_t (1) << ch : ~std::uint64_t (0);
    }
    return channels;
}

void AudioProcessor::waitUntilPlayable (const juce::MidiBuffer& midi)
{
    // A state handed over on a host thread is completed by the message thread; until then
    // the sounds it holds are not even known to the dispatcher.
    if (hostState != nullptr && hostState->hasPending()
        && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        // This wait and the dispatcher's below each get the full limit, so a block can be held
        // longer than 5000 ms. The message thread skips this one, since it would be waiting for
        // work only it can do. After the deadline the render goes on with what is there.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) offlineLoadLimitMs;
        while (hostState->hasPending() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
    }
    voiceDispatcher.waitUntilPlayable (midi, offlineLoadLimitMs);
}

// The first bus sets the width for the others. Stereo with further stereo or disabled buses is
// accepted; mono throughout passes only if the host accepts mono; stereo next to mono is refused
// in either case.
bool AudioProcessor::isLayoutSupported (const BusesLayout& layout, bool hostAcceptsMono)
{
    if (layout.outputBuses.isEmpty())
        return false;

    const auto isStereo = [] (const juce::AudioChannelSet& set) { return set == juce::AudioChannelSet::stereo(); };
    const auto firstStereo = isStereo (layout.outputBuses.getReference (0));

    for (int i = 0; i < layout.outputBuses.size(); ++i)
    {
        const auto& bus = layout.outputBuses.getReference (i);
        if (bus.size() == 0)
            continue;
        const bool acceptable = isStereo (bus) || (hostAcceptsMono && bus == juce::AudioChannelSet::mono());
        if (! acceptable)
            return false;
        if (i > 0 && isStereo (bus) != firstStereo)
            return false;
    }
    return true;
}

bool AudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Mono is granted to Pro Tools alone.
    return isLayoutSupported (layout, juce::PluginHostType().isProTools());
}

// Matches processBlock, which writes outgoing events into the buffer only in the standalone
// application.
bool AudioProcessor::producesMidi() const
{
    return isStandaloneWrapper();
}

juce::AudioProcessorEditor* AudioProcessor::createEditor()
{
    return new AudioProcessorEditor (*this);
}

// The index is ignored because there is just one program, the loaded kit. A kit without a label
// gives an empty name.
const juce::String AudioProcessor::getProgramName (int)
{
    return kit.getProperty (Keys::label, juce::String()).toString();
}

void AudioProcessor::setKitLabel (const juce::String& label)
{
    // Set without an undo manager, so renaming through this path is not an undoable step.
    kit.setProperty (Keys::label, label, nullptr);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

// Makes a block usable as the parameters' tree. A parameter it does not mention keeps its present
// value, because that value is written into the block before the block takes over. Children of
// other types are ignored, since the signal reports those too.
void AudioProcessor::completeParameterBlock (juce::ValueTree& child)
{
    if (! child.hasType (Keys::parameters))
        return;

    for (auto& id : allParameterIds())
    {
        auto param = child.getChildWithProperty (Keys::id, id);
        if (! param.isValid())
        {
            param = juce::ValueTree (Keys::PARAM);
            param.setProperty (Keys::id, id, nullptr);
            child.appendChild (param, nullptr);
        }

        if (! param.hasProperty (Keys::value))
            if (auto* p = parameterState.getParameter (id))
            {
                const auto& range = p->getNormalisableRange();
                // getValue() is normalised from 0 to 1, while the tree stores real units: in a
                // linear range from -60 to 0, a value of 0.25 is written as -45. Snapping keeps
                // the result on a step the range allows.
                const auto real = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())));
                param.setProperty (Keys::value, (double) real, nullptr);
            }
    }

    // Comes last, so that the parameters are not connected to a block with gaps. From here on they
    // write into this very node of the live tree.
    parameterState.replaceState (child);
}

// Runs for removals as well as additions. A removed sounds node no longer has the live tree as its
// parent, so the dispatcher keeps it until the replacement arrives; the mapper is given whatever
// the tree holds at that moment, which may be an invalid node.
void AudioProcessor::followReplacedChildren (juce::ValueTree& child)
{
    // A restore may replace the sounds and mapping nodes rather than edit them; the engine
    // keeps following whichever nodes the live tree holds.
    if (child.hasType (Keys::sounds) && child.getParent() == stateTree)
        voiceDispatcher.setSoundsNode (child);

    if (child.hasType (Keys::mapping) || child.hasType (Keys::generalMidiMapping))
        eventMapper.setTrees (stateTree.getChildWithName (Keys::mapping),
                              stateTree.getChildWithName (Keys::generalMidiMapping));
}

void AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A state the host set and the message thread has not applied yet, or one that could
    // not be read, is the project as far as the host knows.
    if (hostState->copyHeldState (destData))
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        serialiseSnapshot (destData);
        return;
    }

    // On the message thread the live tree can be read directly, and the dispatcher adds the
    // details of the sound models, which the snapshot path does not ask for.
    const auto document = StateSerialiser (stateTree, collectPadParameters()).serialiseState();
    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    out << StateSerialiser::toXmlText (document);
}

juce::ValueTree AudioProcessor::collectPadParameters()
{
    // copyState() first writes the parameters' current values into their tree.
    return PadParameterNodes::collect (stateTree.getChildWithName (Keys::sounds), parameterState.copyState(),
                                       &voiceDispatcher);
}

bool AudioProcessor::saveKit (const std::shared_ptr<Kit>& kitToSave, Kit::SaveOptions options)
{
    // Gives saveKit a way to write a pad from memory. A pad without a sound returns false, as does
    // a failed write.
    const auto padWriter = [this] (int pad, const juce::File& destination)
    {
        const auto sound = voiceDispatcher.soundAt (pad);
        return sound != nullptr && sound->writeSampleAsWav (destination);
    };
    return Kit::saveKit (kitToSave, stateTree, collectPadParameters(), padWriter, &kitManager, options);
}

void AudioProcessor::serialiseSnapshot (juce::MemoryBlock& destData) const
{
    // The live tree belongs to the message thread: other threads read the copy it keeps,
    // and the parameters' own values, which are atomics.
    const auto state = hostState->snapshot();
    juce::ValueTree block (Keys::parameters);
    // The raw values are already in real units, the same form completeParameterBlock stores, so
    // both ways of saving produce matching blocks.
    for (const auto& id : allParameterIds())
        if (const auto* value = parameterState.getRawParameterValue (id))
            block.appendChild (juce::ValueTree (Keys::PARAM, {{Keys::id, id}, {Keys::value, (double) value->load()}}),
                               nullptr);

    const auto pads = PadParameterNodes::collect (state.getChildWithName (Keys::sounds), block, nullptr);
    const auto document = StateSerialiser (state, pads).serialiseState();
    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    out << StateSerialiser::toXmlText (document);
}

void AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Null data or a negative size becomes an empty state and takes the same path as any other.
    const auto numBytes = data != nullptr ? (size_t) juce::jmax (0, sizeInBytes) : (size_t) 0;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // This state is newer than one still waiting from another thread, so the waiting one is
        // given up first; its posted callback then finds it no longer pending and does nothing.
        hostState->finishPending (nullptr);
        restoreState (data, (int) numBytes);
        return;
    }

    // Handed back by getStateInformation until the message thread has applied it.
    const HostStateKeeper::Bytes copy = std::make_shared<const juce::MemoryBlock> (data, numBytes);
    // Recorded before the callback is posted. In the other order the callback could run first,
    // find the state not pending and discard it.
    hostState->setPending (copy);
    juce::WeakReference<AudioProcessor> weak (this);
    juce::MessageManager::callAsync (
        [weak, copy]
        {
            auto* processor = weak.get();
            // A later state, set meanwhile, replaces this one.
            if (processor == nullptr || ! processor->hostState->isPending (copy))
                return;
            processor->restoreState (copy->getData(), (int) copy->getSize());
            // Cleared only after the restore, so that a save from another thread gets the host's
            // bytes rather than a half-restored tree, and an offline render keeps waiting until
            // the sounds are known.
            processor->hostState->finishPending (copy);
        });
}

void AudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A failed restore leaves everything as it was, a kit load in progress included.
    auto previousLoadStatus = std::move (pendingLoadStatus);
    const auto previousKitLoadPending = kitLoadPending;
    // The previous status object is still alive and connected during the restore. With the flag
    // down, a finished signal from it ends early in loadCompleted instead of marking the kit
    // unchanged.
    kitLoadPending = false;
    changeTracker.removeFilter ("DefaultTrimValuesFilter");

    StateLoader loader (stateTree, &kitManager, StateLoader::Options::all());
    const auto numBytes = data != nullptr ? (size_t) juce::jmax (0, sizeInBytes) : (size_t) 0;
    const auto restored = loader.restoreState (data, numBytes, nullptr);
    // Recorded before the outcome is examined, so the load result describes failures as well as
    // successes.
    loadResult = { loader.getStatusCode(), loader.getStatusMessage() };

    if (! restored)
    {
        pendingLoadStatus = std::move (previousLoadStatus);
        kitLoadPending = previousKitLoadPending;
        // The filter was removed above. It goes back only if a kit load was still running, whose
        // completion will then remove it again.
        if (kitLoadPending)
            changeTracker.addFilter (std::make_unique<UnsavedChangesListener::DefaultTrimValuesFilter>());
        // Kept and handed back to the host, so that saving the project keeps the user's work.
        hostState->keepUnreadable (data, numBytes, loader.getStatusMessage());
    }
    else
    {
        previousLoadStatus.reset();
        hostState->dropUnreadable();
        // The restore's own writes may count as changes, so the state is set from the document
        // afterwards: a project saved with an edited kit comes back as modified, and one without
        // the property as unchanged.
        const auto modified = (bool) stateTree.getChildWithName (Keys::kit).getProperty (Keys::modified, false);
        changeTracker.setChanged (modified);
        // Earlier undo steps belong to the state that has just been replaced.
        editHistory.clear();
        sampleRelinker->kitLoaded();
    }
    // Done after failures too, so that other threads serialise the tree as it stands now.
    hostState->refreshSnapshot();

    if (auto* editor = getActiveEditor())
        editor->repaint();
}

// Any edit that is not a load's own write drops the kept unreadable state, and getStateInformation
// then saves the live tree. While a kit loads, sampleEnd on a layer is ignored, but a new name on
// a sound counts as an edit.
void AudioProcessor::noteEdit (const juce::ValueTree& node, const juce::Identifier& property)
{
    // What a kit's sample loads write is not the user's doing.
    const auto loadWrite = kitLoadPending && (node.hasType (Keys::sound) || node.hasType (Keys::layer)) &&
                           (property == Keys::md5 || property == Keys::sampleStart || property == Keys::sampleEnd);
    if (! loadWrite)
        hostState->dropUnreadable();
}

juce::ApplicationCommandManager& AudioProcessor::getCommandManager()
{
    if (commandManager == nullptr)
    {
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
        ApplicationCommands::registerAll (*commandManager, isStandaloneWrapper());
    }
    return *commandManager;
}

bool AudioProcessor::loadKitState (juce::InputStream& manifest, const SampleSource::KitPointer& kitToLoad,
                                   StateLoader::Options options)
{
    // Capturing by reference is fine here, as restoreKit calls the function before it returns.
    return restoreKit (kitToLoad, options,
                       [&] (StateLoader& loader) { return loader.restoreState (manifest, kitToLoad); });
}

bool AudioProcessor::loadKitState (const juce::ValueTree& document, const SampleSource::KitPointer& kitToLoad,
                                   StateLoader::Options options)
{
    return restoreKit (kitToLoad, options,
                       [&] (StateLoader& loader) { return loader.restoreState (document, kitToLoad); });
}

bool AudioProcessor::restoreKit (const SampleSource::KitPointer& kitToLoad, StateLoader::Options options,
                                 const std::function<bool (StateLoader&)>& restore)
{
    // Status, filter and flag are set up before the restore because changes to the tree can start
    // sample loads whose results and trim values must already be watched. Replacing the status
    // also ends the watch on an earlier load.
    pendingLoadStatus = std::make_unique<LoadStatus> (voiceDispatcher);
    pendingLoadStatus->finished.connect (this, &AudioProcessor::loadCompleted);
    pendingLoadStatus->failed.connect (this, &AudioProcessor::loadFailed);
    changeTracker.addFilter (std::make_unique<UnsavedChangesListener::DefaultTrimValuesFilter>());
    kitLoadPending = true;

    StateLoader loader (stateTree, &kitManager, options);
    const auto restored = restore (loader);
    loadResult = { loader.getStatusCode(), loader.getStatusMessage() };

    if (! restored)
    {
        // The status goes first, then loadFailed undoes the filter and the flag. Unlike
        // restoreState, this does not resume a load that was running before.
        pendingLoadStatus.reset();
        loadFailed();
        return false;
    }

    editHistory.clear();
    sampleRelinker->kitLoaded();
    // The kit may be null, as when a document has no kit behind it; the name is then left as the
    // restore set it.
    if (kitToLoad != nullptr)
        setKitLabel (kitToLoad->getName());
    // A kit without pads is complete at once; the dispatcher reports nothing for it.
    pendingLoadStatus->check();
    return true;
}

void AudioProcessor::loadCompleted()
{
    // Only the load itself ends here: the status keeps watching, and pads the user loads
    // later must not mark the kit unchanged.
    if (! kitLoadPending)
        return;
    // Used for its clean-up, which success and failure share. The kit is marked unchanged only
    // afterwards, which also covers what the load itself wrote.
    loadFailed();
    changeTracker.setChanged (false);
}

// Does nothing harmful when no load is pending: the flag guards the filter, so a failure reported
// later for a single pad leaves the filters alone.
void AudioProcessor::loadFailed()
{
    if (kitLoadPending)
        changeTracker.removeFilter ("DefaultTrimValuesFilter");
    kitLoadPending = false;
}

} // namespace korvel

// JUCE's wrappers call this for each instance they need and own the returned processor. Both flags
// are on, so a real instance opens with the factory kit and checks for updates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new korvel::AudioProcessor (true, true);
}
