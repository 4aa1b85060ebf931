#include "editor/AssignmentDispatcher.h"
#include "engine/AudioProcessor.h"

namespace korvel
{

AssignmentDispatcher::AssignmentDispatcher (AudioProcessor& p) : processor (p)
{
    processor.getUIConsumer().add (&channel);
}

AssignmentDispatcher::~AssignmentDispatcher() { processor.getUIConsumer().remove (&channel); }

void AssignmentDispatcher::postEvent (const Event& event) noexcept
{
    channel.post (&AssignmentDispatcher::handleEvent, event);
}

void AssignmentDispatcher::handleEvent (Event)
{
    // Writing the assignment into the mapping comes with the learnable controls.
}

} // namespace korvel
