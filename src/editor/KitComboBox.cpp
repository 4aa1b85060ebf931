/*
 * Keeps the popup's items in step with a vector of kits and turns the index of a chosen item back
 * into a request signal. The whole list is rebuilt before each opening, so an index only has
 * meaning against the list built last. Item ids run without gaps from 1, the new-kit item; the
 * item with id n has its entry at n - 2, and an item with no kit behind it holds a null there.
 */
#include "editor/KitComboBox.h"
#include "editor/KitItemComponent.h"
#include "editor/UserKitHeaderComponent.h"
#include "engine/AudioProcessor.h"
#include "kit/HydrogenKitReader.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"

#include <algorithm>

namespace korvel
{

KitComboBox::KitComboBox (AudioProcessor& p)
    : ComboBox ("kit")
    , processor (p)
{
    setEditableText (false);
    selectedIndexChanged.connect (this, &KitComboBox::indexChosen);
}

// Index 0 is the new-kit item and index i stands for entry i - 1. With two factory kits and one
// user kit the ids are 1, 2, 3, 4 (the header) and 5: index 2 gives entries[1], the second factory
// kit, while index 3 meets a null entry with no import source and emits nothing. A negative index
// also falls through every branch.
void KitComboBox::indexChosen (int index)
{
    if (index == 0)
        newKitRequested.emit ();
    else if (index >= 1 && index - 1 < (int)entries.size () && entries[(size_t)index - 1] != nullptr)
        kitChosen.emit (entries[(size_t)index - 1]);
    else if (const auto source = importSources.find (index - 1); source != importSources.end ())
        importRequested.emit (source->second);
}

// The reference wins when it is a local file URL with an absolute path. A reference of another
// kind, or none, falls back to looking the kit's label up in the library.
juce::String KitComboBox::currentKitPath () const
{
    const auto kitNode = processor.getStateTree ().getChildWithName (Keys::kit);
    const auto ref = kitNode.getProperty (Keys::ref).toString ();
    if (ref.isNotEmpty ())
    {
        const juce::URL url (ref);
        if (url.isLocalFile ())
            if (const auto path = url.getLocalFile ().getFullPathName (); juce::File::isAbsolutePath (path))
                return juce::File (path).getFullPathName ();
    }
    if (kitNode.isValid ())
        if (const auto label = kitNode.getProperty (Keys::label).toString (); label.isNotEmpty ())
            if (auto* kits = processor.getKitManager ())
                if (const auto kit = kits->findKit (label))
                    return kit->getFile ().getFullPathName ();
    return {};
}

void KitComboBox::addKitItem (int id, const std::shared_ptr<Kit>& kit, const juce::String& currentPath)
{
    const auto file = kit->getFile ();
    const auto name = file.getFileNameWithoutExtension ();
    auto* kits = processor.getKitManager ();
    const auto creator = kits != nullptr ? kits->creatorOf (file) : juce::String ();
    const auto mark = file.getFullPathName () == currentPath
                          ? (edited != 0 ? KitItemComponent::loadedAndEdited : KitItemComponent::loaded)
                          : KitItemComponent::notLoaded;
    // The entry and the menu item are added as a pair: one without the other would shift every
    // later index onto the wrong kit.
    entries.push_back (kit);
    getRootMenu ()->addCustomItem (id, std::make_unique<KitItemComponent> (name, creator, mark), nullptr, name);
}

void KitComboBox::rebuildList ()
{
    // Read before the list is cleared and put back at the end. Neither step notifies, so a rebuild
    // is not taken for a choice.
    const auto text = getText ();
    const auto currentPath = currentKitPath ();
    entries.clear ();
    importSources.clear ();
    clear (juce::dontSendNotification);

    auto* menu = getRootMenu ();
    menu->addCustomItem (1, std::make_unique<KitItemComponent> (juce::translate ("New Kit"), juce::String (), 0),
                         nullptr, juce::translate ("New Kit"));
    addSectionHeading (juce::translate ("FACTORY KITS"));

    int id = 2;
    auto* kits = processor.getKitManager ();
    if (kits != nullptr)
    {
        for (const auto& kit : kits->kitsOfKind (Kit::factory))
            addKitItem (id++, kit, currentPath);

        auto userKits = kits->rescanUserKits ();
        // The natural order ignores case and compares digits as numbers, so "Kit 2" comes before
        // "Kit 10".
        std::stable_sort (userKits.begin (), userKits.end (),
                          [] (const auto& a, const auto& b)
                          {
                              return a->getFile ().getFileNameWithoutExtension ().compareNatural (
                                         b->getFile ().getFileNameWithoutExtension (), false) < 0;
                          });
        if (!userKits.empty ())
        {
            // The header is an enabled item with an id of its own, so it needs the null entry
            // below to keep the user kits aligned. The item takes ownership of the component.
            juce::PopupMenu::Item header;
            header.itemID = id++;
            header.customComponent = new UserKitHeaderComponent ();
            header.isEnabled = true;
            header.text = juce::translate ("USER KITS");
            menu->addItem (header);
            entries.push_back (nullptr);
            for (const auto& kit : userKits)
                addKitItem (id++, kit, currentPath);
        }
    }

    RecentlyUsedList recent (KitManager::recentlyUsedKitsFile ());
    recent.load ();
    const auto paths = recent.getPaths ();
    if (!paths.isEmpty ())
    {
        addSectionHeading (juce::translate ("RECENTLY USED"));
        const auto userFolder = KitManager::userKitFolder ();
        for (int i = 0; i < juce::jmin (maximumRecentKits, paths.size ()); ++i)
        {
            const juce::File file (paths[i]);
            // Kits inside the user folder are left to the section above.
            if (!file.isAChildOf (userFolder))
                addKitItem (id++, std::make_shared<Kit> (file), currentPath);
        }
    }

    // Hydrogen's kits, known by their folders alone: nothing is read until one is chosen.
    const auto hydrogenKits = HydrogenKitReader::findKits ();
    if (!hydrogenKits.isEmpty ())
    {
        addSectionHeading (juce::translate ("Hydrogen Kits"));
        for (const auto& folder : hydrogenKits)
        {
            const auto name = HydrogenKitReader::nameOf (folder);
            // The key is the place the null entry is about to take, so it has to be read before
            // the push.
            importSources[(int)entries.size ()] = folder;
            entries.push_back (nullptr);
            menu->addCustomItem (id++, std::make_unique<KitItemComponent> (name, juce::String (), KitItemComponent::notLoaded),
                                 nullptr, name);
        }
    }

    setText (text, juce::dontSendNotification);
}

bool KitComboBox::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode ();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey ||
        code == juce::KeyPress::downKey)
        return false;
    return ComboBox::keyPressed (key);
}

void KitComboBox::showPopup ()
{
    rebuildList ();
    ComboBox::showPopup ();
}

} // namespace korvel
