#pragma once

namespace kevra::render {

// The Scaleform kit's OpenGL layer, through which movies draw.
class ScaleformHAL;

// A movie the kit displays with a draw command of kind 1.
class SWFObject {
public:
    virtual ~SWFObject() = default;
    virtual void Display(ScaleformHAL* hal);
};

// The renderer's one owner of the Scaleform kit. The kit is not built in yet, so this
// player never starts: `Init` fails, and the renderer goes on without SWF playback.
class ScaleformPlayer final {
public:
    ScaleformPlayer() = default;

    bool Init(bool useCurrentFramebuffer);
    bool IsInitialized() const { return m_initialized; }
    void BeginFrame(int width, int height);
    void EndFrame();
    ScaleformHAL* GetHAL() const { return nullptr; }
    int GetLoadQueueLength() const { return 0; }
    int GetRTTQueueLength() const { return 0; }

private:
    bool m_initialized = false;
};

} // namespace kevra::render
