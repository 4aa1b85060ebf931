#include "editor/KitComboBox.h"
#include "engine/AudioProcessor.h"

namespace korvel
{

KitComboBox::KitComboBox (AudioProcessor& p) : ComboBox ("kit"), processor (p)
{
    setEditableText (false);
    selectedIndexChanged.connect (this, &KitComboBox::indexChosen);
}

void KitComboBox::indexChosen (int index)
{
    if (index == 0)
        newKitRequested.emit();
    else if (index >= 1 && index - 1 < (int)entries.size())
        kitChosen.emit (entries[(size_t)index - 1]);
}

} // namespace korvel
