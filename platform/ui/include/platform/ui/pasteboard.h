#pragma once

#include <platform/ui/observation.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

namespace PasteboardType {
inline constexpr const char* String = "public.utf8-plain-text";
inline constexpr const char* FileURL = "public.file-url";
inline constexpr const char* URL = "public.url";
inline constexpr const char* Filenames = "NSFilenamesPboardType";
} // namespace PasteboardType

// One item on a pasteboard: strings by type.
struct PasteboardItem {
    std::map<std::string, std::string> strings;
    std::optional<std::string> stringForType(const std::string& type) const;
    bool operator==(const PasteboardItem&) const = default;
};

// A pasteboard. The general one hands its string type to the system clipboard when the SDL
// backend runs and keeps everything in memory otherwise; dragging pasteboards live in memory.
class Pasteboard final : public Object {
public:
    static std::shared_ptr<Pasteboard> general();
    static std::shared_ptr<Pasteboard> create(std::string name);

    const std::string& name() const { return m_name; }
    // Empties it; answers the new change count.
    long clearContents();
    long changeCount() const { return m_changeCount; }
    bool setString(const std::string& value, const std::string& type = PasteboardType::String);
    std::optional<std::string> stringForType(const std::string& type = PasteboardType::String) const;
    std::vector<std::string> types() const;
    bool writeItems(std::vector<PasteboardItem> items);
    const std::vector<PasteboardItem>& items() const { return m_items; }
    // A list of file paths, as the platform keeps it under "NSFilenamesPboardType" and as
    // one file-URL item each.
    void setFilePaths(const std::vector<std::string>& paths);
    std::optional<std::vector<std::string>> propertyListForType(const std::string& type) const;

    explicit Pasteboard(std::string name);

private:
    std::string m_name;
    long m_changeCount = 0;
    std::vector<PasteboardItem> m_items;
    std::map<std::string, std::vector<std::string>> m_lists;
};

// "file:///a%20b" for "/a b", and back (none when the text is not a file URL).
std::string fileURLFromPath(const std::string& path);
std::optional<std::string> pathFromFileURL(const std::string& url);

} // namespace platform::ui
