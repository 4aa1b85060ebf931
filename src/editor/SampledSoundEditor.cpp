#include "editor/SampledSoundEditor.h"
#include "editor/AssignmentDispatcher.h"
#include "engine/AudioProcessor.h"

namespace korvel
{

SampledSoundEditor::SampledSoundEditor (AudioProcessor& p, VoiceDispatcher::SoundPointer s, int index,
                                        std::shared_ptr<AssignmentDispatcher> d)
    : processor (p), padIndex (index), sound (std::move (s)), dispatcher (std::move (d))
{
}

SampledSoundEditor::~SampledSoundEditor() = default;

} // namespace korvel
