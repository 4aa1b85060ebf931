/*
 * Keeps a list of the live kit's missing samples, searches folders for them on a background thread
 * and writes the matches into the document through the edit history. A search works on a snapshot
 * of the list; its end comes back as a message carrying the search's number, and the results are
 * checked against the document again before they are used. While the phase is searching, refresh()
 * stands still, so the end or the cancelling of a search has to move the phase on.
 */
#include "engine/SampleRelinker.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"

namespace korvel
{

namespace
{
/** How long the end of the processor waits for a search to notice that it must stop. */
constexpr int stopLimitMs = 5000;
} // namespace

/** Runs one search; tells the relinker on the message thread when it has ended. */
class SampleRelinker::SearchThread : public juce::Thread
{
public:
    SearchThread (SampleRelinker& owner, int searchGeneration, std::vector<MissingSampleSearch::Wanted> wanted,
                  juce::Array<juce::File> searchFolders)
        : juce::Thread ("Missing sample search")
        , relinker (&owner)
        , generation (searchGeneration)
        , search (std::move (wanted))
        , folders (std::move (searchFolders))
    {
    }

    void run() override
    {
        const auto completed = search.run (folders, [this] { return !threadShouldExit(); });
        // The message holds copies and a weak reference because both the thread object and the
        // relinker may be gone when it is delivered.
        juce::MessageManager::callAsync (
            [weak = relinker, id = generation, completed]
            {
                if (auto* owner = weak.get())
                    owner->searchEnded (id, completed);
            });
    }

    juce::WeakReference<SampleRelinker> relinker;
    const int generation;
    MissingSampleSearch search;
    const juce::Array<juce::File> folders;
};

SampleRelinker::SampleRelinker (AudioProcessor& owner)
    : processor (owner)
{
    processor.getVoiceDispatcher().soundsChanged.connect (this, &SampleRelinker::refresh);
}

SampleRelinker::~SampleRelinker()
{
    // A message the thread has already posted finds the weak reference empty and does nothing.
    if (thread != nullptr)
        thread->stopThread (stopLimitMs);
}

juce::File SampleRelinker::getRememberedFolder() const
{
    auto* settings = processor.getSettings();
    const auto path = settings != nullptr ? settings->getValue (folderKey) : juce::String();
    // Without settings the path is empty, which is not absolute, so the result is an empty File.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

double SampleRelinker::getProgress() const { return thread != nullptr ? thread->search.getProgress() : 1.0; }

void SampleRelinker::kitLoaded()
{
    // Must come before refresh(), which returns at once while a search is running.
    cancel();
    offers.clear();
    refresh();
    const auto folder = getRememberedFolder();
    if (!missing.empty() && folder.isDirectory())
        start ({folder});
}

void SampleRelinker::search (const juce::File& folder)
{
    if (auto* settings = processor.getSettings())
        settings->setValue (folderKey, folder.getFullPathName());
    cancel();
    refresh();
    if (!missing.empty())
        start ({folder});
}

void SampleRelinker::start (const juce::Array<juce::File>& folders)
{
    // Matches are later paired with this snapshot by index, so it must stay as it is until the
    // search ends.
    searched = missing;
    thread = std::make_unique<SearchThread> (*this, ++generation, MissingSamples::wantedOf (searched), folders);
    setPhase (Phase::searching);
    thread->startThread();
}

void SampleRelinker::cancel()
{
    if (thread == nullptr)
        return;
    thread->stopThread (stopLimitMs);
    thread.reset();
    // Leaves the searching phase, so that refresh() follows the pads again.
    setPhase (missing.empty() ? Phase::none : Phase::missing);
}

void SampleRelinker::searchEnded (int ended, bool completed)
{
    // Drops the message of a cancelled search: if search 1 was cancelled and search 2 is running,
    // `ended` is 1 and `generation` 2.
    if (thread == nullptr || ended != generation)
        return;
    thread->stopThread (stopLimitMs);
    // Copied out because the matches live in the thread object, which goes next.
    const auto matches = thread->search.getMatches();
    thread.reset();
    if (!completed)
    {
        setPhase (Phase::missing);
        return;
    }

    // Only samples still missing where they were when the search began are relinked: the
    // user may have changed a pad meanwhile.
    const auto current = readMissing();
    std::vector<MissingSamples::Sample> stillWanted;
    std::vector<MissingSampleSearch::Match> stillMatching;
    offers.clear();
    for (size_t i = 0; i < searched.size() && i < matches.size(); ++i)
    {
        const auto& sample = searched[i];
        const auto unchanged = std::any_of (current.begin(), current.end(),
                                            [&] (const MissingSamples::Sample& s)
                                            { return s.node == sample.node && s.file == sample.file; });
        if (!unchanged)
            continue;
        if (matches[i].outcome == MissingSampleSearch::Outcome::offered)
            offers.push_back ({sample, matches[i].file});
        // An offered match stays in both lists too, which keeps them paired index by index.
        stillWanted.push_back (sample);
        stillMatching.push_back (matches[i]);
    }

    auto& history = processor.getEditHistory();
    {
        // The inner scope ends the undo step before the pads are read again. The phase is still
        // searching here, so a refresh set off by the relinking does nothing.
        const EditHistory::Edit edit (history, juce::translate ("Relink Samples"));
        found = MissingSamples::relink (stillWanted, stillMatching, history.getUndoManager());
    }
    missing = readMissing();
    phase = missing.empty() ? Phase::none : Phase::searched;
    changed.emit();
}

void SampleRelinker::acceptOffer (size_t index)
{
    if (index >= offers.size())
        return;
    // A copy, since the erase below would leave a reference pointing at another offer or past the
    // end.
    const auto offer = offers[index];
    offers.erase (offers.begin() + (std::ptrdiff_t)index);
    auto& history = processor.getEditHistory();
    {
        const EditHistory::Edit edit (history, juce::translate ("Relink Sample"));
        // The user's consent turns the offer into a found match, which goes through the same
        // relink call as a search's results.
        MissingSamples::relink ({offer.sample}, {{MissingSampleSearch::Outcome::found, offer.file, false}},
                                history.getUndoManager());
    }
    refresh();
    // Emitted even if refresh() saw no difference, because the list of offers has become shorter.
    changed.emit();
}

std::vector<MissingSamples::Sample> SampleRelinker::readMissing()
{
    return MissingSamples::find (processor.getStateTree(), MissingSamples::inLiveState (processor.getKitManager()));
}

void SampleRelinker::refresh()
{
    if (phase == Phase::searching)
        return;
    auto now = readMissing();
    // Compared position by position, so a mere change of order counts as a change too.
    const auto same = now.size() == missing.size() &&
                      std::equal (now.begin(), now.end(), missing.begin(),
                                  [] (const auto& a, const auto& b) { return a.node == b.node && a.file == b.file; });
    if (same)
        return;
    missing = std::move (now);
    // Offers for samples no longer missing go.
    offers.erase (std::remove_if (offers.begin(), offers.end(),
                                  [this] (const Offer& offer)
                                  {
                                      return std::none_of (missing.begin(), missing.end(),
                                                           [&] (const MissingSamples::Sample& s)
                                                           { return s.node == offer.sample.node; });
                                  }),
                  offers.end());
    // A finished search stays `searched` while some samples remain missing; only `none` moves on
    // to `missing`.
    if (missing.empty())
        phase = Phase::none;
    else if (phase == Phase::none)
        phase = Phase::missing;
    changed.emit();
}

void SampleRelinker::setPhase (Phase newPhase)
{
    if (phase == newPhase)
        return;
    phase = newPhase;
    changed.emit();
}

} // namespace korvel
