#pragma once

#include "editor/AudioProcessorEditor.h"
#include "kit/KitFixtures.h"
#include "support/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace korvel::test
{

/** A processor of the given wrapper type with its editor, in fresh user folders (so the
    settings file starts empty). */
struct EditorFixture
{
    explicit EditorFixture (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
        : wrapper (type), processor (std::make_unique<AudioProcessor> (false, false)),
          editor (std::make_unique<AudioProcessorEditor> (*processor))
    {
    }

    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
    }

    ScopedKitFolders folders;
    ScopedWrapperType wrapper;
    std::unique_ptr<AudioProcessor> processor;
    std::unique_ptr<AudioProcessorEditor> editor;
};

/** Writes a picture as `name`.png into the artefact folder beside the test program, for
    people to look at; true when written. */
inline bool saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("artefacts");
    if (!folder.createDirectory())
        return false;
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** One row of a menu as the user sees it: submenu rows are named "Parent > Child", a
    separator is "---". */
struct MenuRow
{
    juce::String text;
    bool ticked = false;
    bool enabled = true;
    juce::String shortcut;
    int id = 0;
};

inline void collectRows (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<MenuRow>& rows)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            rows.push_back ({prefix + "---", false, false, {}, 0});
            continue;
        }
        // Command items get their key text from the command manager when shown.
        auto shortcut = item.shortcutKeyDescription;
        if (item.commandManager != nullptr && shortcut.isEmpty())
            for (auto& key : item.commandManager->getKeyMappings()->getKeyPressesAssignedToCommand (item.itemID))
                shortcut << (shortcut.isEmpty() ? "" : ", ") << key.getTextDescription();
        rows.push_back ({prefix + item.text, item.isTicked, item.isEnabled, shortcut, item.itemID});
        if (item.subMenu != nullptr)
            collectRows (*item.subMenu, prefix + item.text + " > ", rows);
    }
}

inline std::vector<MenuRow> menuRows (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    collectRows (menu, {}, rows);
    return rows;
}

inline const MenuRow* findRow (const std::vector<MenuRow>& rows, const juce::String& text)
{
    for (const auto& row : rows)
        if (row.text == text)
            return &row;
    return nullptr;
}

/** The texts of one menu level joined by "|" (readable in a failure message). */
inline juce::String rowTexts (const std::vector<MenuRow>& rows, const juce::String& prefix = {})
{
    juce::StringArray texts;
    for (const auto& row : rows)
        if (row.text.startsWith (prefix) && !row.text.substring (prefix.length()).contains (" > "))
            texts.add (row.text.substring (prefix.length()));
    return texts.joinIntoString ("|");
}

} // namespace korvel::test
