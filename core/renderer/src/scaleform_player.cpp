#include <kevra/renderer/scaleform_player.h>

namespace kevra::render {

void SWFObject::Display(ScaleformHAL*)
{
}

bool ScaleformPlayer::Init(bool)
{
    return false; // no kit to set up
}

void ScaleformPlayer::BeginFrame(int, int)
{
}

void ScaleformPlayer::EndFrame()
{
}

} // namespace kevra::render
