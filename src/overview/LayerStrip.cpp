/*
 * Shows the layers of one pad as a row of bands and lets the user select, resize, replace and
 * remove them. `ranges` is a cached reading of the pad's node: edits are written to the node, and
 * the node's change signal leads back to readRanges(), which refreshes the cache and repaints.
 * Painting, hit tests and drags all take their geometry from bandBounds(), so they agree on where
 * a band lies. Separately, a starting voice wakes a timer that flashes the played layer and stops
 * again when the flash is over.
 */
#include "overview/LayerStrip.h"
#include "editor/Palette.h"
#include "editor/PopupMenu.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

#include <algorithm>

namespace korvel
{

namespace
{
// `value` is compared with the node's `layerSelection` and handed to setSelection(); `label` is
// the text of the menu item.
struct SelectionChoice
{
    const char* value;
    const char* label;
};
constexpr SelectionChoice selectionChoices[] = {
    {"velocity", "Velocity"}, {"roundRobin", "Round Robin"}, {"random", "Random"}};
} // namespace

LayerStrip::LayerStrip (AudioProcessor& p)
    : processor (p)
{
    // Moving the pointer within the strip changes nothing visible unless it reaches or leaves an
    // edge, and mouseMove() repaints for that itself.
    setRepaintsOnMouseActivity (false);
    nodeSignaler.changed.connect (this, [this] { readRanges(); });
}

LayerStrip::~LayerStrip()
{
    stopTimer();
    // The sound is shared and may outlive the strip, and its connected callback captures `this`,
    // so it has to be disconnected here.
    if (sound != nullptr)
        sound->voiceStarted.disconnect (this);
}

void LayerStrip::setSound (std::shared_ptr<SampledSound> newSound)
{
    // This must come before `sound` is replaced, while the old sound can still be reached.
    if (sound != nullptr)
        sound->voiceStarted.disconnect (this);
    sound = std::move (newSound);
    // Starting from the present hit count keeps notes played before this call from flashing. The
    // old flash index is dropped because it belongs to the previous sound's layers.
    seenHits = sound != nullptr ? sound->getLastPlayedLayer().hits : 0;
    flashing = -1;
    stopTimer();
    nodeSignaler.setTree (padNode());
    readRanges();
    // A voice starting wakes the poll; it stops once the flash is over.
    if (sound != nullptr)
        sound->voiceStarted.connect (this,
                                     [this]
                                     {
                                         // The direct call shows the flash without waiting for the
                                         // first poll. The timer is started afterwards because
                                         // timerCallback() stops it when it sees no new hit and
                                         // the last flash has expired.
                                         timerCallback();
                                         startTimer (pollMs);
                                     });
}

juce::ValueTree LayerStrip::padNode() const { return sound != nullptr ? sound->getTree() : juce::ValueTree(); }

void LayerStrip::readRanges()
{
    const auto node = padNode();
    ranges = node.isValid() ? LayerEdits::ranges (node) : std::vector<LayerEdits::Range>{};
    // If three layers become two while the third (index 2) is selected, the selection moves to
    // index 1. With no layers, selectLayer() turns the -1 into 0, so the index never becomes
    // negative.
    if (selected >= (int)ranges.size())
        selectLayer ((int)ranges.size() - 1);
    repaint();
}

void LayerStrip::selectLayer (int layer)
{
    layer = juce::jlimit (0, juce::jmax (0, (int)ranges.size() - 1), layer);
    if (layer == selected)
        return;
    selected = layer;
    repaint();
    layerSelected.emit (layer);
}

// Geometry --------------------------------------------------------------------------------

juce::Rectangle<int> LayerStrip::bandBounds (int layer) const
{
    const auto n = (int)ranges.size();
    if (layer < 0 || layer >= n)
        return {};
    // Bands that tile the velocities sit where their velocities are; others (takes over
    // the same velocities) side by side in layer order.
    const auto tiled = LayerEdits::isTiled (ranges);
    // The right side uses `high` + 1, the start of the next velocity, so neighbouring bands share
    // their edge. At width 254, the range 1-64 covers x 0 to 128 and 65-127 covers 128 to 254.
    // Bands that do not tile divide the width evenly: three of them meet at 84 and 169.
    const auto x = [this] (int velocity) { return juce::roundToInt ((velocity - 1) * getWidth() / 127.0); };
    const auto left = tiled ? x (ranges[(size_t)layer].low) : getWidth() * layer / n;
    const auto right = tiled ? x (ranges[(size_t)layer].high + 1) : getWidth() * (layer + 1) / n;
    return {left, 0, juce::jmax (1, right - left), getHeight()};
}

juce::String LayerStrip::rangeText (LayerEdits::Range r)
{
    return r.low == r.high ? juce::String (r.low) : juce::String (r.low) + "-" + juce::String (r.high);
}

int LayerStrip::edgeAt (int x) const
{
    // Edge i lies between bands i and i + 1, so the right end of the last band is not an edge.
    // Layers that do not tile the velocities have no edges to drag.
    if (!LayerEdits::isTiled (ranges))
        return -1;
    for (int i = 0; i + 1 < (int)ranges.size(); ++i)
        if (std::abs (bandBounds (i).getRight() - x) <= edgeGrip)
            return i;
    return -1;
}

int LayerStrip::velocityAt (int x) const
{
    // The inverse of the mapping in bandBounds(): at width 254, x 127 gives velocity 64 and x 128
    // gives 65. The clamp matters during a drag, when the pointer can be outside the strip.
    return juce::jlimit (1, 127, 1 + (int)std::floor (x * 127.0 / juce::jmax (1, getWidth())));
}

int LayerStrip::bandAt (juce::Point<int> position) const
{
    for (int i = 0; i < (int)ranges.size(); ++i)
        if (bandBounds (i).contains (position))
            return i;
    return -1;
}

// Painting --------------------------------------------------------------------------------

void LayerStrip::paint (juce::Graphics& g)
{
    const auto background = findColour (darkFillColourId);
    const auto grey = findColour (viewerGreyColourId);
    const auto accent = findColour (viewerAccentColourId);
    g.fillAll (dropHighlight ? background.interpolatedWith (Palette::highlightColour, 0.6f) : background);

    g.setFont (juce::Font (10.0f));
    for (int i = 0; i < (int)ranges.size(); ++i)
    {
        const auto band = bandBounds (i).reduced (1, 1);
        const auto fill = i == flashing ? accent : (i == selected ? grey.brighter (0.6f) : grey);
        g.setColour (fill);
        g.fillRect (band);
        g.setColour (i == flashing || i == selected ? Palette::black : Palette::white.withAlpha (0.8f));
        g.drawFittedText (rangeText (ranges[(size_t)i]), band.reduced (2, 0), juce::Justification::centred, 1, 0.7f);
    }

    // The edge under the pointer, or being dragged, is drawn as a grip.
    const auto edge = draggedEdge >= 0 ? draggedEdge : hoveredEdge;
    // A dragged edge takes precedence, because the pointer may be away from it while the velocity
    // is clamped.
    if (edge >= 0)
    {
        g.setColour (accent);
        g.fillRect (bandBounds (edge).getRight() - 1, 0, 2, getHeight());
    }
}

void LayerStrip::timerCallback()
{
    if (sound == nullptr)
        return;
    const auto played = sound->getLastPlayedLayer();
    const auto now = juce::Time::getMillisecondCounter();
    if (played.hits != seenHits)
    {
        seenHits = played.hits;
        // The band of the previous flash must be repainted before `flashing` changes, or it would
        // stay in the accent colour. A repeated hit on the same layer just extends its flash.
        if (flashing >= 0)
            repaint (bandBounds (flashing));
        flashing = played.layer;
        flashUntil = now + (juce::uint32)flashMs;
        repaint (bandBounds (flashing));
    }
    else if (now >= flashUntil)
    {
        // Reached when no hit has arrived since the last poll and the flash time has passed; the
        // next voice starts the timer again.
        stopTimer();
        if (flashing < 0)
            return;
        const auto was = flashing;
        flashing = -1;
        repaint (bandBounds (was));
    }
}

// Mouse -----------------------------------------------------------------------------------

void LayerStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto edge = edgeAt (e.x);
    if (edge != hoveredEdge)
    {
        hoveredEdge = edge;
        setMouseCursor (edge >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void LayerStrip::mouseExit (const juce::MouseEvent&)
{
    // During a drag the pointer may leave the strip without ending the drag, so the hover state is
    // kept.
    if (hoveredEdge >= 0 && draggedEdge < 0)
    {
        hoveredEdge = -1;
        repaint();
    }
}

void LayerStrip::mouseDown (const juce::MouseEvent& e)
{
    if (sound == nullptr)
        return;
    if (e.mods.isPopupMenu())
    {
        const auto band = bandAt (e.getPosition());
        if (band >= 0)
        {
            // Selecting first makes the strip show which layer the menu acts on.
            selectLayer (band);
            PopupMenu::show (createBandMenu (band), juce::PopupMenu::Options().withMousePosition());
        }
        return;
    }
    // Edges are tested before bands because the grip zone overlaps the bands on both sides; a
    // press there starts a drag and leaves the selection alone.
    draggedEdge = edgeAt (e.x);
    if (draggedEdge >= 0)
    {
        // The drag is one step, however many velocities it passes.
        dragEdit = std::make_unique<EditHistory::Edit> (processor.getEditHistory(), juce::translate ("Layer Range"));
        return;
    }
    if (const auto band = bandAt (e.getPosition()); band >= 0)
        selectLayer (band);
}

void LayerStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedEdge < 0)
        return;
    auto node = padNode();
    // The edge follows the pointer: the band on its left ends at the velocity under it.
    const auto velocity = velocityAt (e.x - 1);
    // The node is written only when the velocity changes, not for each pixel. Taking the pixel
    // left of the pointer keeps the edge under it: at width 254, a pointer at x 128 gives velocity
    // 64, and a band ending at 64 has its right side at 128.
    if (velocity != ranges[(size_t)draggedEdge].high)
        LayerEdits::moveEdge (node, draggedEdge, velocity, processor.getEditHistory().getUndoManager());
}

void LayerStrip::mouseUp (const juce::MouseEvent&)
{
    if (draggedEdge < 0)
        return;
    draggedEdge = -1;
    // Destroying the edit closes the undo step opened in mouseDown(), which until then collects
    // the moves of the drag.
    dragEdit.reset();
    repaint();
}

// Menu ------------------------------------------------------------------------------------

std::unique_ptr<PopupMenu> LayerStrip::createBandMenu (int layer)
{
    auto menu = std::make_unique<PopupMenu>();
    // The callbacks hold a safe pointer because the menu may still be open when the strip is
    // deleted. They also keep the layer index from the time the menu was made.
    juce::Component::SafePointer<LayerStrip> self (this);
    menu->addItem ("Replace Layer...",
                   [self, layer]
                   {
                       if (self != nullptr && self->onReplaceRequested)
                           self->onReplaceRequested (layer);
                   });
    menu->addItem (
        "Remove Layer",
        [self, layer]
        {
            if (self != nullptr)
                self->removeLayer (layer);
        },
        ranges.size() > 1);
    menu->addSeparatorItem();
    const auto current = padNode()[Keys::layerSelection].toString();
    for (const auto& choice : selectionChoices)
    {
        const auto value = juce::String (choice.value);
        // A missing or unknown selection is shown as Velocity, so one of the three items is ticked
        // whatever the node holds.
        const auto ticked = current == value || (value == "velocity" && current != "roundRobin" && current != "random");
        menu->addItem (
            choice.label,
            [self, value]
            {
                if (self != nullptr)
                    self->setSelection (value);
            },
            true, ticked);
    }
    return menu;
}

void LayerStrip::removeLayer (int layer)
{
    auto node = padNode();
    auto sounds = node.getParent();
    if (!sounds.isValid() || LayerEdits::numLayers (node) < 2)
        return;
    // The pad's sound is made again for its new set of layers: the node is replaced by an
    // edited copy, as a sample load replaces it.
    auto edited = node.createCopy();
    // The copy is not in the tree yet, so this change needs no undo manager; what gets recorded is
    // the exchange of the nodes below, and undoing it brings the original node back.
    LayerEdits::removeLayer (edited, layer, nullptr);
    auto& history = processor.getEditHistory();
    const EditHistory::Edit edit (history, juce::translate ("Remove Layer"));
    // The index is read before the removal so that the copy lands in the same place: replacing B
    // in A, B, C leaves A, C, and inserting at 1 gives A, copy, C.
    const auto index = sounds.indexOf (node);
    sounds.removeChild (node, history.getUndoManager());
    sounds.addChild (edited, index, history.getUndoManager());
}

void LayerStrip::setSelection (const juce::String& selection)
{
    auto node = padNode();
    auto& history = processor.getEditHistory();
    auto* undo = history.getUndoManager();
    const EditHistory::Edit edit (history, juce::translate ("Layer Selection"));
    LayerEdits::setSelection (node, selection, undo);

    // Taking turns among layers that split the velocities would change nothing: they
    // become takes over every velocity. Back to velocity, takes over the same velocities
    // split them evenly again.
    const auto n = (int)ranges.size();
    if (n < 2)
        return;
    // Layers at 1-40 and 41-127 set to random both get the default range; going back to velocity
    // splits them evenly and does not restore the edge at 40. Ranges that overlap without being
    // identical are left as they are in both directions.
    const auto allSame = std::all_of (ranges.begin(), ranges.end(), [&] (const auto& r) { return r == ranges[0]; });
    if (selection != "velocity" && LayerEdits::isTiled (ranges))
        LayerEdits::setRanges (node, std::vector<LayerEdits::Range> ((size_t)n, LayerEdits::Range{}), undo);
    else if (selection == "velocity" && allSame)
        LayerEdits::setRanges (node, LayerEdits::evenSplit (n), undo);
}

// Drops -----------------------------------------------------------------------------------

bool LayerStrip::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (sound == nullptr)
        return false;
    auto& formats = processor.getFormatManager();
    // One file with a known extension is enough to accept the drag; filesDropped() then passes on
    // the whole list, including files of other kinds.
    for (const auto& path : files)
        if (formats.findFormatForFileExtension (juce::File (path).getFileExtension()) != nullptr)
            return true;
    return false;
}

void LayerStrip::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight = true;
    repaint();
}

void LayerStrip::fileDragExit (const juce::StringArray&)
{
    dropHighlight = false;
    repaint();
}

void LayerStrip::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag as well, so the highlight is cleared here and not just in
    // fileDragExit().
    dropHighlight = false;
    repaint();
    if (onFilesDropped)
        onFilesDropped (files);
}

} // namespace korvel
