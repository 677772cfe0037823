/*
 * Turns the backend's screen list into Screen objects, built afresh on each call, so two calls
 * give different objects for the same display.
 */
#include <platform/ui/backend.h>
#include <platform/ui/screen.h>

namespace platform::ui {

Screen::Screen(Rect frame, Rect visibleFrame, double scale) : m_frame(frame), m_visibleFrame(visibleFrame), m_scale(scale) {}

std::vector<std::shared_ptr<Screen>> Screen::screens()
{
    std::vector<std::shared_ptr<Screen>> result;
    for (auto& info : backend().screens())
        result.push_back(std::make_shared<Screen>(info.frame, info.visibleFrame, info.scale));
    return result;
}

std::shared_ptr<Screen> Screen::mainScreen()
{
    auto all = screens();
    // With no screens reported, callers still get a made-up 1440 by 900 one instead of null.
    return all.empty() ? std::make_shared<Screen>(Rect { 0, 0, 1440, 900 }, Rect { 0, 0, 1440, 875 }, 2.0) : all.front();
}

} // namespace platform::ui
