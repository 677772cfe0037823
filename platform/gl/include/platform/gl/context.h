#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gl {

// An OpenGL 2.1 (compatibility) context. The headless kind renders into an offscreen
// framebuffer of the given size on Mesa through EGL, so the renderer and its tests run
// without a display; windows get their contexts from the window layer.
class Context {
public:
    virtual ~Context() = default;

    virtual bool makeCurrent() = 0;
    virtual void doneCurrent() = 0;
    virtual void swapBuffers() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Changes the size of the drawable (headless: the offscreen framebuffer).
    virtual bool resize(int width, int height) = 0;
    virtual void* procAddress(const char* name) const = 0;
    // Samples per pixel of what it draws into; 0 without multisampling.
    virtual int samples() const { return 0; }

    // The context must be current. Pixels are RGBA, 8 bits each, top row first.
    std::vector<std::uint8_t> readPixels() const;

protected:
    // Around readPixels: a multisampled drawable is resolved into one that can be read.
    virtual void beginRead() const {}
    virtual void endRead() const {}

public:
    std::string renderer() const;
    std::string version() const;
    std::string shadingLanguageVersion() const;
};

// The entry point of the context current on this thread: the platform::gl::Context made
// current last, else the EGL loader, which Mesa answers for every context of the process.
void* currentProcAddress(const char* name);

// A headless context; null (and a log line) when EGL cannot give one. With `samples` above
// 1 it asks EGL for a configuration of that many samples per pixel and draws multisampled;
// when the driver has none it draws without (samples() is then 0).
std::unique_ptr<Context> createHeadlessContext(int width, int height, int samples = 0);

} // namespace platform::gl
