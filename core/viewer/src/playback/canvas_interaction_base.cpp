/*
 * Translates mouse, wheel, keyboard, touch and gesture events into calls on the navigation system
 * and reports them as user activity. Drag, pinch and rotation each wait for a minimum movement
 * before they open a navigation gesture, and flags record which of them is running. Clicks look up
 * the object under the point and open its link, handle a video or fly to it. Update has to be
 * called regularly, since it ends wheel gestures, repeats held step keys and refreshes the mouse
 * cursor.
 */
#include <kevra/viewer/playback/canvas_interaction_base.h>

#include <kevra/engine/event.h>
#include <kevra/engine/host_interface.h>
#include <kevra/engine/linux_host.h>
#include <kevra/engine/render_window.h>
#include <kevra/engine/services.h>
#include <kevra/viewer/camera/canvas_camera.h>
#include <kevra/viewer/playback/navigation_system.h>
#include <kevra/viewer/scene/z_objects.h>
#include <kevra/viewer/view/swf_view.h>
#include <kevra/viewer/view/text_view.h>
#include <kevra/viewer/viewer_config.h>

#include <glm/mat2x2.hpp>
#include <glm/matrix.hpp>

#include <cctype>
#include <cmath>

namespace kevra::viewer {

namespace {

constexpr double kWheelZoomFactor = 1.05;
constexpr float kRadiansToDegrees = 57.29578f;

enum class StepKey { None, Backward, Forward };

StepKey StepKeyOf(int64_t key)
{
    switch (key) {
    case platform::kKeyPageUp:
    case platform::kKeyArrowLeft:
        return StepKey::Backward;
    case platform::kKeyPageDown:
    case platform::kKeyArrowRight:
        return StepKey::Forward;
    default:
        return StepKey::None;
    }
}

// Brings the angle into [0, 360): -30 becomes 330 and 360 becomes 0.
float NormalizeDegrees(float degrees)
{
    float a = std::fmod(degrees, 360.0f);
    if (a < 0)
        a += 360.0f;
    return a >= 360.0f ? 0.0f : a;
}

// The cast matters because isalnum is undefined for negative char values, which bytes of non-ASCII
// text can be.
bool IsSchemeCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// "host:8080/…" names a port, not a scheme.
bool IsPortAfterColon(const std::string& text, std::size_t colon)
{
    std::size_t i = colon + 1;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    // The digits must run up to the end or to a path, query or fragment, so "host:80a" is not
    // taken for a port.
    return digits > 0 && (i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#');
}

} // namespace

// Returns the link in a form the host can open, or an empty string when it must not be opened.
// Surrounding whitespace is dropped and text without a scheme gets https, so "host:8080/a" gains
// the prefix while "ftp:x" is refused.
std::string MakeOpenableLink(const std::string& link)
{
    std::size_t begin = 0;
    std::size_t end = link.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(link[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(link[end - 1])))
        --end;
    std::string text = link.substr(begin, end - begin);
    if (text.empty())
        return "";

    std::size_t colon = text.find(':');
    bool hasScheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0]))
        && !IsPortAfterColon(text, colon);
    // A colon further along does not make a scheme: in "a/b:c" the slash ends the check, and the
    // text is treated as having none.
    for (std::size_t i = 0; hasScheme && i < colon; ++i)
        hasScheme = IsSchemeCharacter(text[i]);

    std::string url;
    if (hasScheme) {
        // Only this copy is lowercased, for the comparison; the URL keeps its original spelling.
        std::string scheme = text.substr(0, colon);
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "http" && scheme != "https")
            return "";
        url = text;
    } else if (text.rfind("//", 0) == 0) {
        url = "https:" + text;
    } else {
        url = "https://" + text;
    }
    // Links from all three branches pass this last check, including those that came with their own
    // scheme.
    return IsOpenableURL(url) ? url : "";
}

CanvasInteractionBase::CanvasInteractionBase(Scene& scene, CanvasCamera& camera, INavigationSystem& navigation,
    UserActivityTracker& tracker, platform::RenderWindow& window, const Config& config)
    : m_dragMinimumDistance(config.drag_minimum_distance)
    , m_pinchThreshold(config.pinch_minimum_distance + 1.0f)
    , m_rotateMinimumAngle(config.rotate_minimum_angle)
    , m_scrollEndDelay(config.scroll_end_delay)
    , m_scene(scene)
    , m_camera(camera)
    , m_navigation(navigation)
    , m_activityTracker(tracker)
    , m_flyOnSingleTap(config.fly_on_single_tap)
    , m_window(window)
{
}

// Backspace acts on every key-down event, while step keys go through the repeat logic, which
// ignores further key-downs while one is held.
bool CanvasInteractionBase::OnKeyDown(const KeyboardEvent& event)
{
    if (event.key == platform::kKeyBackspace) {
        UpKeyboard();
        return true;
    }
    StepKey step = StepKeyOf(event.key);
    if (step == StepKey::None)
        return false;
    OnStepRepeatBegin(step == StepKey::Forward);
    return true;
}

bool CanvasInteractionBase::OnKeyUp(const KeyboardEvent& event)
{
    StepKey step = StepKeyOf(event.key);
    if (step == StepKey::None)
        return false;
    OnStepRepeatEnd(step == StepKey::Forward);
    return true;
}

// Only arms a possible drag. Whether the press was a click is decided on release, once it is known
// that no drag came of it.
bool CanvasInteractionBase::OnMouseDown(const MouseEvent& event)
{
    m_pressPoint = { event.x, event.y };
    m_pressedOnCanvas = IsPointOnCanvas(event.x, event.y);
    return m_pressedOnCanvas;
}

bool CanvasInteractionBase::OnMouseUp(const MouseEvent& event)
{
    // A release that ends a drag is used up here, so dragging never also clicks on the object
    // under the pointer.
    if (m_dragging) {
        m_dragging = false;
        m_navigation.EndGesture();
        return true;
    }
    if (!(event.button & platform::kMouseButtonPrimary) || !IsPointOnCanvas(event.x, event.y))
        return false;
    // Higher click counts are consumed without any action.
    if (event.clicks == 2)
        OnDoubleClick(event.x, event.y);
    else if (event.clicks == 1)
        OnClick(event.x, event.y);
    return true;
}

// Just remembers the position; HandleMouseOver works out the cursor from it in the next Update.
bool CanvasInteractionBase::OnMouseMove(const MouseEvent& event)
{
    m_pointerPosition = { event.x, event.y };
    return false;
}

bool CanvasInteractionBase::OnMouseDrag(const MouseEvent& event)
{
    return OnDragMove(event.x, event.y);
}

bool CanvasInteractionBase::OnMouseWheel(const MouseEvent& event)
{
    if (event.wheel_y == 0 || !IsPointOnCanvas(event.x, event.y))
        return false;
    // One notch or several: a fling must not jump further than a single step.
    double factor = event.wheel_y > 0 ? kWheelZoomFactor : 1.0 / kWheelZoomFactor;
    // Dividing the size zooms in: one notch up takes a width of 1050 to 1000, and one notch down
    // takes it back.
    Zoom(ToWorld(event.x, event.y), m_camera.GetTargetSize() / factor);
    // The wheel has no end event, so the first notch opens a gesture and each notch restarts the
    // timer. With a delay of 0.2 and notches 0.1 apart, they all belong to one gesture, which
    // UpdateScroll closes.
    if (!m_scrolling) {
        m_scrolling = true;
        m_navigation.BeginGesture();
    }
    m_scrollTimer = m_scrollEndDelay;
    return true;
}

// One gesture spans all fingers: it begins with the first touch and ends when the last one lifts.
bool CanvasInteractionBase::OnTouchBegin(const TouchEvent&)
{
    if (m_touchCount == 0)
        m_navigation.BeginGesture();
    ++m_touchCount;
    return true;
}

bool CanvasInteractionBase::OnTouchMove(const TouchEvent&)
{
    return false;
}

bool CanvasInteractionBase::OnTouchEnd(const TouchEvent&)
{
    // An end without its begin (a touch that started before the canvas listened) must not
    // leave the count negative, or the next real touch would never begin a gesture.
    if (m_touchCount == 0)
        return true;
    if (--m_touchCount == 0)
        m_navigation.EndGesture();
    return true;
}

bool CanvasInteractionBase::OnGestureTap(const GestureEvent& event)
{
    int x = static_cast<int>(event.gesture_x);
    int y = static_cast<int>(event.gesture_y);
    if (!IsPointOnCanvas(x, y))
        return false;
    OnClick(x, y);
    return true;
}

bool CanvasInteractionBase::OnGestureDoubleTap(const GestureEvent& event)
{
    int x = static_cast<int>(event.gesture_x);
    int y = static_cast<int>(event.gesture_y);
    if (!IsPointOnCanvas(x, y))
        return false;
    OnDoubleClick(x, y);
    return true;
}

bool CanvasInteractionBase::OnGestureDrag(const GestureEvent& event, GestureState state)
{
    int x = static_cast<int>(event.gesture_x);
    int y = static_cast<int>(event.gesture_y);
    switch (state) {
    case GestureState::Began:
        return OnDragStart(x, y);
    case GestureState::Changed:
        return OnDragMove(x, y);
    case GestureState::Ended:
        return OnDragEnd();
    }
    return false;
}

bool CanvasInteractionBase::OnGesturePinch(const GestureEvent& event, GestureState state)
{
    int x = static_cast<int>(event.gesture_x);
    int y = static_cast<int>(event.gesture_y);
    switch (state) {
    case GestureState::Began:
        OnPinchStart(x, y);
        break;
    case GestureState::Changed:
        OnPinchChanged(x, y, event.scale);
        break;
    case GestureState::Ended:
        OnPinchEnd();
        break;
    }
    return true;
}

bool CanvasInteractionBase::OnGestureRotate(const GestureEvent& event, GestureState state)
{
    int x = static_cast<int>(event.gesture_x);
    int y = static_cast<int>(event.gesture_y);
    switch (state) {
    case GestureState::Began:
        // A new start while a rotation is still running closes the old gesture first, so that its
        // begin call gets a matching end.
        if (m_rotating) {
            m_rotating = false;
            m_navigation.EndGesture();
        }
        return OnRotationStart(x, y);
    case GestureState::Changed:
        return OnRotationChanged(x, y, event.rotation);
    case GestureState::Ended:
        return OnRotationEnd();
    }
    return false;
}

// dt must be in the same unit as the configured delays, because the timers subtract it directly.
void CanvasInteractionBase::Update(float dt)
{
    UpdateScroll(dt);
    UpdateStepRepeat(dt);
    HandleMouseOver();
}

void CanvasInteractionBase::UpdateScroll(float dt)
{
    if (!m_scrolling)
        return;
    m_scrollTimer -= dt;
    if (m_scrollTimer < 0) {
        m_scrolling = false;
        m_navigation.EndGesture();
    }
}

// Takes at most one step per call, however large dt is. The first wait is the longer or shorter
// delay set by OnStepRepeatBegin; from then on the interval applies.
void CanvasInteractionBase::UpdateStepRepeat(float dt)
{
    if (!m_stepRepeatActive)
        return;
    m_stepRepeatTimer -= dt;
    if (m_stepRepeatTimer < 0) {
        StepKeyboard(m_stepRepeatForward);
        m_stepRepeatTimer = m_stepRepeatInterval;
    }
}

// Does for gesture events what OnMouseDown does for the mouse; both feed OnDragMove.
bool CanvasInteractionBase::OnDragStart(int x, int y)
{
    m_pressPoint = { x, y };
    m_pressedOnCanvas = IsPointOnCanvas(x, y);
    return m_pressedOnCanvas;
}

// Shared by mouse and gesture drags. Without a press on the canvas nothing happens, and a press
// alone does not pan until the pointer has moved far enough.
bool CanvasInteractionBase::OnDragMove(int x, int y)
{
    if (!m_pressedOnCanvas)
        return false;
    if (!IsPointOnCanvas(x, y)) {
        // Off the canvas the pointer no longer carries it; the drag resumes from where it re-enters.
        if (m_dragging) {
            // Press point and camera position are moved together, so the offset starts again from
            // zero and the canvas does not jump on re-entry.
            m_pressPoint = { x, y };
            m_dragStartPosition = m_camera.GetCamera().GetPosition();
        }
        return true;
    }
    glm::vec2 delta(static_cast<float>(x - m_pressPoint.x), static_cast<float>(y - m_pressPoint.y));
    if (!m_dragging) {
        // Squares are compared to avoid a root. With a minimum distance of 5, a move of (3, 4)
        // gives 25 against 25 and is not yet a drag. A running pinch or rotation also keeps a drag
        // from starting.
        if (m_rotating || m_pinching
            || delta.x * delta.x + delta.y * delta.y <= m_dragMinimumDistance * m_dragMinimumDistance)
            return true;
        m_activityTracker.Report(kUserActivityPan);
        m_dragStartPosition = m_camera.GetCamera().GetPosition();
        m_dragging = true;
        m_navigation.BeginGesture();
    }
    // The camera moves against the pointer, so the content follows it. The offset is taken from
    // the press point each time, not from the last event, so rounding does not add up, and the
    // first pan also covers the distance spent on the threshold.
    Pan(m_dragStartPosition - m_camera.WindowVectorToWorld(delta));
    return true;
}

bool CanvasInteractionBase::OnDragEnd()
{
    if (!m_dragging)
        return false;
    m_dragging = false;
    m_navigation.EndGesture();
    return true;
}

bool CanvasInteractionBase::OnPinchStart(int x, int y)
{
    m_pinchOnCanvas = IsPointOnCanvas(x, y);
    m_pinchScale = 1.0f;
    if (m_pinchOnCanvas) {
        // Pinch takes over from dragging. With the press cleared, OnDragMove ignores further moves
        // until a new press lands on the canvas.
        m_dragging = false;
        m_pressedOnCanvas = false;
    }
    return m_pinchOnCanvas;
}

// Each event carries a scale relative to the one before. Until the pinch is recognised these are
// multiplied together, afterwards each one is applied to the target size as it comes.
bool CanvasInteractionBase::OnPinchChanged(int x, int y, float scale)
{
    if (!m_pinchOnCanvas)
        return false;
    if (!m_pinching) {
        m_pinchScale *= scale;
        // The threshold is a ratio, the configured distance plus 1. A distance of 0.1 gives 1.1,
        // so the pinch starts above 1.1 or below about 0.909. Three events of 1.04 make 1.125 and
        // cross it, two make 1.082 and do not.
        if (!(m_pinchScale > m_pinchThreshold || m_pinchScale < 1.0f / m_pinchThreshold))
            return true;
        m_pinching = true;
        m_dragging = false;
        m_pressedOnCanvas = false;
        m_navigation.BeginGesture();
    }
    // Spreading the fingers shrinks the visible size: a scale of 1.25 takes a width of 1000 to
    // 800. The point between the coordinates given serves as the zoom centre.
    Zoom(ToWorld(x, y), m_camera.GetTargetSize() / static_cast<double>(scale));
    return true;
}

bool CanvasInteractionBase::OnPinchEnd()
{
    if (!m_pinching)
        return false;
    m_pinching = false;
    m_navigation.EndGesture();
    return true;
}

bool CanvasInteractionBase::OnRotationStart(int x, int y)
{
    m_rotationOnCanvas = IsPointOnCanvas(x, y);
    // The rotation is always computed from this starting angle plus the running total, so a snap
    // to zero applied by the navigation does not swallow later small turns.
    m_rotationStart = m_camera.GetTargetRotation();
    m_rotationTotal = 0;
    return m_rotationOnCanvas;
}

bool CanvasInteractionBase::OnRotationChanged(int x, int y, float angle)
{
    if (!m_rotationOnCanvas)
        return false;
    // The event angle is in radians and the rest of the class works in degrees: 0.1 adds about
    // 5.73.
    m_rotationTotal += angle * kRadiansToDegrees;
    if (!m_rotating) {
        if (!(std::fabs(m_rotationTotal) > m_rotateMinimumAngle))
            return true;
        m_rotating = true;
        m_dragging = false;
        m_pressedOnCanvas = false;
        m_navigation.BeginGesture();
    }
    // The total includes the turn made before the threshold, so the canvas catches up at once when
    // the rotation starts. A start of 350 plus a turn of 20 gives 10.
    m_navigation.Rotate(ToWorld(x, y), NormalizeDegrees(m_rotationStart + m_rotationTotal));
    return true;
}

bool CanvasInteractionBase::OnRotationEnd()
{
    if (!m_rotating)
        return false;
    m_rotating = false;
    m_navigation.EndGesture();
    return true;
}

// An action of the object itself, such as a link, takes precedence over flying. The target can be
// null on empty canvas; it is then passed on to the navigation as it is.
void CanvasInteractionBase::OnClick(int x, int y)
{
    glm::dvec2 world = ToWorld(x, y);
    ZObject* target = GetFocusTargetForPoint(world);
    if (target && HandleClickOnObject(*target, world))
        return;
    if (m_flyOnSingleTap)
        FlyToObject(target);
}

// Goes straight to flying, so a double click does not open links through this path.
void CanvasInteractionBase::OnDoubleClick(int x, int y)
{
    FlyToObject(GetFocusTargetForPoint(ToWorld(x, y)));
}

void CanvasInteractionBase::FlyToPoint(int x, int y)
{
    OnDoubleClick(x, y);
}

void CanvasInteractionBase::FlyToObject(ZObject* object)
{
    m_navigation.FlyToObject(object);
    m_activityTracker.Report(kUserActivityClick);
}

// Called for every move of a drag, hence the throttled report; single actions such as steps and
// flights are reported each time.
void CanvasInteractionBase::Pan(const glm::dvec2& position)
{
    m_navigation.Pan(position);
    m_activityTracker.ReportThrottled(kUserActivityPan);
}

void CanvasInteractionBase::Zoom(const glm::dvec2& center, const glm::dvec2& size)
{
    m_navigation.Zoom(center, size);
    m_activityTracker.ReportThrottled(kUserActivityZoom);
}

void CanvasInteractionBase::StepKeyboard(bool forward)
{
    m_navigation.Step(forward);
    m_activityTracker.Report(forward ? kUserActivityStepForward : kUserActivityStepBackward);
}

void CanvasInteractionBase::UpKeyboard()
{
    m_navigation.Up();
    m_activityTracker.Report(kUserActivityUp);
}

// The guard drops key-downs that the system repeats while a key is held, so the pace comes from
// the timer alone. The first step happens at once, and a second step key pressed meanwhile is
// ignored.
void CanvasInteractionBase::OnStepRepeatBegin(bool forward)
{
    if (m_stepRepeatActive)
        return;
    StepKeyboard(forward);
    m_stepRepeatActive = true;
    m_stepRepeatForward = forward;
    m_stepRepeatTimer = m_stepRepeatDelay;
}

void CanvasInteractionBase::OnStepRepeatEnd(bool forward)
{
    // Releasing the key of the other direction must not stop the one that is still held.
    if (forward == m_stepRepeatForward)
        m_stepRepeatActive = false;
}

// The right and bottom edges are outside: with x 100 and width 200, 100 to 299 are on the canvas.
// Neighbouring areas thus never share a pixel.
bool CanvasInteractionBase::IsPointOnCanvas(int x, int y) const
{
    const render::IntRect& viewport = m_camera.GetViewport();
    return x >= viewport.x && x < viewport.x + viewport.width && y >= viewport.y && y < viewport.y + viewport.height;
}

void CanvasInteractionBase::Reset()
{
    m_dragging = false;
    m_pinching = false;
    m_rotating = false;
    m_stepRepeatActive = false;
}

// The casts rely on the object type matching the concrete class. Returning false lets OnClick go
// on to fly to the object.
bool CanvasInteractionBase::HandleClickOnObject(ZObject& object, const glm::dvec2& world)
{
    switch (object.GetObjectType()) {
    case ObjectType::SwfGraphics:
        return HandleClickOnSwf(static_cast<ZSwfGraphics&>(object), world);
    case ObjectType::Text:
        return HandleClickOnText(static_cast<ZText&>(object), world);
    case ObjectType::Video:
        return HandleClickOnVideo(static_cast<ZVideo&>(object));
    default:
        return false;
    }
}

bool CanvasInteractionBase::HandleClickOnText(ZText& text, const glm::dvec2& world)
{
    std::string link = GetLinkFromText(text, world);
    if (link.empty())
        return false;
    OpenLink(link);
    return true;
}

bool CanvasInteractionBase::HandleClickOnSwf(ZSwfGraphics& swf, const glm::dvec2& world)
{
    auto* view = dynamic_cast<SwfView*>(swf.GetView());
    if (!view)
        return false;
    std::string link = view->GetLinkAtPoint(world);
    if (link.empty())
        return false;
    OpenLink(link);
    return true;
}

// The first click brings the video into focus and a click on the focused video is passed on to
// play it. It counts as handled either way, so a video is flown to even when flying on single tap
// is off.
bool CanvasInteractionBase::HandleClickOnVideo(ZVideo& video)
{
    if (m_navigation.GetFocusObject() == &video)
        m_navigation.PlayVideoObject(video);
    else
        FlyToObject(&video);
    return true;
}

std::string CanvasInteractionBase::GetLinkFromText(const ZText& text, const glm::dvec2& world) const
{
    auto* view = dynamic_cast<const TextView*>(text.GetView());
    if (!view || !view->HasLink())
        return "";
    // Takes the point into text coordinates by subtracting the translation, which glm keeps in the
    // fourth column, and applying the inverse of the 2x2 part. With scale 2 and translation (10,
    // 0), the world point (14, 6) becomes (2, 3).
    glm::mat4 matrix = text.GetTransform().GetMatrix();
    glm::mat2 axis(matrix[0][0], matrix[0][1], matrix[1][0], matrix[1][1]);
    glm::vec2 offset = glm::vec2(world) - glm::vec2(matrix[3][0], matrix[3][1]);
    return view->GetLinkAtLocalPoint(glm::inverse(axis) * offset);
}

// Runs on each Update instead of on mouse moves, because the canvas can move under a resting
// pointer during a flight or zoom.
void CanvasInteractionBase::HandleMouseOver()
{
    bool action = IsPointOnCanvas(m_pointerPosition.x, m_pointerPosition.y)
        && HasActionOnPoint(ToWorld(m_pointerPosition.x, m_pointerPosition.y));
    platform::CursorType cursor = action ? platform::kCursorPointingHand : platform::kCursorArrow;
    // The window is only touched when the cursor really changes.
    if (m_window.GetCursorType() != cursor)
        m_window.SetCursorType(cursor);
}

glm::dvec2 CanvasInteractionBase::ToWorld(int x, int y) const
{
    return m_camera.WindowPointToWorld(glm::vec2(static_cast<float>(x), static_cast<float>(y)));
}

// Does nothing if the link cannot be opened or no host is registered. The click handlers still
// treat the click as used, so it does not turn into a flight.
void CanvasInteractionBase::OpenLink(const std::string& link) const
{
    // The host's URL handler is where the embedding confirms before anything opens.
    std::string url = MakeOpenableLink(link);
    if (url.empty())
        return;
    if (std::shared_ptr<HostInterface> host = Services().Get<HostInterface>())
        host->OpenURL(url);
}

// The constructor reads these values into its own members, so the config has to be filled before
// the object is built.
void FillCanvasInteractionBaseConfig(CanvasInteractionBase::Config& config, const ViewerConfig& viewerConfig)
{
    config.drag_minimum_distance = static_cast<float>(viewerConfig.drag_minimum_distance);
    config.rotate_minimum_angle = viewerConfig.rotate_minimum_angle;
    config.pinch_minimum_distance = viewerConfig.pinch_minimum_distance;
    config.scroll_end_delay = viewerConfig.scroll_end_delay;
    config.fly_on_single_tap = viewerConfig.fly_on_single_tap;
}

} // namespace kevra::viewer
