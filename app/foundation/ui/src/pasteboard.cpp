/*
 * Replaces a pasteboard's contents with one string; the class forwards to the free function, and
 * needs the leading :: because its own method hides that name.
 */
#include <app/foundation/ui/pasteboard.h>

bool performCopyStringToClipboard(platform::ui::Pasteboard& pasteboard, const std::string& string)
{
    pasteboard.clearContents();
    return pasteboard.setString(string, platform::ui::PasteboardType::String);
}

QVPasteboard::QVPasteboard(std::shared_ptr<platform::ui::Pasteboard> pasteboard) : m_pasteboard(std::move(pasteboard)) {}

bool QVPasteboard::performCopyStringToClipboard(const std::string& string)
{
    return ::performCopyStringToClipboard(*m_pasteboard, string);
}
