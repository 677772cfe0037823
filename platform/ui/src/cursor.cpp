/*
 * Keeps the last cursor kind set in one process-wide atomic, so that the backend is called only
 * when the kind really changes.
 */
#include <platform/ui/backend.h>
#include <platform/ui/cursor.h>

#include <atomic>

namespace platform::ui {

namespace {
std::atomic<Cursor::Kind>& shownCursor()
{
    static std::atomic<Cursor::Kind> kind { Cursor::Kind::Arrow };
    return kind;
}
} // namespace

Cursor Cursor::current()
{
    return Cursor(shownCursor().load());
}

void Cursor::set() const
{
    if (shownCursor().exchange(m_kind) != m_kind)
        backend().setCursor(m_kind);
}

} // namespace platform::ui
