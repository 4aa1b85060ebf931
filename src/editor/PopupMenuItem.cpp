/*
 * Gives each kind of menu entry its own way to append itself and answer a result. The setters edit
 * the stored framework item and emit changed, which makes the owning menu append its entries
 * again; a submenu passes changes up, so the menus above it are rebuilt too. The inherited
 * numbering also hands ids to commands, separators and headers.
 */
#include "editor/PopupMenuItem.h"
#include "editor/PopupMenu.h"

namespace korvel
{

PopupMenuItem::PopupMenuItem (const juce::String& text, std::function<void()> actionToRun)
    : action (std::move (actionToRun))
{
    item.text = text;
    item.isEnabled = true;
}

int PopupMenuItem::assignIds (int firstId)
{
    item.itemID = firstId;
    return 1;
}

void PopupMenuItem::appendTo (juce::PopupMenu& menu) { menu.addItem (item); }

bool PopupMenuItem::handleResult (int id)
{
    // 0 is the framework's result for a menu closed without a choice, and also the id of an item
    // not yet numbered.
    if (id != item.itemID || id == 0)
        return false;
    // The action may end the menu's owner; keep what it needs.
    auto actionToRun = action;
    // Listeners of the signal run before the action.
    triggered.emit();
    if (actionToRun)
        actionToRun();
    return true;
}

void PopupMenuItem::setText (const juce::String& text)
{
    item.text = text;
    changed.emit();
}

void PopupMenuItem::setTicked (bool ticked)
{
    item.isTicked = ticked;
    changed.emit();
}

void PopupMenuItem::setEnabled (bool enabled)
{
    item.isEnabled = enabled;
    changed.emit();
}

void PopupMenuItem::setShortcutText (const juce::String& text)
{
    item.shortcutKeyDescription = text;
    changed.emit();
}

PopupMenuCommandItem::PopupMenuCommandItem (juce::ApplicationCommandManager& m, juce::CommandID id)
    : manager (m), commandId (id)
{
}

void PopupMenuCommandItem::appendTo (juce::PopupMenu& menu) { menu.addCommandItem (&manager, commandId); }

bool PopupMenuCommandItem::isPerformedByCommandManager (int id) const
{
    // An id the manager does not know is not treated as its command.
    return id == commandId && manager.getCommandForID (id) != nullptr;
}

void PopupMenuSeparatorItem::appendTo (juce::PopupMenu& menu) { menu.addSeparator(); }

void PopupMenuSectionHeaderItem::appendTo (juce::PopupMenu& menu) { menu.addSectionHeader (item.text); }

PopupMenuSubMenuItem::PopupMenuSubMenuItem (const juce::String& text, std::shared_ptr<PopupMenu> subMenu)
    : PopupMenuItem (text), menu (std::move (subMenu))
{
    menu->rebuilt.connect (this, [this] { changed.emit(); });
}

int PopupMenuSubMenuItem::assignIds (int firstId) { return menu->renumber (firstId); }

void PopupMenuSubMenuItem::appendTo (juce::PopupMenu& parent)
{
    // This must be refill, not rebuild: rebuild would emit rebuilt, which reaches the parent as a
    // change and has it append this submenu again, without end.
    menu->refill();
    parent.addSubMenu (item.text, *menu, item.isEnabled);
}

bool PopupMenuSubMenuItem::handleResult (int id) { return menu->handleResult (id); }

bool PopupMenuSubMenuItem::isPerformedByCommandManager (int id) const
{
    for (auto& child : menu->getItems())
        if (child->isPerformedByCommandManager (id))
            return true;
    return false;
}

PopupMenuCustomComponentItem::PopupMenuCustomComponentItem (
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> component)
{
    item.customComponent = std::move (component);
}

void PopupMenuCustomComponentItem::appendTo (juce::PopupMenu& menu)
{
    // The entry is appended enabled even after setEnabled (false); the stored item keeps its own
    // state.
    auto copy = item;
    copy.isEnabled = true;
    menu.addItem (std::move (copy));
}

} // namespace korvel
