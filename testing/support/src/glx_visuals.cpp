/*
 * Finds the smallest multisample count, no lower than the one asked for, among an X display's
 * double-buffered RGBA window configurations.
 */
#include <testing/support/glx_visuals.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace testing::support {

// Gives 0 when the display cannot be opened or nothing fits.
int glxWindowSamples(const std::string& display, int samples)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return 0;
    const int attributes[] = { GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
        GLX_DOUBLEBUFFER, True, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, samples, None };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(connection, DefaultScreen(connection), attributes, &count);
    int fewest = 0;
    for (int i = 0; i < count; ++i) {
        int value = 0;
        // Zero marks nothing found yet: asked for 4, values of 16, 4 and 8 take `fewest` to 16, 4
        // and 4.
        if (glXGetFBConfigAttrib(connection, configs[i], GLX_SAMPLES, &value) == Success && value >= samples)
            fewest = fewest == 0 ? value : std::min(fewest, value);
    }
    if (configs)
        XFree(configs);
    XCloseDisplay(connection);
    return fewest;
}

} // namespace testing::support
