#pragma once

#include <platform/ui/geometry.h>

namespace platform::ui {

// A pointer shape; the SDL backend shows the matching system cursor.
class Cursor final {
public:
    enum class Kind { Arrow, PointingHand, IBeam, Crosshair, ResizeLeftRight, ResizeUpDown, OpenHand, ClosedHand, OperationNotAllowed, Wait };

    static Cursor arrow() { return Cursor(Kind::Arrow); }
    static Cursor pointingHand() { return Cursor(Kind::PointingHand); }
    static Cursor IBeam() { return Cursor(Kind::IBeam); }
    static Cursor crosshair() { return Cursor(Kind::Crosshair); }
    static Cursor resizeLeftRight() { return Cursor(Kind::ResizeLeftRight); }
    static Cursor resizeUpDown() { return Cursor(Kind::ResizeUpDown); }
    static Cursor openHand() { return Cursor(Kind::OpenHand); }
    static Cursor closedHand() { return Cursor(Kind::ClosedHand); }
    static Cursor operationNotAllowed() { return Cursor(Kind::OperationNotAllowed); }

    // The cursor shown now, and the call that shows another.
    static Cursor current();
    void set() const;

    Kind kind() const { return m_kind; }
    bool operator==(const Cursor&) const = default;

private:
    explicit Cursor(Kind kind) : m_kind(kind) {}
    Kind m_kind;
};

} // namespace platform::ui
