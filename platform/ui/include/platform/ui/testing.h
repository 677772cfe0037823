#pragma once

#include <platform/ui/event.h>
#include <platform/ui/geometry.h>

#include <platform/dispatch/clock.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Image;
class Menu;
class View;
class Window;
} // namespace platform::ui

// Helpers for tests and tools: find views, inject events through the application like the
// window backend does, answer alerts and panels, and move virtual time.
namespace platform::ui::testing {

// A fresh headless backend and application state.
void resetUI();
// Forgets the shared document controller, so that the next one made is shared, as in a fresh
// process.
void resetSharedDocumentController();

std::shared_ptr<View> findByIdentifier(const std::shared_ptr<View>& root, const std::string& identifier);
std::shared_ptr<View> findByIdentifier(const std::shared_ptr<Window>& window, const std::string& identifier);
template <typename T>
std::shared_ptr<T> find(const auto& root, const std::string& identifier)
{
    return std::dynamic_pointer_cast<T>(findByIdentifier(root, identifier));
}
// The first view whose accessibility label (a button's title) is `label`.
std::shared_ptr<View> findByLabel(const std::shared_ptr<View>& root, const std::string& label);

// Mouse input at a point in the view's coordinates (its centre by default). The pointer moves
// there first, so tracking areas see it arrive.
void moveMouse(const std::shared_ptr<Window>& window, Point locationInWindow);
void moveMouseTo(const View& view, std::optional<Point> point = std::nullopt);
void click(const View& view, std::optional<Point> point = std::nullopt, std::uint64_t modifiers = 0);
void doubleClick(const View& view, std::optional<Point> point = std::nullopt);
void rightClick(const View& view, std::optional<Point> point = std::nullopt);
void mouseDown(const View& view, std::optional<Point> point = std::nullopt, std::uint64_t modifiers = 0);
void mouseDragged(const View& view, Point point);
void mouseUp(const View& view, std::optional<Point> point = std::nullopt, std::uint64_t modifiers = 0);
void scroll(const View& view, double deltaX, double deltaY);
void clickAtWindowPoint(const std::shared_ptr<Window>& window, Point locationInWindow, std::uint64_t modifiers = 0);

// Keys to the key window: text one character per key press; a key by its characters
// ("\r", "\033", KeyCharacters::LeftArrow, "a") or code.
void typeText(const std::string& text);
void pressKey(const std::string& characters, std::uint64_t modifiers = 0);
void pressKeyCode(int keyCode, std::uint64_t modifiers = 0);

// Answers for what will be shown: the next alert (or any modal window or sheet with buttons)
// is answered by clicking the button with that return code (1000 first button …) or title.
void answerNextAlert(long returnCode);
void answerNextAlertWithButton(const std::string& title);
// The next open or save panel answers OK with these paths, or Cancel.
void answerNextPanel(std::vector<std::filesystem::path> paths);
void cancelNextPanel();
std::size_t pendingAnswers();
// The next menu shown (context, pop-up) chooses the item with this title, looked for in its
// submenus too; without an answer menus are dismissed. `shownMenus` lists, in order, the
// item titles of each menu shown since the last reset ("-" for separators).
void chooseNextMenuItem(const std::string& title);
const std::vector<std::vector<std::string>>& shownMenus();

// Moves the virtual clock on, running what comes due and the main queue after each step.
void advanceTime(platform::dispatch::VirtualClock& clock, double seconds);

// What a headless window's display passes presented: how many did, the rectangles of the
// kept image (in pixels, y down) the last one sent, and that image.
struct Presented {
    std::size_t count = 0;
    std::vector<Rect> lastRects;
    std::shared_ptr<const Image> image;
};
Presented presented(const Window& window);

// Pixel comparison for image tests: the share of pixels whose channels differ by more than
// `channelTolerance`, and an image that shows where.
struct ImageDifference {
    double differingFraction = 1.0;
    int maxChannelDelta = 255;
    bool sizesMatch = false;
};
ImageDifference compareImages(const Image& actual, const Image& expected, int channelTolerance = 24);

} // namespace platform::ui::testing
