#pragma once

#include <cstdint>
#include <iosfwd>

namespace kevra::platform {

// What a drawable context was made with.
struct PixelFormat {
    int32_t color_bits = 0;
    int32_t depth_bits = 0;
    int32_t stencil_bits = 0;
    int32_t samples = 0;
};

// The platform's OpenGL context state: whether a drawable context exists, and with what.
class GLImpl {
public:
    enum Status : int32_t { kUninitialized = 0, kInitialized = 1, kInvalid = 2, kReady = 3, kContextLost = 4 };

    virtual ~GLImpl() = default;
    virtual bool Init(int multisamples) = 0;
    virtual void Shutdown() = 0;
    virtual void KillContext() {}
    virtual bool Reset() = 0;
    virtual int32_t GetFramebufferInternalFormat() const { return 0; }

    Status GetStatus() const { return status; }
    PixelFormat GetPixelFormat() const { return { color_bits, depth_bits, stencil_bits, samples }; }
    int32_t GetRequestedMultisamples() const { return multisamples; }

protected:
    Status status = kUninitialized;
    int32_t color_bits = 0;
    int32_t depth_bits = 0;
    int32_t stencil_bits = 0;
    int32_t samples = 0;
    int32_t multisamples = 0;
};

// Prints the status's name; a value outside the enumeration prints nothing.
std::ostream& operator<<(std::ostream& out, GLImpl::Status status);

// The status object of contexts made by our native windows (EGL headless, or a window's).
class LinuxGLImpl final : public GLImpl {
public:
    static LinuxGLImpl& Get();

    bool Init(int multisamples) override;
    void Shutdown() override;
    // Back to waiting for a context, so the next drawn frame chooses its format again.
    bool Reset() override;

    // Takes the format of the context that was made; ready from then on. False (and
    // unchanged) for a format without colour.
    bool ChoosePixelFormat(const PixelFormat& format);
    // The context could not be made current any more.
    void MarkContextLost();
    void MarkInvalid();
};

GLImpl* GetGLImpl();

} // namespace kevra::platform
