/*
 * Walks through folders by keeping a stack of paths, where an empty stack stands for the top level
 * of starting locations. Entering a folder pushes its path and going back pops one; both then hand
 * a new list to the same sliding step. That step holds an incoming list and box beside the current
 * pair until the animation stops, when the incoming pair becomes the current one. A chosen sample
 * leaves through a signal, after which the menu is closed.
 */
#include "editor/DirectoryBrowser.h"
#include "kit/KitManager.h"

namespace korvel
{

// Passing false keeps a click from closing the menu by itself, so that the user can walk through
// folders; chooseSource closes it instead.
DirectoryBrowser::DirectoryBrowser (const juce::String& start, KitManager* library)
    : juce::PopupMenu::CustomComponent (false)
    , startFolder (start)
    , kits (library)
{
    if (kits != nullptr)
        audioWildcard = kits->getFormatManager ().getWildcardForAllFormats ();

    headerIcon = startFolderExists () ? "Location.svg" : "Folder.svg";
    headerButton.setIcon (headerIcon);
    headerButton.setEnabled (false);
    addAndMakeVisible (headerButton);
    addAndMakeVisible (headerLabel);

    currentList = std::make_unique<DirectoryList> (DirectoryList::listLocations (startFolder));
    currentBox = std::make_unique<DirectoryListBox> (currentList.get ());
    connect (*currentList);
    addAndMakeVisible (*currentBox);

    headerLabel.setUseLookAndFeelFont (false);
    headerLabel.setFont (headerLabel.getFont ().withHeight (12.0f).boldened ());
    headerLabel.setText (topLevelHeader (), juce::dontSendNotification);
    headerLabel.clicked.connect (this, &DirectoryBrowser::goBack);
    headerButton.clickedSignal.connect (this, &DirectoryBrowser::goBack);
    setSize (200, 200);
}

DirectoryBrowser::~DirectoryBrowser ()
{
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
    // The boxes are declared before their lists, so the lists are destroyed first; without this a
    // box would be left with a dangling model.
    for (auto* box : {currentBox.get (), incomingBox.get ()})
        if (box != nullptr)
            box->setModel (nullptr);
}

bool DirectoryBrowser::startFolderExists () const
{
    // juce::File expects an absolute path, so other text is ruled out before one is built.
    return juce::File::isAbsolutePath (startFolder) && juce::File (startFolder).exists ();
}

juce::String DirectoryBrowser::topLevelHeader () const
{
    return startFolderExists () ? DirectoryList::lastComponent (startFolder) : juce::translate ("Browse Sample");
}

void DirectoryBrowser::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 200;
    idealHeight = 200;
}

void DirectoryBrowser::connect (DirectoryList& list)
{
    list.folderChosen.connect (this, &DirectoryBrowser::enterFolder);
    list.sampleChosen.connect (this, &DirectoryBrowser::chooseSource);
}

std::unique_ptr<DirectoryList> DirectoryBrowser::listFor (const juce::String& path) const
{
    return std::make_unique<DirectoryList> (DirectoryList::listFolder (path, kits, audioWildcard));
}

void DirectoryBrowser::enterFolder (const juce::String& path)
{
    history.push_back (path);
    headerLabel.setText (DirectoryList::lastComponent (path), juce::dontSendNotification);
    showList (listFor (path), false);
}

void DirectoryBrowser::goBack ()
{
    // The label stays clickable at the top level, unlike the button, so this can run with nothing
    // to go back to.
    if (history.empty ())
        return;
    // With "/a" and "/a/b" in the history, this drops "/a/b" and lists "/a" again; with "/a" alone
    // it returns to the starting locations.
    history.pop_back ();
    if (history.empty ())
    {
        headerLabel.setText (topLevelHeader (), juce::dontSendNotification);
        showList (std::make_unique<DirectoryList> (DirectoryList::listLocations (startFolder)), true);
        return;
    }
    headerLabel.setText (DirectoryList::lastComponent (history.back ()), juce::dontSendNotification);
    showList (listFor (history.back ()), true);
}

void DirectoryBrowser::showList (std::unique_ptr<DirectoryList> list, bool backwards)
{
    // A slide still running ends at once: its list becomes the current one.
    if (incomingBox != nullptr)
        finishSlide ();

    // Callers change the history before calling, because the header's state is derived from it
    // here.
    const bool inside = !history.empty ();
    headerButton.setEnabled (inside);
    headerIcon = inside ? "BrowseParent.svg" : (startFolderExists () ? "Location.svg" : "Folder.svg");
    headerButton.setIcon (headerIcon);
    auto font = headerLabel.getFont ().withHeight (12.0f);
    headerLabel.setFont (inside ? font.withStyle (juce::Font::plain) : font.boldened ());

    incomingList = std::move (list);
    incomingBox = std::make_unique<DirectoryListBox> (incomingList.get ());
    connect (*incomingList);

    const auto bounds = currentBox->getBounds ();
    const auto w = bounds.getWidth ();
    // At a width of 200, entering a folder starts the new box at x = 200 and sends the old one to
    // x = -200; going back mirrors both.
    incomingBox->setBounds (bounds.translated (backwards ? -w : w, 0));
    addAndMakeVisible (*incomingBox);
    animator.addChangeListener (this);
    animator.animateComponent (currentBox.get (), bounds.translated (backwards ? w : -w, 0), 1.0f, slideMs, false, 1.0,
                               1.0);
    animator.animateComponent (incomingBox.get (), bounds, 1.0f, slideMs, false, 1.0, 1.0);
}

void DirectoryBrowser::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator also reports that an animation has started, so the slide is finished only once
    // nothing is moving.
    if (incomingBox != nullptr && !animator.isAnimating ())
        finishSlide ();
}

void DirectoryBrowser::finishSlide ()
{
    animator.removeChangeListener (this);
    // False leaves the boxes where they are; the layout at the end puts the new current box in its
    // final place.
    animator.cancelAllAnimations (false);
    currentBox->setModel (nullptr);
    removeChildComponent (currentBox.get ());
    // Moving also empties incomingBox, which marks the slide as over for isSliding and resized.
    // The old box goes before the list it was showing.
    currentBox = std::move (incomingBox);
    currentList = std::move (incomingList);
    resized ();
}

void DirectoryBrowser::chooseSource (const SampleSource& source)
{
    // Emitting may end the menu and with it this browser.
    juce::Component::SafePointer<DirectoryBrowser> self (this);
    sourceChosen.emit (source);
    // triggerMenuItem needs a menu item around this component, so it is skipped when the browser
    // has no parent.
    if (self != nullptr && getParentComponent () != nullptr)
        triggerMenuItem ();
}

void DirectoryBrowser::resized ()
{
    using Track = juce::Grid::TrackInfo;
    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.templateRows = {Track (juce::Grid::Px (20)), Track (juce::Grid::Px (3)), Track (juce::Grid::Fr (1))};
    grid.templateColumns = {Track (juce::Grid::Px (16)), Track (juce::Grid::Fr (2))};
    grid.items = {juce::GridItem (headerButton).withArea (1, 1), juce::GridItem (headerLabel).withArea (1, 2),
                  juce::GridItem (*currentBox).withArea (3, 1, 4, 3)};
    // A layout during a slide would pull the current box back to its resting place while the
    // animator is moving it.
    if (incomingBox == nullptr || !animator.isAnimating ())
        grid.performLayout (getLocalBounds ());
}

void DirectoryBrowser::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFFD3D3D3));
    // With the header row 20 px high the line falls on y = 21, the middle of the 3 px gap above
    // the list.
    g.fillRect (0, headerButton.getBottom () + 1, getWidth (), 1);
}

} // namespace korvel
