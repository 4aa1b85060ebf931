#pragma once

#include "common/Signal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvel
{

class PopupMenu;

/** One entry of the program's PopupMenu: a framework item with an optional action and the
    signals `triggered` (chosen) and `changed` (text, tick or enablement set). Subclasses
    stand for commands, separators, headers, submenus and custom components. */
class PopupMenuItem : public Object
{
public:
    explicit PopupMenuItem (const juce::String& text = {}, std::function<void()> action = {});

    juce::String getClassName() const override { return "PopupMenuItem"; }

    /** Takes ids from `firstId` on; returns how many it took. */
    virtual int assignIds (int firstId);
    /** Appends the item's current form to a framework menu. */
    virtual void appendTo (juce::PopupMenu&);
    /** Runs the item when `id` is its own; true when it was handled. */
    virtual bool handleResult (int id);
    /** True when choosing `id` is done by a command manager rather than by this menu. */
    virtual bool isPerformedByCommandManager (int) const { return false; }

    void setText (const juce::String&);
    void setTicked (bool);
    void setEnabled (bool);
    void setShortcutText (const juce::String&);
    const juce::PopupMenu::Item& getItem() const noexcept { return item; }
    int getId() const noexcept { return item.itemID; }

    std::function<void()> action;
    Signal<> triggered;
    Signal<> changed;

protected:
    juce::PopupMenu::Item item;
};

/** A command of a command manager: its name, key and state come from the manager. */
class PopupMenuCommandItem : public PopupMenuItem
{
public:
    PopupMenuCommandItem (juce::ApplicationCommandManager&, juce::CommandID);
    juce::String getClassName() const override { return "PopupMenuCommandItem"; }
    void appendTo (juce::PopupMenu&) override;
    bool handleResult (int) override { return false; }
    bool isPerformedByCommandManager (int id) const override;

private:
    juce::ApplicationCommandManager& manager;
    const juce::CommandID commandId;
};

class PopupMenuSeparatorItem : public PopupMenuItem
{
public:
    juce::String getClassName() const override { return "PopupMenuSeparatorItem"; }
    void appendTo (juce::PopupMenu&) override;
    bool handleResult (int) override { return false; }
};

class PopupMenuSectionHeaderItem : public PopupMenuItem
{
public:
    explicit PopupMenuSectionHeaderItem (const juce::String& text) : PopupMenuItem (text) {}
    juce::String getClassName() const override { return "PopupMenuSectionHeaderItem"; }
    void appendTo (juce::PopupMenu&) override;
    bool handleResult (int) override { return false; }
};

/** A submenu. Fill its menu before adding the item to a parent: the parent numbers the
    submenu's items when the item is added. */
class PopupMenuSubMenuItem : public PopupMenuItem
{
public:
    PopupMenuSubMenuItem (const juce::String& text, std::shared_ptr<PopupMenu> subMenu);
    juce::String getClassName() const override { return "PopupMenuSubMenuItem"; }
    int assignIds (int firstId) override;
    void appendTo (juce::PopupMenu&) override;
    bool handleResult (int id) override;
    bool isPerformedByCommandManager (int id) const override;
    PopupMenu& getSubMenu() const noexcept { return *menu; }

private:
    std::shared_ptr<PopupMenu> menu;
};

class PopupMenuCustomComponentItem : public PopupMenuItem
{
public:
    explicit PopupMenuCustomComponentItem (juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent>);
    juce::String getClassName() const override { return "PopupMenuCustomComponentItem"; }
    void appendTo (juce::PopupMenu&) override;
};

} // namespace korvel
