/*
 * Stands in for a desktop window with an offscreen GL context, so the engine can run without a
 * display. Its size is kept in pixels by the context, and points are derived through a fixed
 * factor. Its events are those queued by Inject and Resize, handed out in order by PollEvent.
 */
#include <kevra/engine/native_window.h>

#include <platform/gl/context.h>

#include <GL/gl.h>

namespace kevra::platform {

// Needs a current context. The colour depth counts alpha too, so four channels of 8 bits give 32.
std::optional<PixelFormat> QueryCurrentPixelFormat()
{
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0, samples = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetIntegerv(GL_SAMPLES, &samples);
    if (glGetError() != GL_NO_ERROR)
        return std::nullopt;
    return PixelFormat { red + green + blue + alpha, depth, stencil, samples };
}

std::unique_ptr<HeadlessWindow> HeadlessWindow::Create(Size pixels, float pointFactor, int multisamples)
{
    // Written as a negated comparison so that a NaN factor is refused along with zero and negative
    // ones.
    if (pixels.width <= 0 || pixels.height <= 0 || !(pointFactor > 0))
        return nullptr;
    std::unique_ptr<::platform::gl::Context> context = ::platform::gl::createHeadlessContext(pixels.width, pixels.height, multisamples);
    if (!context)
        return nullptr;
    return std::unique_ptr<HeadlessWindow>(new HeadlessWindow(std::move(context), pointFactor));
}

HeadlessWindow::HeadlessWindow(std::unique_ptr<::platform::gl::Context> context, float pointFactor)
    : m_context(std::move(context))
    , m_pointFactor(pointFactor)
{
}

HeadlessWindow::~HeadlessWindow() = default;

bool HeadlessWindow::MakeCurrent()
{
    return m_context->makeCurrent();
}

void HeadlessWindow::SwapBuffers()
{
    m_context->swapBuffers();
}

Size HeadlessWindow::GetPointSize() const
{
    // The cast drops fractions: 1001 pixels at factor 2 are 500 points.
    return { static_cast<int32_t>(static_cast<float>(m_context->width()) / m_pointFactor),
        static_cast<int32_t>(static_cast<float>(m_context->height()) / m_pointFactor) };
}

Size HeadlessWindow::GetPixelSize() const
{
    return { m_context->width(), m_context->height() };
}

bool HeadlessWindow::PollEvent(NativeEvent& event)
{
    if (m_injected.empty())
        return false;
    event = m_injected.front();
    m_injected.pop_front();
    return true;
}

std::optional<PixelFormat> HeadlessWindow::GetPixelFormat() const
{
    return QueryCurrentPixelFormat();
}

bool HeadlessWindow::RequestMultisamples(int samples)
{
    // A matching context is kept, along with the GL objects in it. Any other count replaces the
    // context and loses them, so this belongs before the first drawing.
    if (samples == m_context->samples())
        return true;
    const int width = m_context->width(), height = m_context->height();
    // The old context goes first: it ends the EGL display that the new one shares.
    m_context.reset();
    // If the wanted samples can't be had, a context without multisampling takes its place. A true
    // result therefore doesn't promise the samples; GetPixelFormat tells what was obtained.
    m_context = ::platform::gl::createHeadlessContext(width, height, samples);
    if (!m_context)
        m_context = ::platform::gl::createHeadlessContext(width, height, 0);
    return m_context && m_context->makeCurrent();
}

void HeadlessWindow::Inject(const NativeEvent& event)
{
    m_injected.push_back(event);
}

bool HeadlessWindow::Resize(Size pixels)
{
    if (!m_context->resize(pixels.width, pixels.height))
        return false;
    NativeEvent event;
    event.kind = NativeEvent::Kind::Resized;
    // The argument is in pixels but the event is in points: 1600 by 1200 at factor 2 is reported
    // as 800 by 600. The points are read after the context has its new size, and a failed resize
    // queues nothing.
    Size points = GetPointSize();
    event.width = points.width;
    event.height = points.height;
    Inject(event);
    return true;
}

std::vector<uint8_t> HeadlessWindow::ReadPixels() const
{
    return m_context->readPixels();
}

} // namespace kevra::platform
