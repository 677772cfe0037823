/*
 * Gives a window a delegate that does nothing until a real one is set. The constructor and
 * SetDelegate both leave a non-null pointer, so window code can call its delegate unchecked, and
 * passing null brings the do-nothing delegate back.
 */
#include <kevra/engine/render_window.h>

namespace kevra::platform {

namespace {
class NullDelegate final : public RenderWindowDelegate {
public:
    void OnWindowCreated(RenderWindow*) override {}
    void OnWindowDestroyed(RenderWindow*) override {}
    void OnWindowResized(RenderWindow*, int, int) override {}
    void Draw(RenderWindow*) override {}
};

RenderWindowDelegate* DefaultDelegate()
{
    static NullDelegate delegate;
    return &delegate;
}
} // namespace

RenderWindow::RenderWindow()
    : m_delegate(DefaultDelegate())
{
}

void RenderWindow::SetDelegate(RenderWindowDelegate* delegate)
{
    m_delegate = delegate ? delegate : DefaultDelegate();
}

} // namespace kevra::platform
