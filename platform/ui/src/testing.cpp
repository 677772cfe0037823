/*
 * Drives the user interface from tests by building mouse, scroll and key events, sending them
 * through the shared Application and draining the main queue, so that queued reactions have run
 * when a call returns. Alerts, file panels and menus take their answers from queues, so a test has
 * to queue an answer before it triggers the dialog or menu. The queues live in function-local
 * statics and last from one test to the next until resetUI() clears them. Further helpers find
 * views, move a virtual clock forward and compare images pixel by pixel.
 */
#include <platform/ui/testing.h>

#include <platform/ui/alert.h>
#include <platform/ui/application.h>
#include <platform/ui/backend.h>
#include <platform/ui/button.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/image.h>
#include <platform/ui/menu.h>
#include <platform/ui/notification_center.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <platform/dispatch/queue.h>

#include <cmath>
#include <deque>
#include <variant>

namespace platform::ui::testing {

namespace {

// Reads the dispatch clock instead of the system time, so event timestamps follow whichever clock
// is current.
double now()
{
    return platform::dispatch::toSeconds(platform::dispatch::Clock::current()->now().time_since_epoch());
}

// A number is matched against a button's tag, a string against its title.
struct AlertAnswer {
    std::variant<long, std::string> button;
};

struct PanelAnswer {
    bool ok;
    std::vector<std::filesystem::path> paths;
};

struct Answers {
    std::deque<AlertAnswer> alerts;
    std::deque<PanelAnswer> panels;
    std::shared_ptr<Object> observer;
};

Answers& answers()
{
    static Answers a;
    return a;
}

// Runs for each window the modal observer reports and gives it the oldest queued answer. If no
// button matches, nothing is clicked and the answer is still used up.
void answerWindow(const std::shared_ptr<Window>& window)
{
    auto& a = answers();
    if (a.alerts.empty() || !window)
        return;
    auto answer = a.alerts.front();
    // Taken off now and not in the block below, so a second window opened before the queue runs
    // gets the next answer and not this one again.
    a.alerts.pop_front();
    // The queued block must not keep a window alive that closes before it runs.
    std::weak_ptr<Window> weak = window;
    // After the window is up, as a person would answer it.
    platform::dispatch::mainQueue()->async([weak, answer] {
        auto w = weak.lock();
        if (!w || !w->contentView())
            return;
        std::shared_ptr<Button> target;
        forEachView(w->contentView(), [&](const std::shared_ptr<View>& v) {
            auto b = std::dynamic_pointer_cast<Button>(v);
            // The walk goes on after a match, so this check keeps the first matching button.
            if (!b || target)
                return;
            if (auto code = std::get_if<long>(&answer.button); code && b->tag() == *code)
                target = b;
            if (auto title = std::get_if<std::string>(&answer.button); title && b->title() == *title)
                target = b;
        });
        if (target)
            click(*target);
    });
}

void ensureObserver()
{
    auto& a = answers();
    // Registers once and keeps the returned object; resetUI() drops it, and the next queued alert
    // answer registers again.
    if (!a.observer)
        a.observer = Application::shared()->addModalObserver(answerWindow);
}

class QueuePresenter final : public PanelPresenter {
public:
    long runModal(SavePanel& panel) override { return answer(panel); }
    void beginSheet(const std::shared_ptr<SavePanel>& panel, const std::shared_ptr<Window>&, std::function<void(long)> completion) override
    {
        long response = answer(*panel);
        // The answer is settled at once but delivered through the main queue, so beginSheet()
        // returns before the completion runs.
        platform::dispatch::mainQueue()->async([completion, response] {
            if (completion)
                completion(response);
        });
    }

private:
    long answer(SavePanel& panel)
    {
        auto& a = answers();
        // With no answer queued the panel counts as cancelled, with no paths, so a modal call
        // returns instead of waiting.
        if (a.panels.empty()) {
            panel.setChosenURLs({});
            return ModalResponse::Cancel;
        }
        auto next = a.panels.front();
        a.panels.pop_front();
        panel.setChosenURLs(next.ok ? next.paths : std::vector<std::filesystem::path> {});
        return next.ok ? ModalResponse::OK : ModalResponse::Cancel;
    }
};

std::shared_ptr<Window> windowOf(const View& view)
{
    auto w = view.window();
    return w;
}

// Without a point the centre of the view is used. The result is in window coordinates, which the
// events expect.
Point windowPoint(const View& view, std::optional<Point> point)
{
    Point p = point.value_or(view.bounds().centre());
    return view.convertPointToView(p, nullptr);
}

void send(const Event& event)
{
    Application::shared()->sendEvent(event);
    // Work the event put on the main queue finishes before the caller goes on. The block queued by
    // answerWindow() clicks through here as well, so this drain can start from inside a main queue
    // block.
    platform::dispatch::mainQueue()->drain();
}

} // namespace

namespace {

// titles holds the choices still to be made, shown the titles of each menu presented so far.
struct MenuAnswers {
    std::deque<std::string> titles;
    std::vector<std::vector<std::string>> shown;
};

MenuAnswers& menuAnswers()
{
    static MenuAnswers state;
    return state;
}

// Searches depth first, so a match inside an earlier submenu wins over a later item on the upper
// level. An item that has a submenu never matches itself; only its contents are searched.
std::shared_ptr<MenuItem> findItem(Menu& menu, const std::string& title)
{
    for (auto& item : menu.items()) {
        if (item->title() == title && !item->hasSubmenu())
            return item;
        if (auto submenu = item->submenu())
            if (auto found = findItem(*submenu, title))
                return found;
    }
    return nullptr;
}

class AnsweringMenuPresenter final : public MenuPresenter {
public:
    std::shared_ptr<MenuItem> present(Menu& menu, Point, View*) override
    {
        auto& state = menuAnswers();
        std::vector<std::string> titles;
        for (auto& item : menu.items())
            titles.push_back(item->isSeparatorItem() ? "-" : item->title());
        // Recorded before the check for an answer, so shownMenus() also lists menus in which
        // nothing was chosen. Only the top level is recorded, with separators as "-".
        state.shown.push_back(titles);
        if (state.titles.empty())
            return nullptr;
        std::string title = state.titles.front();
        // The title is used up even if findItem() finds nothing and the menu closes without a
        // choice.
        state.titles.pop_front();
        return findItem(menu, title);
    }
};

} // namespace

// Takes effect only while AnsweringMenuPresenter is installed, which resetUI() does; unlike the
// panel helpers, this doesn't install its presenter.
void chooseNextMenuItem(const std::string& title) { menuAnswers().titles.push_back(title); }
// Refers to the live list: it grows with each menu shown, and resetUI() empties it.
const std::vector<std::vector<std::string>>& shownMenus() { return menuAnswers().shown; }

// Call before a test: it discards leftover answers and recorded menus, resets the application and
// installs the headless backend and both presenters.
void resetUI()
{
    menuAnswers() = {};
    MenuPresenter::setCurrent(std::make_shared<AnsweringMenuPresenter>());
    Application::shared()->resetForTesting();
    answers().alerts.clear();
    answers().panels.clear();
    answers().observer.reset();
    useHeadlessBackend();
    PanelPresenter::setCurrent(std::make_shared<QueuePresenter>());
    Cursor::arrow().set();
}

std::shared_ptr<View> findByIdentifier(const std::shared_ptr<View>& root, const std::string& identifier)
{
    std::shared_ptr<View> found;
    forEachView(root, [&](const std::shared_ptr<View>& v) {
        // Either kind of identifier will do. The first view in walking order wins, and later
        // duplicates are ignored.
        if (!found && (v->identifier() == identifier || v->accessibilityIdentifier() == identifier))
            found = v;
    });
    return found;
}

std::shared_ptr<View> findByIdentifier(const std::shared_ptr<Window>& window, const std::string& identifier)
{
    return window ? findByIdentifier(window->contentView(), identifier) : nullptr;
}

std::shared_ptr<View> findByLabel(const std::shared_ptr<View>& root, const std::string& label)
{
    std::shared_ptr<View> found;
    forEachView(root, [&](const std::shared_ptr<View>& v) {
        if (!found && v->accessibilityLabel() == label)
            found = v;
    });
    return found;
}

void moveMouse(const std::shared_ptr<Window>& window, Point location)
{
    if (!window)
        return;
    // The backend's position is in screen coordinates and is set before the event goes out, so
    // code that asks the backend while handling the move sees the same place.
    backend().setMouseLocation(window->convertPointToScreen(location));
    send(Event::mouseEvent(EventType::MouseMoved, location, backend().modifierFlags(), now(), window, 0));
}

void moveMouseTo(const View& view, std::optional<Point> point)
{
    moveMouse(windowOf(view), windowPoint(view, point));
}

void mouseDown(const View& view, std::optional<Point> point, std::uint64_t modifiers)
{
    auto window = windowOf(view);
    Point p = windowPoint(view, point);
    // The pointer moves there first, as with a real mouse. That move carries the backend's
    // modifiers, not the ones passed in here.
    moveMouse(window, p);
    send(Event::mouseEvent(EventType::LeftMouseDown, p, modifiers, now(), window, 1));
}

// Sets the pointer position itself and sends no separate move. The point is in the view's
// coordinates and has no default.
void mouseDragged(const View& view, Point point)
{
    auto window = windowOf(view);
    Point p = view.convertPointToView(point, nullptr);
    backend().setMouseLocation(window ? window->convertPointToScreen(p) : p);
    send(Event::mouseEvent(EventType::LeftMouseDragged, p, 0, now(), window, 1));
}

// Doesn't move the pointer, so after a drag pass the end point here; otherwise the release lands
// at the view's centre.
void mouseUp(const View& view, std::optional<Point> point, std::uint64_t modifiers)
{
    auto window = windowOf(view);
    send(Event::mouseEvent(EventType::LeftMouseUp, windowPoint(view, point), modifiers, now(), window, 1));
}

void click(const View& view, std::optional<Point> point, std::uint64_t modifiers)
{
    mouseDown(view, point, modifiers);
    // The view has to outlive its own press, since handlers and queued work have run by now. Its
    // window and position are read again, so the release follows a view that the press has moved.
    mouseUp(view, point, modifiers);
}

// Press and release use the same fixed window point, even if the views beneath change in between.
void clickAtWindowPoint(const std::shared_ptr<Window>& window, Point p, std::uint64_t modifiers)
{
    moveMouse(window, p);
    send(Event::mouseEvent(EventType::LeftMouseDown, p, modifiers, now(), window, 1));
    send(Event::mouseEvent(EventType::LeftMouseUp, p, modifiers, now(), window, 1));
}

void doubleClick(const View& view, std::optional<Point> point)
{
    click(view, point);
    click(view, point);
}

// A menu opened by the press is presented before this returns, so queue its title beforehand.
void rightClick(const View& view, std::optional<Point> point)
{
    auto window = windowOf(view);
    Point p = windowPoint(view, point);
    moveMouse(window, p);
    send(Event::mouseEvent(EventType::RightMouseDown, p, 0, now(), window, 1));
    send(Event::mouseEvent(EventType::RightMouseUp, p, 0, now(), window, 1));
}

// Scrolls at the centre of the view without moving the pointer there first.
void scroll(const View& view, double dx, double dy)
{
    auto window = windowOf(view);
    send(Event::scrollEvent(windowPoint(view, std::nullopt), 0, now(), window, dx, dy, true));
}

namespace {
// Gives 0 for anything not listed, such as digits, punctuation and characters of more than one
// byte. Upper and lower case of a letter share one code.
int keyCodeFor(const std::string& c)
{
    if (c == KeyCharacters::Return)
        return KeyCode::Return;
    if (c == KeyCharacters::Escape)
        return KeyCode::Escape;
    if (c == KeyCharacters::Tab)
        return KeyCode::Tab;
    if (c == KeyCharacters::Backspace)
        return KeyCode::Delete;
    if (c == KeyCharacters::ForwardDelete)
        return KeyCode::ForwardDelete;
    if (c == KeyCharacters::LeftArrow)
        return KeyCode::LeftArrow;
    if (c == KeyCharacters::RightArrow)
        return KeyCode::RightArrow;
    if (c == KeyCharacters::UpArrow)
        return KeyCode::UpArrow;
    if (c == KeyCharacters::DownArrow)
        return KeyCode::DownArrow;
    if (c == KeyCharacters::Home)
        return KeyCode::Home;
    if (c == KeyCharacters::End)
        return KeyCode::End;
    if (c == " ")
        return KeyCode::Space;
    static const int letters[26] = { KeyCode::A, KeyCode::B, KeyCode::C, KeyCode::D, KeyCode::E, KeyCode::F, KeyCode::G, KeyCode::H, KeyCode::I,
        KeyCode::J, KeyCode::K, KeyCode::L, KeyCode::M, KeyCode::N, KeyCode::O, KeyCode::P, KeyCode::Q, KeyCode::R, KeyCode::S, KeyCode::T,
        KeyCode::U, KeyCode::V, KeyCode::W, KeyCode::X, KeyCode::Y, KeyCode::Z };
    // The casts matter because the ctype functions are undefined for negative char values. "C" and
    // "c" both give index 2.
    if (c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])))
        return letters[std::tolower(static_cast<unsigned char>(c[0])) - 'a'];
    return 0;
}
} // namespace

// The key window is looked up once, so the key up goes to the same window even if the key down
// made another one key. The string is sent unchanged whatever the modifiers: "a" with Shift still
// arrives as "a".
void pressKey(const std::string& characters, std::uint64_t modifiers)
{
    auto window = Application::shared()->keyWindow();
    int code = keyCodeFor(characters);
    send(Event::keyEvent(EventType::KeyDown, modifiers, now(), window, characters, characters, false, code));
    send(Event::keyEvent(EventType::KeyUp, modifiers, now(), window, characters, characters, false, code));
}

// The reverse of pressKey(), for keys known by their code. F10 and the context menu key belong
// here, as keyCodeFor() has no entry for them. Codes without a case are sent with empty
// characters.
void pressKeyCode(int keyCode, std::uint64_t modifiers)
{
    auto window = Application::shared()->keyWindow();
    std::string chars;
    switch (keyCode) {
    case KeyCode::Return: chars = KeyCharacters::Return; break;
    case KeyCode::Escape: chars = KeyCharacters::Escape; break;
    case KeyCode::Tab: chars = KeyCharacters::Tab; break;
    case KeyCode::Delete: chars = KeyCharacters::Backspace; break;
    case KeyCode::LeftArrow: chars = KeyCharacters::LeftArrow; break;
    case KeyCode::RightArrow: chars = KeyCharacters::RightArrow; break;
    case KeyCode::UpArrow: chars = KeyCharacters::UpArrow; break;
    case KeyCode::DownArrow: chars = KeyCharacters::DownArrow; break;
    case KeyCode::ForwardDelete: chars = KeyCharacters::ForwardDelete; break;
    case KeyCode::Home: chars = KeyCharacters::Home; break;
    case KeyCode::End: chars = KeyCharacters::End; break;
    case KeyCode::F10: chars = KeyCharacters::F10; break;
    case KeyCode::ContextMenu: chars = KeyCharacters::Menu; break;
    default: break;
    }
    send(Event::keyEvent(EventType::KeyDown, modifiers, now(), window, chars, chars, false, keyCode));
    send(Event::keyEvent(EventType::KeyUp, modifiers, now(), window, chars, chars, false, keyCode));
}

void typeText(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        // Steps by whole characters, so one that takes several bytes becomes a single key press
        // and isn't split.
        std::size_t next = nextCharacterBoundary(text, i);
        pressKey(text.substr(i, next - i));
        i = next;
    }
}

void answerNextAlert(long returnCode)
{
    // The observer has to be in place before the alert opens, otherwise the alert would not be
    // noticed.
    ensureObserver();
    answers().alerts.push_back({ returnCode });
}

void answerNextAlertWithButton(const std::string& title)
{
    ensureObserver();
    answers().alerts.push_back({ title });
}

void answerNextPanel(std::vector<std::filesystem::path> paths)
{
    // Installs the presenter so that this works without resetUI(). Replacing an earlier one loses
    // nothing, because the queued answers are kept in answers().
    PanelPresenter::setCurrent(std::make_shared<QueuePresenter>());
    answers().panels.push_back({ true, std::move(paths) });
}

void cancelNextPanel()
{
    PanelPresenter::setCurrent(std::make_shared<QueuePresenter>());
    answers().panels.push_back({ false, {} });
}

// Anything above 0 at the end of a test means an expected alert or panel didn't appear. Queued
// menu titles are not counted.
std::size_t pendingAnswers() { return answers().alerts.size() + answers().panels.size(); }

void advanceTime(platform::dispatch::VirtualClock& clock, double seconds)
{
    auto target = clock.now() + platform::dispatch::seconds(seconds);
    auto queue = platform::dispatch::mainQueue();
    // Work already waiting may set timers, so it runs before the first one is fired.
    queue->drain();
    // Fires one timer at a time and drains in between, so timers set by a callback are also
    // considered. In an advance of 1 second, a callback at 0.3 that sets a timer for 0.4 later
    // still gets it fired, at 0.7.
    while (clock.fireNext(target))
        queue->drain();
    clock.advanceTo(target);
    queue->drain();
}

ImageDifference compareImages(const Image& actual, const Image& expected, int tolerance)
{
    ImageDifference d;
    // Images of different sizes are not compared, and the result comes back before sizesMatch is
    // set.
    if (actual.pixelWidth() != expected.pixelWidth() || actual.pixelHeight() != expected.pixelHeight())
        return d;
    d.sizesMatch = true;
    long differing = 0;
    int maxDelta = 0;
    for (int y = 0; y < actual.pixelHeight(); ++y)
        for (int x = 0; x < actual.pixelWidth(); ++x) {
            auto a = actual.pixelAt(x, y), e = expected.pixelAt(x, y);
            // Compare premultiplied, so invisible colour differences do not count.
            auto pm = [](std::uint8_t c, std::uint8_t alpha) { return int(c) * int(alpha) / 255; };
            // The largest difference among the three premultiplied colours and alpha. A value of
            // 200 at alpha 128 counts as 100, and at alpha 0 every colour counts as 0.
            int delta = std::max({ std::abs(pm(a.r, a.a) - pm(e.r, e.a)), std::abs(pm(a.g, a.a) - pm(e.g, e.a)),
                std::abs(pm(a.b, a.a) - pm(e.b, e.a)), std::abs(int(a.a) - int(e.a)) });
            maxDelta = std::max(maxDelta, delta);
            // A difference equal to the tolerance still passes. maxDelta is tracked regardless of
            // the tolerance.
            if (delta > tolerance)
                ++differing;
        }
    d.maxChannelDelta = maxDelta;
    // The lower limit of 1 avoids dividing by zero for an empty image, which gives 0. In a 10 by
    // 10 image, 5 differing pixels give 0.05.
    d.differingFraction = double(differing) / std::max(1, actual.pixelWidth() * actual.pixelHeight());
    return d;
}

} // namespace platform::ui::testing
