/*
 * Holds HTTP header fields as an ordered list of name and value pairs, and builds the request
 * bodies a transfer sends. Every lookup and removal scans the list through headerNamesEqual, so
 * names match whatever their case while keeping the spelling they were given. mimeType reads the
 * response's fields through the same lookup.
 */
#include <platform/net/http_types.h>

#include <algorithm>
#include <cctype>

namespace platform::net {

bool headerNamesEqual(const std::string& a, const std::string& b)
{
    // The sizes must be compared first: std::equal reads as many characters of b as a has. The
    // casts matter too, since std::tolower is undefined for a negative char.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

HeaderFields::HeaderFields(std::initializer_list<std::pair<std::string, std::string>> fields)
{
    // Going through set means that of two entries with the same name, the last one stays.
    for (auto& [name, value] : fields)
        set(name, value);
}

HeaderFields HeaderFields::fromFields(std::vector<std::pair<std::string, std::string>> fields)
{
    HeaderFields headers;
    // Taken as given: repeated names and their order survive, unlike in the initializer-list
    // constructor.
    headers.m_fields = std::move(fields);
    return headers;
}

void HeaderFields::set(const std::string& name, const std::string& value)
{
    remove(name);
    m_fields.emplace_back(name, value);
}

void HeaderFields::add(const std::string& name, const std::string& value)
{
    m_fields.emplace_back(name, value);
}

void HeaderFields::remove(const std::string& name)
{
    std::erase_if(m_fields, [&](auto& f) { return headerNamesEqual(f.first, name); });
}

std::optional<std::string> HeaderFields::value(const std::string& name) const
{
    for (auto& [n, v] : m_fields)
        if (headerNamesEqual(n, name))
            return v;
    return std::nullopt;
}

std::vector<std::string> HeaderFields::values(const std::string& name) const
{
    std::vector<std::string> out;
    for (auto& [n, v] : m_fields)
        if (headerNamesEqual(n, name))
            out.push_back(v);
    return out;
}

std::optional<std::string> HTTPResponse::mimeType() const
{
    auto type = headerFields.value("Content-Type");
    if (!type)
        return std::nullopt;
    // Without a semicolon, find gives npos and substr keeps the whole value. " Text/HTML ;
    // charset=utf-8" ends up as "text/html".
    auto text = type->substr(0, type->find(';'));
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, last - first + 1);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

RequestBody RequestBody::fromData(std::string bytes)
{
    RequestBody body;
    body.kind = Kind::Data;
    body.data = std::move(bytes);
    return body;
}

RequestBody RequestBody::fromFile(std::filesystem::path path)
{
    RequestBody body;
    body.kind = Kind::File;
    body.file = std::move(path);
    return body;
}

RequestBody RequestBody::fromStream(std::function<std::size_t(char*, std::size_t)> reader, std::optional<std::uint64_t> length,
    std::function<bool()> rewind)
{
    RequestBody body;
    body.kind = Kind::Stream;
    body.stream = std::move(reader);
    // Without a length the stream runs until the reader returns 0.
    body.streamLength = length;
    body.rewindStream = std::move(rewind);
    return body;
}

} // namespace platform::net
