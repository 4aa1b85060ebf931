/*
 * Holds one pad, or one further layer of a pad, and keeps it in step with its document node.
 * Construction queues a decoding job; its end arrives in completeLoad(), which fits the trims to
 * the sample and lets the analyses start once all layers have loaded or failed. The pad plays the
 * first layer itself and owns the others in sets that are rebuilt as a whole. Layer sets, make-up
 * curves, tone results and ready-made renders reach the audio thread through published slots,
 * while lists on this side hold sets and renders until no voice uses them.
 */
#include "engine/SampledSound.h"
#include "analysis/AnalysisRegion.h"
#include "analysis/CompressionMakeupAnalyzer.h"
#include "analysis/CompressionThresholdAnalyzer.h"
#include "analysis/SampleAnalyzer.h"
#include "analysis/SampleLoadJob.h"
#include "analysis/ShapeMakeupAnalyzer.h"
#include "analysis/SliceHints.h"
#include "common/Log.h"
#include "engine/AudioProcessor.h"
#include "engine/RenderedVoiceSource.h"
#include "engine/ShapeEnvelope.h"
#include "engine/ToneModel.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
constexpr double sliceFadeSeconds = 0.015;
// About -40 dB relative to full scale.
constexpr float tailLevel = 0.01f;
// The two waits add up, so the end of a sound can take about two seconds when its file does not
// answer.
constexpr int firstLoadTimeoutMs = 500;
constexpr int secondLoadTimeoutMs = 1500;

/** Gains in documents: dB, with -100 for silence and anything quieter. */
double gainToDocumentDb (double gain)
{
    // Zero is handled first because it has no logarithm. A gain of 0.5 gives about -6.02 dB;
    // 0.000001 would give -120 and is held at -100.
    return gain <= 0.0 ? -100.0 : juce::jmax (-100.0, 20.0 * std::log10 (gain));
}

juce::ValueTree detailNode (const juce::Identifier& type, const juce::Identifier& key, double value)
{
    juce::ValueTree node (type);
    node.setProperty (key, value, nullptr);
    return node;
}
} // namespace

// Collects plain pointers and owns nothing, so the processor has to outlive the sounds built from
// them. A pad hands the same set on to its layers.
SampledSound::Services SampledSound::Services::of (AudioProcessor& processor, KitManager* kits)
{
    Services s;
    s.parameters = &processor.getParameterState ();
    s.loadPool = &processor.getLoadPool ();
    s.analysisPool = &processor.getAnalysisPool ();
    s.uiConsumer = &processor.getUIConsumer ();
    s.formats = &processor.getFormatManager ();
    s.kits = kits;
    return s;
}

// Both roles read their node and queue a load. A layer stops there: groups, parameters, analyzers
// and the list of layers belong to the pad.
SampledSound::SampledSound (const juce::ValueTree& soundNode, const Services& servicesToUse, Role roleToPlay)
    : services (servicesToUse)
    , role (roleToPlay)
    , tree (soundNode)
{
    jassert (services.loadPool != nullptr && services.analysisPool != nullptr && services.formats != nullptr);

    // With -1, for a node without a slot, bindParameters() leaves the parameter pointers null.
    slot = (int)tree.getProperty (Keys::slot, -1);
    reversed = (bool)tree.getProperty (Keys::reversed, false);
    sliced = (bool)tree.getProperty (Keys::sliced, false);
    builtFromLocation = tree.getProperty (Keys::location).toString();
    source = SampleSource::fromURL (builtFromLocation, services.kits);

    if (role == Role::layer)
    {
        readLayerSettings (tree);
        // The editor trims a layer as it trims a pad: the voices read the trims at start.
        soundSignaler.setTree (tree);
        soundSignaler.propertyChanged.connect (this,
                                               [this] (const juce::Identifier& property)
                                               {
                                                   // Until the sample is loaded its length is unknown;
                                                   // completeLoad() clamps whatever was stored
                                                   // meanwhile.
                                                   if ((property == Keys::sampleStart || property == Keys::sampleEnd) &&
                                                       isLoaded())
                                                       clampTrims();
                                               });
        loadJob = std::make_unique<SampleLoadJob> (*this, *services.formats, services.kits);
        // With false the pool does not delete the job: loadJob owns it, and the destructor has to
        // take it out of the pool first.
        services.loadPool->addJob (loadJob.get(), false);
        return;
    }

    if (services.uiConsumer != nullptr)
        services.uiConsumer->add (&channel);

    soundSignaler.setTree (tree);
    soundSignaler.propertyChanged.connect (this, &SampledSound::propertyChanged);
    soundSignaler.childAdded.connect (this, &SampledSound::groupChildrenChanged);
    soundSignaler.childRemoved.connect (this, [this] (juce::ValueTree& child, int) { groupChildrenChanged (child); });
    triggerSignaler.changed.connect (this, &SampledSound::updateMasks);
    chokeSignaler.changed.connect (this, &SampledSound::updateMasks);
    // Both group nodes are created before listenToGroups() looks them up, so that it has real
    // nodes to follow. Without an undo manager this is no step the user could undo.
    tree.getOrCreateChildWithName (Keys::triggerGroup, nullptr);
    tree.getOrCreateChildWithName (Keys::chokeGroup, nullptr);
    listenToGroups ();

    bindParameters ();
    createAnalyzers();

    loadJob = std::make_unique<SampleLoadJob> (*this, *services.formats, services.kits);
    services.loadPool->addJob (loadJob.get (), false);

    // Needs the slot read above, as the random sequence is seeded from it.
    resetLayerSelection();
    layersSignaler.childAdded.connect (this, &SampledSound::layersChildrenChanged);
    layersSignaler.childRemoved.connect (this, [this] (juce::ValueTree& child, int) { layersChildrenChanged (child); });
    layersSignaler.childOrderChanged.connect (this, [this] (int, int) { rebuildLayers(); });
    layersSignaler.descendantPropertyChanged.connect (this, &SampledSound::layerPropertyChanged);
    // Builds a first set even if there is no layers node, so newestLayers() and the audio thread's
    // slot have one from the start.
    listenToLayers();
}

void SampledSound::readLayerSettings (const juce::ValueTree& layerNode)
{
    // A node without these properties, or an invalid one, gives 0 dB and 0 cents, thus a gain of 1
    // and no detuning. At -100 dB or below the gain is exactly 0.
    layerGain = juce::Decibels::decibelsToGain ((float)(double)layerNode.getProperty (Keys::gainDb, 0.0), -100.0f);
    layerCents = (double)layerNode.getProperty (Keys::tuning, 0.0);
}

void SampledSound::listenToLayers()
{
    layersSignaler.setTree (tree.getChildWithName (Keys::layers));
    rebuildLayers();
}

void SampledSound::layersChildrenChanged (juce::ValueTree& child)
{
    if (child.hasType (Keys::layer))
        rebuildLayers();
}

void SampledSound::layerPropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // The signal reports the whole subtree; only direct children of the layers node describe
    // layers.
    if (!node.hasType (Keys::layer) || node.getParent() != layersSignaler.getTree())
        return;

    // Velocity ranges are part of the table and the location decides which sample is loaded, so
    // these need a new set. Gain and tuning are read into the existing sound below.
    if (property == Keys::velocityLow || property == Keys::velocityHigh || property == Keys::location)
    {
        rebuildLayers();
        return;
    }

    const auto isFirst = node.getParent().indexOf (node) == 0;
    // The first node has no sound of its own, since the pad plays it. A node beyond the maximum
    // number of layers finds nothing here.
    auto* layer = isFirst ? this : findLayer (node);
    if (layer == nullptr)
        return;
    if (property == Keys::gainDb || property == Keys::tuning)
    {
        layer->readLayerSettings (node);
        // Gain takes part in the comparison of loudness; tuning does not.
        if (property == Keys::gainDb)
            analyseLoudestLayer (false);
    }
    else if (!isFirst && (property == Keys::sampleStart || property == Keys::sampleEnd) && layer->isLoaded())
    {
        layer->clampTrims();
    }
}

// Creates a further layer, whose constructor queues its load at once. A failure is followed as
// closely as a success, because the analyses wait until every layer has settled either way.
std::shared_ptr<SampledSound> SampledSound::makeLayer (const juce::ValueTree& node)
{
    auto layer = std::make_shared<SampledSound> (node, services, Role::layer);
    // The layer's own signal must not hold a shared pointer to it, or the layer would keep itself
    // alive.
    auto* raw = layer.get();
    layer->loadFailed.connect (this,
                               [this, raw]
                               {
                                   KORVEL_LOG ("Couldn't load a layer of pad " + juce::String (slot.load() + 1) + ": " +
                                               raw->getSource().toURL().toString (false));
                                   analyseLoudestLayer (false);
                               });
    layer->loadFinished.connect (this, [this] { analyseLoudestLayer (false); });
    return layer;
}

SampledSound* SampledSound::findLayer (const juce::ValueTree& node) const
{
    for (const auto& layer : newestLayers().further)
        if (layer->getTree() == node)
            return layer.get();
    return nullptr;
}

// Makes a complete new set instead of changing the current one, which the audio thread may be
// reading. Layers that did not change are shared between the old set and the new, so editing one
// range does not reload the other samples.
void SampledSound::rebuildLayers()
{
    const auto& previous = newestLayers();
    auto next = std::make_shared<Layers>();
    std::vector<LayerTable::Range> ranges;
    for (const auto& node : layersSignaler.getTree())
    {
        if (!node.hasType (Keys::layer))
            continue;
        if ((int)ranges.size() == LayerTable::maximumLayers)
        {
            KORVEL_LOG ("Pad " + juce::String (slot.load() + 1) + " holds more than " +
                        juce::String (LayerTable::maximumLayers) + " layers; the others are left out");
            break;
        }
        // Range i belongs to layer i: range 0 is the pad, and range 2 is further[1]. Each node
        // after the first must therefore add exactly one entry to both lists.
        ranges.push_back (LayerTable::clampedRange (node.getProperty (Keys::velocityLow, 1),
                                                    node.getProperty (Keys::velocityHigh, 127)));
        if (ranges.size() == 1)
        {
            readLayerSettings (node);
            continue;
        }

        // A layer keeps its loaded sample while its node names the same one.
        const auto location = node.getProperty (Keys::location).toString();
        std::shared_ptr<SampledSound> layer;
        for (const auto& existing : previous.further)
            if (existing->getTree() == node && existing->builtFromLocation == location)
                layer = existing;
        if (layer == nullptr)
            layer = makeLayer (node);
        else
            layer->readLayerSettings (node);
        next->further.push_back (std::move (layer));
    }
    // The last layer node may just have gone: back to neutral gain and tuning, with the default
    // table.
    if (ranges.empty())
        readLayerSettings (juce::ValueTree());
    else
        next->table =
            LayerTable (ranges, LayerTable::selectionNamed (tree.getProperty (Keys::layerSelection).toString()));

    // The list takes its reference before the set is published. A voice that lets go of the set is
    // then not the last owner, and the set is freed by sweepLayers().
    layerSets.push_back (next);
    layers.publish (std::move (next));
    sweepLayers();
    analyseLoudestLayer (false);
}

// Frees the sets that nobody plays any more. The newest one stays, because the slot's own record
// of the latest publication holds a second reference; newestLayers() relies on that.
void SampledSound::sweepLayers()
{
    layers.releaseRetired();
    // Only the list holds it: the slot has let go of it and no voice plays from it.
    layerSets.erase (
        std::remove_if (layerSets.begin(), layerSets.end(), [] (const LayersPointer& l) { return l.use_count() == 1; }),
        layerSets.end());
}

const SampledSound::Layers& SampledSound::newestLayers() const
{
    // The list keeps the newest set alive; a sound that has no layers node has one too.
    static const Layers none;
    return layerSets.empty() ? none : *layerSets.back();
}

int SampledSound::getNumLayers() const { return 1 + (int)newestLayers().further.size(); }

const SampledSound& SampledSound::getLayer (int index) const
{
    // Index 0 is the pad. With two further layers, index 2 gives further[1], while 3 or a negative
    // index falls back to the pad.
    const auto& further = newestLayers().further;
    return index <= 0 || index > (int)further.size() ? *this : *further[(size_t)index - 1];
}

SampledSound& SampledSound::getLayer (int index)
{
    return const_cast<SampledSound&> (static_cast<const SampledSound&> (*this).getLayer (index));
}

// Like getLayer(), but with shared ownership, so that the caller can hold on to the layer when the
// set is rebuilt.
std::shared_ptr<SampledSound> SampledSound::layerOf (const std::shared_ptr<SampledSound>& pad, int index)
{
    if (pad == nullptr)
        return nullptr;
    const auto& further = pad->newestLayers().further;
    return index <= 0 || index > (int)further.size() ? pad : further[(size_t)index - 1];
}

const LayerTable& SampledSound::getLayerTable() const { return newestLayers().table; }

// Audio thread, at a note: takes over the newest set and picks a layer from it. The choice carries
// the set along, so the chosen layer lives as long as the voice holds it.
SampledSound::LayerChoice SampledSound::chooseLayerToPlay (int velocity) noexcept
{
    layers.takePending();
    const auto* current = layers.getCurrentObject();
    // A pad without further layers plays itself whatever the velocity; it needs no set to stay
    // alive and uses up no draw.
    if (current == nullptr || current->further.empty())
        return {nullptr, this, 0};

    std::uint32_t draw = 0;
    switch (current->table.getSelection())
    {
    case LayerTable::Selection::roundRobin:
        // The count is unsigned, so it wraps round to 0 instead of overflowing.
        draw = roundRobinCount++;
        break;
    case LayerTable::Selection::random:
        // xorshift32: a fixed sequence per pad from its seed.
        randomState ^= randomState << 13;
        randomState ^= randomState >> 17;
        randomState ^= randomState << 5;
        draw = randomState;
        break;
    case LayerTable::Selection::velocity:
        break;
    }
    // The test skips layers whose load failed and checks the index against the list before reading
    // from it. The pad itself is accepted without a check.
    const auto index = current->table.pick (
        velocity, draw,
        [current] (int i)
        { return i == 0 || (i <= (int)current->further.size() && !current->further[(size_t)i - 1]->hasLoadError()); });
    // No layer answers this velocity, so the choice is an empty one.
    if (index < 0)
        return {};
    if (index == 0)
        return {layers.getCurrent(), this, 0};
    return {layers.getCurrent(), current->further[(size_t)index - 1].get(), index};
}

void SampledSound::notePlayedLayer (int layerIndex) noexcept
{
    // Only the audio thread writes, so a load and a store make the count.
    const auto hits = (lastPlayedLayer.load (std::memory_order_relaxed) >> 8) + 1;
    // Count and layer share one word, so a reader gets a pair that belongs together. The third
    // hit, on layer 1, is stored as 3 * 256 + 2 = 770; reading it back gives 2 - 1 = 1 and 3. The
    // count has 24 bits and then starts again at 0.
    lastPlayedLayer.store ((hits << 8) | (std::uint32_t) ((layerIndex + 1) & 0xFF), std::memory_order_release);
}

SampledSound::LayerPlay SampledSound::getLastPlayedLayer() const noexcept
{
    const auto packed = lastPlayedLayer.load (std::memory_order_acquire);
    return {(int)(packed & 0xFF) - 1, packed >> 8};
}

// Moves the round robin or the random sequence on, just as a played note does.
int SampledSound::chooseLayer (int velocity) noexcept { return chooseLayerToPlay (velocity).index; }

// Starts the round robin and the random sequence afresh, so that the same pad gives the same order
// of layers after every reset.
void SampledSound::resetLayerSelection() noexcept
{
    roundRobinCount = 0;
    // Seeded from the pad index, never zero (xorshift would stay there).
    randomState = 0x9E3779B9u * (std::uint32_t) (slot.load() + 2) ^ 0x2545F491u;
    if (randomState == 0)
        randomState = 1;
}

namespace
{
// A failed load counts as settled; otherwise one unreadable file would hold up the pad's analyses
// for good.
bool settled (const SampledSound& s) noexcept { return s.isLoaded() || s.hasLoadError(); }

template <typename Layers>
bool allSettled (const SampledSound& pad, const Layers* layers) noexcept
{
    if (!settled (pad))
        return false;
    if (layers != nullptr)
        for (const auto& layer : layers->further)
            if (!settled (*layer))
                return false;
    return true;
}
} // namespace

bool SampledSound::hasSettledLoading() const { return allSettled (*this, &newestLayers()); }

// The audio thread's counterpart: it asks the set taken from the slot, because the list behind
// newestLayers() can change on the other side.
bool SampledSound::hasSettledLoadingForPlaying() noexcept
{
    layers.takePending();
    return allSettled (*this, layers.getCurrentObject());
}

// Compares peak level times layer gain and returns null when the pad itself wins. A pad at 0.8 *
// 0.5 = 0.4 loses to a layer at 0.5 * 1.0 = 0.5; on a tie the earlier one stays. The starting
// level of -1 lets any loaded layer beat a pad without a sample.
std::shared_ptr<SampledSound> SampledSound::loudestLayer() const
{
    std::shared_ptr<SampledSound> loudest;
    auto loudestLevel = isLoaded() ? getPeakLevel() * getLayerGain() : -1.0f;
    for (const auto& layer : newestLayers().further)
        if (layer->isLoaded() && !layer->hasLoadError())
            if (const auto level = layer->getPeakLevel() * layer->getLayerGain(); level > loudestLevel)
            {
                loudest = layer;
                loudestLevel = level;
            }
    return loudest;
}

const SampledSound& SampledSound::getAnalysedLayer() const { return analysedLayer != nullptr ? *analysedLayer : *this; }

// With `always` false the analyses run only if they have not started yet or another layer has
// become the loudest, so a small gain change costs nothing. If the pad's own sample failed to
// load, loadCompleted stays false and nothing runs.
void SampledSound::analyseLoudestLayer (bool always)
{
    // The pad's own load starts them first; until every layer has settled the loudest is
    // not known.
    if (role != Role::pad || !loadCompleted || !hasSettledLoading())
        return;
    if (always || !analysesStarted || loudestLayer() != analysedLayer)
        runAnalyses();
}

SampledSound::~SampledSound ()
{
    if (services.uiConsumer != nullptr && role == Role::pad)
        services.uiConsumer->remove (&channel);
    // The job goes first: while it runs it could still post a completion after the pending one was
    // cancelled.
    stopLoadJob ();
    cancelPendingUpdate ();
    // Each waits for its jobs, which read the sample buffer.
    analyzers.clear ();
    thresholdAnalyzer.reset();
    compressionMakeupAnalyzer.reset();
    shapeMakeupAnalyzer.reset();
    toneAnalyzer.reset();
    loadJob.reset ();
    // The analyses that read a layer have stopped; the layers stop their own loads.
    analysedLayer.reset();
    previouslyAnalysedLayers.clear();
    // Publishing null, taking it over and emptying `retired` makes the slot let go of its last
    // set. This thread plays the audio thread's part here, so no block may be using the sound any
    // more.
    layers.publish (nullptr);
    layers.takePending();
    layers.releaseRetired();
    layerSets.clear();
}

void SampledSound::stopLoadJob ()
{
    if (loadJob == nullptr)
        return;

    auto& pool = *services.loadPool;
    if (pool.removeJob (loadJob.get (), true, firstLoadTimeoutMs))
        return;

    KORVEL_LOG ("Couldn't remove load job in time");
    if (pool.removeJob (loadJob.get (), true, secondLoadTimeoutMs))
        return;

    // A read the system does not return from (a file system that stopped answering):
    // the job goes on alone, touching nothing of this sound, and is deleted when it ends.
    KORVEL_LOG ("Leaving a load job that does not stop: " + getSource ().getName ());
    // Cuts the job's tie to this sound before it is left to itself, since the sound is about to
    // go.
    loadJob->leaveSound ();
    // Ownership is given up only if the pool has taken the job; otherwise loadJob still deletes
    // it.
    if (pool.abandonJob (loadJob.get ()))
        juce::ignoreUnused (loadJob.release ());
}

void SampledSound::listenToGroups ()
{
    triggerSignaler.setTree (tree.getChildWithName (Keys::triggerGroup));
    chokeSignaler.setTree (tree.getChildWithName (Keys::chokeGroup));
    updateMasks ();
}

void SampledSound::groupChildrenChanged (juce::ValueTree& child)
{
    // A group node replaced as a whole: follow the one now in the tree.
    if (child.hasType (Keys::triggerGroup) || child.hasType (Keys::chokeGroup))
        listenToGroups ();
    else if (child.hasType (Keys::layers))
        listenToLayers();
}

// Turns a group's items into one bit per pad. For pad 2 with items 2 and 5 the choke mask is 0x24,
// while the trigger mask is 0x20, because a pad does not trigger itself.
std::uint16_t SampledSound::groupMask (const juce::ValueTree& group, int ownSlot, bool isTriggerGroup)
{
    std::uint32_t mask = 0;
    for (const auto& item : group)
    {
        if (!item.hasType (Keys::item))
            continue;
        const auto index = (int)item.getProperty (Keys::index, -1);
        if (isTriggerGroup && index == ownSlot)
            continue;
        // The double remainder keeps the shift within 0 to 31 for negative numbers too: -1 becomes
        // bit 31, which the 16-bit result then drops.
        mask |= std::uint32_t (1) << (unsigned)(((index % 32) + 32) % 32);
    }
    return (std::uint16_t) (mask & 0xFFFFu);
}

void SampledSound::updateMasks ()
{
    const auto ownSlot = slot.load ();
    triggerMask = groupMask (triggerSignaler.getTree (), ownSlot, true);
    chokeMask = groupMask (chokeSignaler.getTree (), ownSlot, false);
}

// Looks up where this pad's macro values are stored. The parameter names contain the pad number,
// so this has to run again whenever the slot changes.
void SampledSound::bindParameters ()
{
    const auto pad = slot.load ();
    const auto lookup = [this, pad] (const juce::Identifier& name) -> std::atomic<float>*
    {
        if (services.parameters == nullptr || pad < 0 || pad >= ParameterIds::numPads)
            return nullptr;
        return services.parameters->getRawParameterValue (parameterId (pad, name));
    };
    volume = lookup (Keys::volume);
    tuning = lookup (Keys::tuning);
    tone = lookup (Keys::tone);
    shape = lookup (Keys::shape);
    compression = lookup (Keys::compression);
    pan = lookup (Keys::pan);
}

void SampledSound::propertyChanged (const juce::Identifier& property)
{
    if (property == Keys::slot)
    {
        slot = (int)tree.getProperty (Keys::slot, -1);
        bindParameters ();
        // The trigger mask leaves out the pad's own slot, so it depends on the slot as well.
        updateMasks ();
    }
    else if (property == Keys::name)
    {
        const auto pad = slot.load ();
        if (onNameChanged && pad >= 0 && pad < ParameterIds::numPads)
            onNameChanged (pad, tree.getProperty (Keys::name).toString ());
    }
    else if (property == Keys::sampleStart || property == Keys::sampleEnd)
    {
        if (isLoaded ())
            clampTrims ();
    }
    else if (property == Keys::reversed)
    {
        reversed = (bool)tree.getProperty (Keys::reversed, false);
    }
    else if (property == Keys::sliced)
    {
        sliced = (bool)tree.getProperty (Keys::sliced, false);
    }
    else if (property == Keys::layerSelection)
    {
        // The way of choosing is part of the layer table, and a published table is replaced, not
        // altered.
        rebuildLayers();
    }
}

// Fits stored trims to the sample, with -1 as the end meaning its full length. For 1000 frames,
// 200 and -1 give 200 to 1000, and 1200 and 800 give the empty range 800 to 800.
SampledSound::Range SampledSound::clampedTrim (int storedStart, int storedEnd) const noexcept
{
    const auto end = juce::jmin (lengthInSamples, storedEnd == -1 ? lengthInSamples : storedEnd);
    const auto start = storedStart < 0 ? 0 : juce::jmin (storedStart, end);
    return Range{start, juce::jmax (start, end)};
}

void SampledSound::clampTrims ()
{
    const auto storedStart = (int)tree.getProperty (Keys::sampleStart, 0);
    const auto storedEnd = (int)tree.getProperty (Keys::sampleEnd, -1);

    // Set before writing back: the writes call in here again.
    const auto range = clampedTrim (storedStart, storedEnd);
    // Start and end are stored together, so a reader does not see a new start with an old end.
    trimRange = range;
    const auto start = range.start;
    const auto end = range.end;

    // Writing only what differs ends the recursion: the nested call works out the same range and
    // finds this value already stored. A stored end of -1 is replaced by the real length.
    if (start != storedStart)
        tree.setProperty (Keys::sampleStart, start, nullptr);
    if (end != storedEnd)
        tree.setProperty (Keys::sampleEnd, end, nullptr);
}

// Runs on the message thread, where the document may be changed and the signals emitted.
void SampledSound::handleAsyncUpdate () { completeLoad (); }

juce::String SampledSound::getLoadErrorReason() const
{
    if (!hasLoadError())
        return {};
    const auto reason = loadJob != nullptr ? loadJob->getFailureReason() : juce::String();
    return reason.isNotEmpty() ? reason : juce::String ("the file could not be read");
}

void SampledSound::completeLoad ()
{
    if (!isLoaded () || hasLoadError ())
    {
        loadFailed.emit ();
        return;
    }

    if (loadJob != nullptr)
    {
        if (loadJob->getComputedMd5 ().isNotEmpty ())
            tree.setProperty (Keys::md5, loadJob->getComputedMd5 (), nullptr);
        if (loadJob->hasMd5Changed ())
            sampleModifiedOnDisk = true;
        // A start found after leading silence is set before the trims are clamped, so it is
        // limited to the sample like one set by the user.
        if (const auto silence = loadJob->getLeadingSilence ())
            tree.setProperty (Keys::sampleStart, *silence, nullptr);
    }

    clampTrims();
    // Set before the call below, which does nothing until the pad's own load is complete.
    loadCompleted = true;
    if (role == Role::layer)
        runAnalyses();
    else
        analyseLoudestLayer (true);
    loadFinished.emit ();

    // Hints attached while the sample was loading start now.
    if (auto hints = sliceHints.lock ())
        hints->extract (false);
}

// Follows one set of hints at a time and drops the connection to the one before, so that late
// results from it cannot replace the new ones. Null merely detaches.
void SampledSound::attachSliceHints (std::shared_ptr<SliceHints> hints)
{
    if (auto previous = sliceHints.lock (); previous != nullptr && previous != hints)
        previous->hintsChanged.disconnect (this);

    sliceHints = hints;
    if (hints == nullptr)
        return;

    auto* source = hints.get ();
    // Attaching the same hints twice must not leave two connections.
    hints->hintsChanged.disconnect (this);
    hints->hintsChanged.connect (this, [this, source] { keepSliceHints (*source); });
}

// Copies the positions into hints this sound owns. sliceHints is only a weak reference, so the
// result would otherwise vanish with the object that found it.
void SampledSound::keepSliceHints (const SliceHints& source)
{
    ownedSliceHints = std::make_shared<SliceHints> (source.positions (0), lengthInSamples);
    sliceHints = ownedSliceHints;
}

// Searches backwards through the first channel for the last value above tailLevel. If that is
// frame 24000 at 48 kHz, the tail time is 0.5 s; -1 means there is none, and the caller then keeps
// the time it had.
double SampledSound::measureTailTime (const juce::AudioBuffer<float>& buffer, int length, double rate)
{
    if (buffer.getNumChannels () < 1 || rate <= 0.0)
        return -1.0;
    const auto* data = buffer.getReadPointer (0);
    for (int i = juce::jmin (length, buffer.getNumSamples ()) - 1; i >= 0; --i)
        if (data[i] > tailLevel)
            return i / rate;
    return -1.0;
}

void SampledSound::runAnalyses ()
{
    if (!isLoaded ())
        return;

    const auto tail = measureTailTime (sampleBuffer, lengthInSamples, sampleRate);
    if (tail >= 0.0)
        tailTime = tail;

    if (analyzers.empty())
        return;

    // The analyses that set the pad's macros read its loudest layer; the others keep
    // their level relations to it under the same settings.
    if (auto loudest = loudestLayer(); loudest != analysedLayer)
    {
        // Jobs may still be reading the old layer's buffer, so it is kept alive until
        // thresholdAnalysed() lets it go.
        if (analysedLayer != nullptr)
            previouslyAnalysedLayers.push_back (analysedLayer);
        analysedLayer = std::move (loudest);
    }
    analysesStarted = true;
    for (auto* analyzer : analyzers)
        analyzer->start (getAnalysedLayer());
}

void SampledSound::attachAnalyzer (SampleAnalyzer& analyzer) { attachAnalyzer (analyzer, nullptr); }

// Publishes a result before checking for completeness, so that listeners to analysesComplete find
// every result in place.
void SampledSound::attachAnalyzer (SampleAnalyzer& analyzer, void (SampledSound::*publish)())
{
    analyzers.push_back (&analyzer);
    analyzer.resultChanged.connect (this,
                                    [this, publish]
                                    {
                                        if (publish != nullptr)
                                            (this->*publish)();
                                        checkAnalysesComplete();
                                    });
}

void SampledSound::createAnalyzers()
{
    auto& pool = *services.analysisPool;
    thresholdAnalyzer = std::make_unique<CompressionThresholdAnalyzer> (pool);
    compressionMakeupAnalyzer = std::make_unique<CompressionMakeupAnalyzer> (pool);
    shapeMakeupAnalyzer = std::make_unique<ShapeMakeupAnalyzer> (pool);
    toneAnalyzer = std::make_unique<ToneParametersAnalyzer> (pool);

    // runAnalyses() starts them in this order; the compression make-up waits for its threshold.
    attachAnalyzer (*thresholdAnalyzer, &SampledSound::thresholdAnalysed);
    attachAnalyzer (*compressionMakeupAnalyzer, &SampledSound::compressionMakeupAnalysed);
    attachAnalyzer (*shapeMakeupAnalyzer, &SampledSound::shapeMakeupAnalysed);
    attachAnalyzer (*toneAnalyzer, &SampledSound::toneAnalysed);
}

void SampledSound::thresholdAnalysed()
{
    // Must come first: thresholdCurve() below reads the value stored here.
    setCompressionThreshold (thresholdAnalyzer->getThresholdDb());
    const auto& analysed = getAnalysedLayer();
    compressionMakeupAnalyzer->analyse (AnalysisRegion::of (analysed), analysed.getSampleRate(), thresholdCurve(),
                                        CompressorSettings::defaultRatioCurve());
    // Every job that read an earlier layer has been stopped by now: the other analyzers
    // stopped theirs when they started again, and this one just did.
    previouslyAnalysedLayers.clear();
}

void SampledSound::compressionMakeupAnalysed() { publishCompressionMakeup (compressionMakeupAnalyzer->getResult()); }

void SampledSound::shapeMakeupAnalysed() { publishShapeMakeup (shapeMakeupAnalyzer->getResult()); }

void SampledSound::toneAnalysed() { publishToneResult (toneAnalyzer->getResult()); }

bool SampledSound::hasAllAnalysisResults() const noexcept
{
    return std::all_of (analyzers.begin(), analyzers.end(), [] (const SampleAnalyzer* a) { return a->hasResult(); });
}

// Can emit again later, since every new result that arrives while all analyzers have one leads
// here.
void SampledSound::checkAnalysesComplete ()
{
    if (hasAllAnalysisResults())
        analysesComplete.emit ();
}

// The trimmed region, shortened by 15 ms when the pad is sliced. At 48 kHz that is 720 frames, so
// 1000 to 5000 becomes 1000 to 4280; a region shorter than the cut becomes empty, not negative.
SampledSound::Range SampledSound::effectiveRegion () const noexcept
{
    auto region = trimRange.load ();
    if (sliced.load () && isLoaded ())
    {
        const auto cut = (int)std::lround (sliceFadeSeconds * sampleRate);
        region.end = region.start + juce::jmax (0, region.end - region.start - cut);
    }
    return region;
}

double SampledSound::regionDuration () const noexcept
{
    // The load job writes the rate; it may be read once the load is published.
    if (! isLoaded () || sampleRate <= 0.0)
        return 0.0;
    const auto region = effectiveRegion ();
    return (region.end - region.start) / sampleRate;
}

// Writes the whole decoded sample, whatever the trims are.
bool SampledSound::writeSampleAsWav (const juce::File& destination) const
{
    if (!isLoaded ())
        return false;

    juce::WavAudioFormat wav;
    // A depth that WAV does not offer, such as 20 bits, is written as 24.
    const auto bits = wav.getPossibleBitDepths ().contains (bitsPerSample) ? bitsPerSample : 24;
    auto stream = destination.createOutputStream ();
    // A JUCE file stream appends to an existing file, so it is moved to the start and the old
    // content cut off.
    if (stream == nullptr || !stream->setPosition (0) || !stream->truncate ().wasOk ())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get (), sampleRate, (unsigned)sampleBuffer.getNumChannels (), bits, {}, 0));
    // Without a writer the stream still belongs to this function, hence the release only after
    // this check.
    if (writer == nullptr)
        return false;
    stream.release (); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (sampleBuffer, 0, lengthInSamples);
}

void SampledSound::handleVoiceEnded()
{
    // A voice that played from an earlier set of layers may have been its last player.
    sweepLayers();
    voiceEnded.emit();
}

void SampledSound::handlePreviewStarted ()
{
    previewing = true;
    previewStarted.emit ();
}

void SampledSound::handlePreviewEnded ()
{
    previewing = false;
    previewEnded.emit ();
}

} // namespace korvel

namespace korvel
{

void SampledSound::setCompressionThreshold (float thresholdDb)
{
    analysedThresholdDb = thresholdDb;
}

// Wraps a copy for the slot. The describing methods see it at once through newest(), the audio
// thread after its next takePendingAnalyses().
void SampledSound::publishCompressionMakeup (const MakeupCurve& curve)
{
    compressionMakeup.publish (std::make_shared<MakeupCurve> (curve));
}

void SampledSound::publishShapeMakeup (const MakeupCurve& curve)
{
    shapeMakeup.publish (std::make_shared<MakeupCurve> (curve));
}

void SampledSound::publishToneResult (const ToneResult& result)
{
    toneResult.publish (std::make_shared<ToneResult> (result));
}

// Audio thread, between blocks' uses of the results: pointers from an earlier call may be retired
// here. The slots move independently, so a new shape curve can arrive before its compression
// counterpart. Layer sets are not among them; they change over when a note is chosen.
void SampledSound::takePendingAnalyses() noexcept
{
    compressionMakeup.takePending();
    shapeMakeup.takePending();
    toneResult.takePending();
    renderedSource.takePending();
}

void SampledSound::publishRenderedSource (RenderedSource rendered)
{
    // Listed before it is published, so that a voice is not the last owner and does not free the
    // frames. Null withdraws the current render.
    if (rendered != nullptr)
        renderedSources.push_back (rendered);
    renderedSource.publish (std::move (rendered));
    releaseUnusedRenderedSources();
}

// A render that a voice still plays stays listed until a later call finds it unused.
void SampledSound::releaseUnusedRenderedSources()
{
    renderedSource.releaseRetired();
    // Only the list holds it: nothing can take a new reference any more (the slot has let
    // go of it), so no voice plays it.
    renderedSources.erase (std::remove_if (renderedSources.begin(), renderedSources.end(),
                                           [] (const RenderedSource& r) { return r.use_count() == 1; }),
                           renderedSources.end());
}

// The default curve with its second point moved to the analysed threshold.
MSEGEnvelope<2> SampledSound::thresholdCurve() const noexcept
{
    auto curve = CompressorSettings::defaultThresholdCurve();
    curve[1].value = analysedThresholdDb.load();
    return curve;
}

CompressorSettings SampledSound::compressorSettingsFor (double amount) const noexcept
{
    const auto makeup = compressionMakeup.newest();
    return CompressorSettings::forAmount (amount, thresholdCurve(), CompressorSettings::defaultRatioCurve(),
                                          makeup.get());
}

// The audio thread's version: it reads the curve taken over last, which may be older than the
// newest. The local pointer is gone on return, as the slot requires before the next takeover.
CompressorSettings SampledSound::currentCompressorSettingsFor (double amount) const noexcept
{
    const auto makeup = compressionMakeup.getCurrent();
    return CompressorSettings::forAmount (amount, thresholdCurve(), CompressorSettings::defaultRatioCurve(),
                                          makeup.get());
}

float SampledSound::shapeMakeupGain (double shape) const noexcept
{
    const auto makeup = shapeMakeup.getCurrent();
    // Unity gain until an analysis has been taken over.
    return makeup != nullptr ? makeup->valueAt (shape) : 1.0f;
}

juce::ValueTree SampledSound::describeShape (double value) const
{
    juce::ValueTree node (Keys::shape);
    node.setProperty (Keys::macro, value, nullptr);

    // The points hold times from the start, so each stage is a difference: points at 2, 12 and 112
    // ms read as attack 2, hold 10 and decay 100.
    const auto envelope = buildShapeEnvelope (value, regionDuration());
    node.appendChild (detailNode (Keys::attack, Keys::ms, envelope[1].position * 1000.0), nullptr);
    node.appendChild (detailNode (Keys::hold, Keys::ms, (envelope[2].position - envelope[1].position) * 1000.0), nullptr);
    node.appendChild (detailNode (Keys::decay, Keys::ms, (envelope[3].position - envelope[2].position) * 1000.0), nullptr);

    if (const auto makeup = shapeMakeup.newest())
        node.appendChild (detailNode (Keys::makeup, Keys::db, gainToDocumentDb (makeup->valueAt (value))), nullptr);
    return node;
}

juce::ValueTree SampledSound::describeCompression (double amount) const
{
    juce::ValueTree node (Keys::compression);
    node.setProperty (Keys::macro, amount, nullptr);

    // Exactly 0 turns the compressor off, so the node says bypassed and lists no settings.
    if (amount == 0.0)
    {
        node.appendChild (juce::ValueTree (Keys::bypassed), nullptr);
        return node;
    }

    const auto settings = compressorSettingsFor (amount);
    node.appendChild (detailNode (Keys::threshold, Keys::db, settings.thresholdDb), nullptr);
    node.appendChild (detailNode (Keys::ratio, Keys::oneTo, settings.ratio), nullptr);
    node.appendChild (detailNode (Keys::attack, Keys::ms, settings.attackSeconds * 1000.0), nullptr);
    node.appendChild (detailNode (Keys::release, Keys::ms, settings.releaseSeconds * 1000.0), nullptr);
    node.appendChild (detailNode (Keys::makeup, Keys::db, gainToDocumentDb (settings.makeupGain)), nullptr);
    return node;
}

juce::ValueTree SampledSound::describeTone (double value) const
{
    juce::ValueTree node (Keys::tone);
    node.setProperty (Keys::macro, value, nullptr);

    // A model of its own turns the macro into frequencies, so describing does not disturb
    // playback. Before the analysis is done the default corners are used.
    ToneModel model;
    const auto result = toneResult.newest();
    const auto corners = result != nullptr ? *result : ToneResult();
    model.setAnalysis (corners.lowCorner, corners.midLow, corners.midHigh, corners.highCorner);
    model.setTone ((float) value);

    auto lowPass = detailNode (Keys::lowPass, Keys::hz, model.lowPassHz);
    lowPass.setProperty (Keys::q, 0.7, nullptr);
    // The notch node carries the model's shelf values, with the bandwidth written as its q.
    auto notch = detailNode (Keys::notch, Keys::hz, model.shelfHz);
    notch.setProperty (Keys::gainDb, model.shelfGainDb, nullptr);
    notch.setProperty (Keys::q, model.shelfBandwidth, nullptr);
    auto highPass = detailNode (Keys::highPass, Keys::hz, model.highPassHz);
    highPass.setProperty (Keys::q, 0.7, nullptr);

    node.appendChild (lowPass, nullptr);
    node.appendChild (notch, nullptr);
    node.appendChild (highPass, nullptr);
    return node;
}

} // namespace korvel
