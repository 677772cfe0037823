#include <app/foundation/values/text_helpers.h>

#include <platform/foundation/text.h>

namespace pf = platform::foundation;

namespace {

// Calls `f(codePoint, byteOffset, byteLength)` for each character of valid UTF-8 text.
template <typename F>
void forEachCodePoint(std::string_view text, F&& f)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        char32_t c = length == 1 ? lead : lead & (0xff >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        f(c, i, length);
        i += length;
    }
}

} // namespace

std::string qv_trim(std::string_view text)
{
    return pf::trimmingWhitespaceAndNewlines(text);
}

std::string qv_stringByMaskingEmail(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool first = true;
    forEachCodePoint(text, [&](char32_t c, std::size_t offset, std::size_t length) {
        if (first || c == '@' || c == '.')
            out.append(text.substr(offset, length));
        else
            out += '*';
        first = false;
    });
    return out;
}

bool qv_contains(std::string_view text, const std::optional<std::string_view>& needle)
{
    if (!needle || needle->empty())
        return true;
    return pf::containsIgnoringCaseAndDiacritics(text, *needle);
}

std::optional<std::string> qv_stringWithUTF8Data(const platform::foundation::Data& bytes)
{
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!pf::isValidUTF8(view))
        return std::nullopt;
    return std::string(view);
}

std::string qv_stringByRemovingCharactersInSet(std::string_view text, const QVCharacterSet* set)
{
    if (!set || text.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, std::size_t offset, std::size_t length) {
        if (!set->contains(c))
            out.append(text.substr(offset, length));
    });
    return out;
}
