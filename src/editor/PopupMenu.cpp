/*
 * Builds a framework menu from item objects and routes the chosen id back to them. Items and
 * nested submenus are numbered in one run starting at 1. When an item announces a change, the
 * framework entries are cleared and appended again while the ids stay.
 */
#include "editor/PopupMenu.h"

namespace korvel
{

std::shared_ptr<PopupMenuItem> PopupMenu::add (std::shared_ptr<PopupMenuItem> item)
{
    // Numbering comes before appendTo, which copies the id into the framework entry. An item, a
    // separator and a submenu of two take 1, 2 and 3 to 4, leaving 5.
    nextItemId += item->assignIds (nextItemId);
    items.push_back (item);
    item->appendTo (*this);
    item->changed.connect (this, [this] { rebuild(); });
    return item;
}

std::shared_ptr<PopupMenuItem> PopupMenu::addItem (const juce::String& text, std::function<void()> action, bool enabled,
                                                   bool ticked)
{
    auto item = std::make_shared<PopupMenuItem> (text, std::move (action));
    item->setEnabled (enabled);
    item->setTicked (ticked);
    return add (item);
}

void PopupMenu::addSeparatorItem() { add (std::make_shared<PopupMenuSeparatorItem>()); }

void PopupMenu::addSubMenuItem (const juce::String& text, std::shared_ptr<PopupMenu> subMenu)
{
    add (std::make_shared<PopupMenuSubMenuItem> (text, std::move (subMenu)));
}

void PopupMenu::addCommand (juce::ApplicationCommandManager& manager, juce::CommandID id)
{
    add (std::make_shared<PopupMenuCommandItem> (manager, id));
}

int PopupMenu::renumber (int firstId)
{
    auto id = firstId;
    for (auto& item : items)
        id += item->assignIds (id);
    nextItemId = id;
    return id - firstId;
}

void PopupMenu::refill()
{
    clear();
    for (auto& item : items)
        item->appendTo (*this);
}

void PopupMenu::rebuild()
{
    refill();
    rebuilt.emit();
}

bool PopupMenu::handleResult (int id)
{
    // Ids that a command manager performs are rejected first, so no item runs as well.
    for (auto& item : items)
        if (item->isPerformedByCommandManager (id))
            return false;

    // Copied: an action may change the menu.
    const auto snapshot = items;
    for (auto& item : snapshot)
        if (item->handleResult (id))
            return true;
    return false;
}

void PopupMenu::show (std::unique_ptr<PopupMenu> menu, const juce::PopupMenu::Options& options)
{
    auto* raw = menu.release();
    raw->showMenuAsync (options, raw);
}

} // namespace korvel
