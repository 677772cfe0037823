/*
 * Holds copied or dragged data as a list of items, each mapping types to strings, plus separate
 * string lists by type. Plain text on the general pasteboard also goes to and comes from the
 * backend's system clipboard when there is one, while other pasteboards stay inside the process.
 * Each write raises the change count, so a reader can notice new contents by comparing counts. Two
 * helpers convert between paths and file URLs.
 */
#include <platform/ui/backend.h>
#include <platform/ui/dragging.h>
#include <platform/ui/pasteboard.h>

#include <algorithm>
#include <cstdio>

namespace platform::ui {

std::optional<std::string> PasteboardItem::stringForType(const std::string& type) const
{
    auto it = strings.find(type);
    if (it == strings.end())
        return std::nullopt;
    return it->second;
}

Pasteboard::Pasteboard(std::string name) : m_name(std::move(name)) {}

std::shared_ptr<Pasteboard> Pasteboard::general()
{
    // One instance serves the whole process. setString and stringForType compare against its
    // address to decide whether the system clipboard takes part, so a pasteboard created with the
    // same name does not reach it.
    static auto pasteboard = std::make_shared<Pasteboard>("Apple CFPasteboard general");
    return pasteboard;
}

std::shared_ptr<Pasteboard> Pasteboard::create(std::string name)
{
    return std::make_shared<Pasteboard>(std::move(name));
}

long Pasteboard::clearContents()
{
    m_items.clear();
    m_lists.clear();
    return ++m_changeCount;
}

bool Pasteboard::setString(const std::string& value, const std::string& type)
{
    // The string goes into the first item, so several calls with different types describe one
    // item. A repeated type overwrites the earlier value.
    if (m_items.empty())
        m_items.emplace_back();
    m_items.front().strings[type] = value;
    ++m_changeCount;
    if (this == general().get() && type == PasteboardType::String && backend().hasSystemClipboard())
        backend().setClipboardText(value);
    return true;
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const
{
    // The system clipboard is asked first because another program may have changed it since the
    // last write here. The local items answer when it has no text.
    if (this == general().get() && type == PasteboardType::String && backend().hasSystemClipboard()) {
        auto text = backend().clipboardText();
        if (text)
            return text;
    }
    if (m_items.empty())
        return std::nullopt;
    return m_items.front().stringForType(type);
}

std::vector<std::string> Pasteboard::types() const
{
    std::vector<std::string> result;
    // Types keep the order in which they are first met, items before lists, and a type shared by
    // several items is listed once.
    for (auto& item : m_items)
        for (auto& [type, value] : item.strings)
            if (std::find(result.begin(), result.end(), type) == result.end())
                result.push_back(type);
    for (auto& [type, list] : m_lists)
        if (std::find(result.begin(), result.end(), type) == result.end())
            result.push_back(type);
    return result;
}

bool Pasteboard::writeItems(std::vector<PasteboardItem> items)
{
    m_items.insert(m_items.end(), items.begin(), items.end());
    ++m_changeCount;
    return true;
}

void Pasteboard::setFilePaths(const std::vector<std::string>& paths)
{
    // The paths are stored in two forms: one list for propertyListForType, and one item with a
    // file URL per path.
    m_lists[PasteboardType::Filenames] = paths;
    for (auto& path : paths) {
        PasteboardItem item;
        item.strings[PasteboardType::FileURL] = fileURLFromPath(path);
        m_items.push_back(item);
    }
    ++m_changeCount;
}

std::optional<std::vector<std::string>> Pasteboard::propertyListForType(const std::string& type) const
{
    auto it = m_lists.find(type);
    if (it == m_lists.end())
        return std::nullopt;
    return it->second;
}

std::string fileURLFromPath(const std::string& path)
{
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::optional<std::string> pathFromFileURL(const std::string& url)
{
    const std::string prefix = "file://";
    if (url.rfind(prefix, 0) != 0)
        return std::nullopt;
    std::string rest = url.substr(prefix.size());
    // Nine is the length of "localhost", so the slash after it stays as the start of the path. Any
    // other host leaves text without a leading slash and is rejected below.
    if (rest.rfind("localhost/", 0) == 0)
        rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape is decoded only when two hex digits follow, so std::stoi cannot throw here. A
        // stray percent sign, as in "/50%", is copied unchanged.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

DraggingInfo::DraggingInfo(std::shared_ptr<Pasteboard> pasteboard, Point location, unsigned mask, std::shared_ptr<Window> window)
    : m_pasteboard(std::move(pasteboard))
    , m_location(location)
    , m_mask(mask)
    , m_window(window)
{
}

} // namespace platform::ui
