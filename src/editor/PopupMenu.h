#pragma once

#include "editor/PopupMenuItem.h"

#include <vector>

namespace korvel
{

/** A framework menu built from the program's items. Items keep their actions and signals;
    a change of an item rebuilds the menu. Shown asynchronously, the menu is its own result
    callback: the framework deletes it once the result has been handled, so a shown menu
    must be made with `new` and handed over by `show`. */
class PopupMenu : public juce::ModalComponentManager::Callback, public Object, public juce::PopupMenu
{
public:
    PopupMenu() = default;

    juce::String getClassName() const override { return "PopupMenu"; }

    /** Numbers the item, keeps it and appends it. Returns the item for chaining. */
    std::shared_ptr<PopupMenuItem> add (std::shared_ptr<PopupMenuItem>);

    /** Shorthands for the common kinds. */
    std::shared_ptr<PopupMenuItem> addItem (const juce::String& text, std::function<void()> action, bool enabled = true,
                                            bool ticked = false);
    void addSeparatorItem();
    void addSubMenuItem (const juce::String& text, std::shared_ptr<PopupMenu> subMenu);
    void addCommand (juce::ApplicationCommandManager&, juce::CommandID);

    /** Clears the framework menu and appends every item again. */
    void rebuild();

    /** Runs the item with that id (nothing for ids of commands or of no item); true when
        an item of this menu or its submenus handled it. */
    bool handleResult (int id);

    /** Shows the menu; ownership passes to the framework until the result is handled. */
    static void show (std::unique_ptr<PopupMenu> menu, const juce::PopupMenu::Options&);

    const std::vector<std::shared_ptr<PopupMenuItem>>& getItems() const noexcept { return items; }
    int getNextItemId() const noexcept { return nextItemId; }

    // ModalComponentManager::Callback
    void modalStateFinished (int result) override { handleResult (result); }

    /** Emitted after every rebuild (submenu items pass it on to their parent). */
    Signal<> rebuilt;

private:
    friend class PopupMenuSubMenuItem;
    int renumber (int firstId);
    /** Appends every item again without announcing it (a parent doing its own rebuild). */
    void refill();

    int nextItemId = 1;
    std::vector<std::shared_ptr<PopupMenuItem>> items;
};

} // namespace korvel
