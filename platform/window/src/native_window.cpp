#include "connection.h"
#include "touchpad_gestures.h"

#include <platform/window/display.h>
#include <platform/window/native_window.h>

#include <SDL.h>

namespace platform::window {

struct NativeWindow::State {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_GLContext gl = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool touchpadGestures = false;
};

NativeWindow::NativeWindow() : m_state(std::make_unique<State>()) {}

namespace {

// SDL keeps its OpenGL attributes between windows, so every OpenGL window sets them all, and
// the samples go back to none once it is made: SDL's renderer makes its own contexts with them.
void setGLAttributes(int multisamples)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisamples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisamples > 0 ? multisamples : 0);
}

} // namespace

std::unique_ptr<NativeWindow> NativeWindow::create(const Options& options)
{
    if (!displayAvailable())
        return nullptr;
    Uint32 flags = 0;
    if (options.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.borderless)
        flags |= SDL_WINDOW_BORDERLESS;
    if (options.highDPI)
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.openGL)
        flags |= SDL_WINDOW_OPENGL;
    int x = options.x < 0 ? SDL_WINDOWPOS_CENTERED : options.x;
    int y = options.y < 0 ? SDL_WINDOWPOS_CENTERED : options.y;
    // A window that presents pixels gets its renderer before it is shown: making one may
    // replace the system's window (an OpenGL renderer needs a window of its own kind), and a
    // replaced window that was already shown loses whatever was sent to the one seen first,
    // a close request among them.
    const bool shown = !options.hidden;
    if (!options.openGL && shown)
        flags = (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN;
    auto make = [&](int multisamples) -> std::unique_ptr<NativeWindow> {
        if (options.openGL)
            setGLAttributes(multisamples);
        SDL_Window* raw = SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height, flags);
        std::unique_ptr<NativeWindow> window;
        if (raw) {
            window.reset(new NativeWindow());
            window->m_state->window = raw;
            watchConnectionOf(raw);
            if (options.openGL && !(window->m_state->gl = SDL_GL_CreateContext(raw)))
                window.reset();
        }
        if (options.openGL)
            setGLAttributes(0);
        return window;
    };
    std::unique_ptr<NativeWindow> window = make(options.openGL ? options.multisamples : 0);
    // The pixel format (X11's visual) is fixed when the window is made: a driver without
    // those samples refuses the window or its context, and then it is made without.
    if (!window && options.openGL && options.multisamples > 0)
        window = make(0);
    if (window && !options.openGL) {
        // Without a renderer now, present() tries again.
        window->m_state->renderer = SDL_CreateRenderer(window->m_state->window, -1, 0);
        if (shown)
            SDL_ShowWindow(window->m_state->window);
    }
    if (window && options.touchpadGestures)
        window->m_state->touchpadGestures = selectTouchpadGestures(window->m_state->window);
    return window;
}

NativeWindow::~NativeWindow()
{
    // Taking the window down would talk to a server that is gone; the process ends soon.
    if (displayLost())
        return;
    if (m_state->texture)
        SDL_DestroyTexture(m_state->texture);
    if (m_state->renderer)
        SDL_DestroyRenderer(m_state->renderer);
    if (m_state->gl)
        SDL_GL_DeleteContext(m_state->gl);
    if (m_state->window)
        SDL_DestroyWindow(m_state->window);
}

std::uint32_t NativeWindow::id() const { return SDL_GetWindowID(m_state->window); }

bool NativeWindow::receivesTouchpadGestures() const { return m_state->touchpadGestures; }

namespace {

// Once the display is gone the window keeps its state here but tells the server nothing.
bool reachable() { return displayAvailable(); }

} // namespace

void NativeWindow::setTitle(const std::string& title)
{
    if (reachable())
        SDL_SetWindowTitle(m_state->window, title.c_str());
}
void NativeWindow::setSize(int width, int height)
{
    if (reachable())
        SDL_SetWindowSize(m_state->window, width, height);
}
void NativeWindow::setPosition(int x, int y)
{
    if (reachable())
        SDL_SetWindowPosition(m_state->window, x, y);
}
void NativeWindow::setMinimumSize(int width, int height)
{
    if (reachable())
        SDL_SetWindowMinimumSize(m_state->window, width, height);
}
void NativeWindow::setResizable(bool resizable)
{
    if (reachable())
        SDL_SetWindowResizable(m_state->window, resizable ? SDL_TRUE : SDL_FALSE);
}
void NativeWindow::setFullscreen(bool fullscreen)
{
    if (reachable())
        SDL_SetWindowFullscreen(m_state->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}
void NativeWindow::show()
{
    if (reachable())
        SDL_ShowWindow(m_state->window);
}
void NativeWindow::hide()
{
    if (reachable())
        SDL_HideWindow(m_state->window);
}
void NativeWindow::raise()
{
    if (reachable())
        SDL_RaiseWindow(m_state->window);
}
// SDL answers these from what it keeps, without asking the server.
void NativeWindow::size(int& width, int& height) const { SDL_GetWindowSize(m_state->window, &width, &height); }
void NativeWindow::position(int& x, int& y) const { SDL_GetWindowPosition(m_state->window, &x, &y); }

void NativeWindow::drawableSize(int& width, int& height) const
{
    if (m_state->gl) {
        SDL_GL_GetDrawableSize(m_state->window, &width, &height);
        return;
    }
    if (m_state->renderer && SDL_GetRendererOutputSize(m_state->renderer, &width, &height) == 0)
        return;
    SDL_GetWindowSizeInPixels(m_state->window, &width, &height);
}

double NativeWindow::scale() const
{
    int w = 0, h = 0, pw = 0, ph = 0;
    size(w, h);
    drawableSize(pw, ph);
    return w > 0 && pw > 0 ? double(pw) / double(w) : 1.0;
}

void NativeWindow::present(const std::uint8_t* pixels, int width, int height, int stride)
{
    if (!reachable())
        return;
    if (!m_state->renderer) {
        m_state->renderer = SDL_CreateRenderer(m_state->window, -1, 0);
        if (!m_state->renderer)
            return;
    }
    if (!m_state->texture || m_state->textureWidth != width || m_state->textureHeight != height) {
        if (m_state->texture)
            SDL_DestroyTexture(m_state->texture);
        m_state->texture = SDL_CreateTexture(m_state->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        m_state->textureWidth = width;
        m_state->textureHeight = height;
        if (!m_state->texture)
            return;
    }
    SDL_UpdateTexture(m_state->texture, nullptr, pixels, stride);
    SDL_RenderClear(m_state->renderer);
    SDL_RenderCopy(m_state->renderer, m_state->texture, nullptr, nullptr);
    SDL_RenderPresent(m_state->renderer);
}

bool NativeWindow::makeContextCurrent()
{
    return reachable() && m_state->gl && SDL_GL_MakeCurrent(m_state->window, m_state->gl) == 0;
}

void NativeWindow::swapBuffers()
{
    if (reachable() && m_state->gl)
        SDL_GL_SwapWindow(m_state->window);
}

} // namespace platform::window
