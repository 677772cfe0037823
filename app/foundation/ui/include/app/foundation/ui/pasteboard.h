#pragma once

#include <platform/ui/pasteboard.h>

#include <memory>
#include <string>

// How view models copy text, so tests can hand them a pasteboard of their own.
class QVPasteboardProtocol {
public:
    virtual ~QVPasteboardProtocol() = default;
    virtual bool performCopyStringToClipboard(const std::string& string) = 0;
};

// Empties the pasteboard and leaves the string as its only, plain-string, content.
bool performCopyStringToClipboard(platform::ui::Pasteboard& pasteboard, const std::string& string);

// The platform's pasteboard behind the interface; the container hands out the general one.
class QVPasteboard final : public QVPasteboardProtocol {
public:
    explicit QVPasteboard(std::shared_ptr<platform::ui::Pasteboard> pasteboard = platform::ui::Pasteboard::general());
    bool performCopyStringToClipboard(const std::string& string) override;
    const std::shared_ptr<platform::ui::Pasteboard>& pasteboard() const { return m_pasteboard; }

private:
    std::shared_ptr<platform::ui::Pasteboard> m_pasteboard;
};
