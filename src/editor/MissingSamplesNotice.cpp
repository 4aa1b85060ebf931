/*
 * Shows the state of the processor's search for missing samples as an overlay strip on the target
 * component. Each change signalled by the relinker rebuilds the strip from the current phase: the
 * old one is hidden, a new one shown, then the phase's buttons or progress bar are added. The
 * buttons feed back into the relinker by choosing a folder, cancelling or accepting an offered
 * file, and its next signal redraws the strip. Deferred callbacks hold weak references, since the
 * notice may be gone when they run.
 */
#include "editor/MissingSamplesNotice.h"
#include "editor/KitFileFlows.h"
#include "editor/PopupMenu.h"
#include "engine/AudioProcessor.h"

namespace korvel
{

namespace
{
// Progress is polled ten times a second while the search strip is up.
constexpr int progressIntervalMs = 100;
} // namespace

MissingSamplesNotice::MissingSamplesNotice (AudioProcessor& p, juce::Component& targetComponent)
    : processor (p)
    , relinker (p.getSampleRelinker())
    , target (&targetComponent)
{
    relinker.changed.connect (this, &MissingSamplesNotice::relinkerChanged);
    // The relinker may already have missing samples by now, so its present phase is shown without
    // waiting for a signal.
    relinkerChanged();
}

MissingSamplesNotice::~MissingSamplesNotice() { hide(); }

// Builds the result sentence, with singular and plural handled apart: 2 found and 1 missing gives
// "2 samples were found; 1 is still missing." With nothing missing, found should be above 0, or
// the text reads "All 0 missing samples were found."
juce::String MissingSamplesNotice::resultText (int found, int stillMissing)
{
    if (stillMissing == 0)
        return found == 1 ? juce::translate ("The missing sample was found.")
                          : juce::translate ("All") + " " + juce::String (found) + " " +
                                juce::translate ("missing samples were found.");
    const auto foundText = found == 0   ? juce::translate ("No missing sample was found")
                           : found == 1 ? juce::translate ("1 sample was found")
                                        : juce::String (found) + " " + juce::translate ("samples were found");
    const auto missingText = stillMissing == 1
                                 ? juce::translate ("1 is still missing.")
                                 : juce::String (stillMissing) + " " + juce::translate ("are still missing.");
    return foundText + "; " + missingText;
}

// Rebuilds the strip for the relinker's phase. The buttons and the progress bar go on after
// show(), which starts by discarding the previous ones.
void MissingSamplesNotice::relinkerChanged()
{
    const auto& missing = relinker.getMissing();
    const auto count = (int)missing.size();
    switch (relinker.getPhase())
    {
    case SampleRelinker::Phase::none:
        // Reaching this phase straight from a search means everything was found, so the count
        // taken during the search is reported: with 3 it says "All 3 missing samples were found."
        // Otherwise there is nothing to tell and the strip goes.
        if (wasSearching && missingAtSearch > 0)
            show (resultText (missingAtSearch, 0), juce::translate ("OK"));
        else
            hide();
        break;
    case SampleRelinker::Phase::missing:
        show (MissingSamples::countText (count), juce::translate ("Later"));
        locateButton = addButton (juce::translate ("Locate..."), [this] { locate(); });
        break;
    case SampleRelinker::Phase::searching:
        // Kept because the missing list no longer gives this number once the search has ended.
        missingAtSearch = count;
        show (juce::translate ("Looking for the missing samples..."), juce::translate ("Hide"));
        progressBar = std::make_shared<ProgressBar>();
        progressBar->setProgress (relinker.getProgress());
        alert->addItem (progressBar);
        cancelButton = addButton (juce::translate ("Cancel"), [this] { relinker.cancel(); });
        alert->setButtonWidth (juce::Grid::Px (90));
        // Started after show(), whose call to hide() stops the timer. Dismissing the strip stops
        // only the polling; the search goes on, and its next signal brings up a new strip.
        startTimer (progressIntervalMs);
        break;
    case SampleRelinker::Phase::searched:
        show (resultText (relinker.getFoundCount(), count), juce::translate ("OK"));
        listButton =
            addButton (juce::translate ("Show Missing"),
                       [this]
                       {
                           // The menu is built at the click, so it lists what is missing at that
                           // moment.
                           if (listButton != nullptr)
                               PopupMenu::show (createMissingList(),
                                                juce::PopupMenu::Options().withTargetComponent (listButton.get()));
                       });
        locateButton = addButton (juce::translate ("Locate..."), [this] { locate(); });
        alert->setButtonWidth (juce::Grid::Px (100));
        break;
    }
    // Updated last, because the case for no missing samples needs to know the phase before this
    // one.
    wasSearching = relinker.getPhase() == SampleRelinker::Phase::searching;
}

void MissingSamplesNotice::show (const juce::String& message, const juce::String& dismissText)
{
    hide();
    if (target == nullptr)
        return;
    alert = std::make_unique<OverlayAlert> (message, *target);
    alert->getDismissButton().setButtonText (dismissText);
    alert->setButtonWidth (juce::Grid::Px (80));
    // The strip goes after the click that dismissed it has been handled.
    alert->setOnDismiss (
        [weak = juce::WeakReference<MissingSamplesNotice> (this)]
        {
            juce::MessageManager::callAsync (
                [weak]
                {
                    if (auto* self = weak.get())
                        self->hide();
                });
        });
    alert->show();
}

// Returns to the state without a strip; calling it when none is up does no harm. It also stops the
// timer, which has nothing to update without a progress bar.
void MissingSamplesNotice::hide()
{
    stopTimer();
    alert.reset();
    locateButton.reset();
    cancelButton.reset();
    listButton.reset();
    progressBar.reset();
}

// Needs the strip to exist already. The action runs only if this notice still lives after the
// click has been handled, which is why callers may capture a plain this in it.
std::shared_ptr<TextButton> MissingSamplesNotice::addButton (const juce::String& text, std::function<void()> action)
{
    auto button = std::make_shared<TextButton> (text);
    button->clickedSignal.connect (this,
                                   [weak = juce::WeakReference<MissingSamplesNotice> (this), action]
                                   {
                                       // The action may replace the strip and this button with it.
                                       juce::MessageManager::callAsync (
                                           [weak, action]
                                           {
                                               if (weak.get() != nullptr)
                                                   action();
                                           });
                                   });
    alert->addButton (button);
    return button;
}

void MissingSamplesNotice::locate()
{
    // The chooser starts in the folder remembered by the relinker if it still exists, else in the
    // home directory. The two flags at the end of the request ask for a folder to open, not a file
    // to save.
    const auto remembered = relinker.getRememberedFolder();
    KitFileFlows::ChooserRequest request{
        juce::translate ("Locate Missing Samples"),
        remembered.isDirectory() ? remembered : juce::File::getSpecialLocation (juce::File::userHomeDirectory),
        {},
        false,
        true};
    KitFileFlows::fileChooser() (request,
                                 [weak = juce::WeakReference<MissingSamplesNotice> (this)] (juce::File chosen)
                                 {
                                     auto* self = weak.get();
                                     // A cancelled chooser hands over an empty file, which is no
                                     // directory, so no search starts.
                                     if (self != nullptr && chosen.isDirectory())
                                         self->relinker.search (chosen);
                                 });
}

// Lists the missing samples first, then, after a separator, files that could stand in although
// their content differs. Choosing one of these passes its index in the relinker's offers to
// acceptOffer().
std::unique_ptr<PopupMenu> MissingSamplesNotice::createMissingList()
{
    auto menu = std::make_unique<PopupMenu>();
    for (const auto& sample : relinker.getMissing())
        menu->addItem (MissingSamples::describe (sample), {}, false);
    const auto& offers = relinker.getOffers();
    if (!offers.empty())
        menu->addSeparatorItem();
    for (size_t i = 0; i < offers.size(); ++i)
        menu->addItem (juce::translate ("Use") + " " + offers[i].file.getFullPathName().quoted() + " " +
                           juce::translate ("for") + " " + MissingSamples::describe (offers[i].sample) + " (" +
                           juce::translate ("its content differs") + ")",
                       [weak = juce::WeakReference<MissingSamplesNotice> (this), i]
                       {
                           if (auto* self = weak.get())
                               self->relinker.acceptOffer (i);
                       });
    return menu;
}

void MissingSamplesNotice::timerCallback()
{
    if (progressBar != nullptr)
        progressBar->setProgress (relinker.getProgress());
}

} // namespace korvel
