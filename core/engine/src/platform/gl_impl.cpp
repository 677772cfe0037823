/*
 * Tracks the state of the GL context and the format it ended up with; nothing here calls GL. Init
 * and Reset move the status to kInitialized, and a usable format passed to ChoosePixelFormat moves
 * it on to kReady. Whoever owns the context reports trouble through the Mark methods.
 */
#include <kevra/engine/gl_impl.h>

#include <kevra/foundation/log.h>

#include <ostream>

namespace kevra::platform {

std::ostream& operator<<(std::ostream& out, GLImpl::Status status)
{
    switch (status) {
    case GLImpl::kUninitialized:
        return out << "kUninitialized";
    case GLImpl::kInitialized:
        return out << "kInitialized";
    case GLImpl::kInvalid:
        return out << "kInvalid";
    case GLImpl::kReady:
        return out << "kReady";
    case GLImpl::kContextLost:
        return out << "kContextLost";
    }
    // Reached only by a value outside the enumerators, for which nothing is printed.
    return out;
}

LinuxGLImpl& LinuxGLImpl::Get()
{
    static LinuxGLImpl impl;
    return impl;
}

bool LinuxGLImpl::Init(int requested)
{
    multisamples = requested;
    status = kInitialized;
    return true;
}

void LinuxGLImpl::Shutdown()
{
    status = kUninitialized;
}

bool LinuxGLImpl::Reset()
{
    status = kInitialized;
    return true;
}

bool LinuxGLImpl::ChoosePixelFormat(const PixelFormat& format)
{
    // A refused format leaves the status and the stored bits as they were, so a caller that finds
    // kInitialized can try again.
    if (format.color_bits <= 0) {
        LogError("No suitable pixel format!");
        return false;
    }
    color_bits = format.color_bits;
    depth_bits = format.depth_bits;
    stencil_bits = format.stencil_bits;
    samples = format.samples;
    // A driver without the samples asked for gives fewer or none: one line says so.
    if (multisamples > 1 && samples < multisamples)
        LogWarn("LinuxGLImpl: %d samples per pixel are not available; the context has %d", multisamples, samples);
    status = kReady;
    return true;
}

void LinuxGLImpl::MarkContextLost()
{
    status = kContextLost;
}

void LinuxGLImpl::MarkInvalid()
{
    status = kInvalid;
}

GLImpl* GetGLImpl()
{
    return &LinuxGLImpl::Get();
}

} // namespace kevra::platform
