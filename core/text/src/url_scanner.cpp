#include <kevra/text/url_scanner.h>

namespace kevra::text {

namespace {

bool IsLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

bool IsLabelChar(char32_t c)
{
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '_';
}

bool IsPathChar(char32_t c)
{
    if (IsLetter(c) || IsDigit(c))
        return true;
    switch (c) {
    case '%': case '&': case '(': case ')': case '+': case '-': case '.':
    case '/': case ':': case '=': case '?': case '@': case '_': case '~':
        return true;
    default:
        return false;
    }
}

// The host as two automata run side by side: a dotted address of four digit runs and a
// domain of two or more labels whose last label begins with a letter.
struct HostState {
    bool domainAlive = true;
    bool labelStartsWithLetter = false;
    std::size_t labelLength = 0;
    std::size_t dots = 0;

    bool addressAlive = true;
    std::size_t addressRun = 0;
    std::size_t addressRunLength = 0;

    bool Alive() const { return domainAlive || addressAlive; }
    bool Accepting() const
    {
        bool domain = domainAlive && dots >= 1 && labelLength > 0 && labelStartsWithLetter;
        bool address = addressAlive && addressRun == 3 && addressRunLength > 0;
        return domain || address;
    }

    void Step(char32_t c)
    {
        if (c == '.') {
            if (labelLength == 0)
                domainAlive = false;
            ++dots;
            labelLength = 0;
            if (addressRunLength == 0 || addressRun == 3)
                addressAlive = false;
            ++addressRun;
            addressRunLength = 0;
            return;
        }
        if (labelLength == 0)
            labelStartsWithLetter = IsLetter(c);
        ++labelLength;
        if (IsDigit(c))
            ++addressRunLength;
        else
            addressAlive = false;
    }
};

char32_t Lower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool IsSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

// The length of the longest link starting at `start`, or 0. The scheme is read in any case,
// as the host is.
std::size_t MatchLink(const std::u32string& text, std::size_t start, std::size_t end)
{
    static constexpr char32_t SCHEME[] = U"http";
    std::size_t i = start;
    for (std::size_t k = 0; k < 4; ++k, ++i) {
        if (i >= end || Lower(text[i]) != SCHEME[k])
            return 0;
    }
    if (i < end && Lower(text[i]) == 's')
        ++i;
    for (char32_t c : { U':', U'/', U'/' }) {
        if (i >= end || text[i] != c)
            return 0;
        ++i;
    }

    HostState host;
    std::size_t accepted = 0; // end of the last complete link form, 0 for none
    while (i < end && (IsLabelChar(text[i]) || text[i] == '.')) {
        host.Step(text[i]);
        if (!host.Alive())
            break;
        ++i;
        if (host.Accepting())
            accepted = i;
    }
    // Port, path and fragment continue only a complete host that ends right here.
    if (accepted != i)
        return accepted ? accepted - start : 0;

    if (i < end && text[i] == ':') {
        if (i + 1 < end && text[i + 1] >= '1' && text[i + 1] <= '9') {
            i += 2;
            while (i < end && IsDigit(text[i]))
                ++i;
            accepted = i;
        } else {
            return accepted - start;
        }
    }

    if (i < end && text[i] == '/') {
        ++i;
        accepted = i;
        // A space ends the path: the words after a link are the sentence's, not the link's.
        while (i < end && IsPathChar(text[i]))
            ++i;
        accepted = i;
    }

    if (i < end && text[i] == '#') {
        ++i;
        while (i < end && !IsSpace(text[i]))
            ++i;
        accepted = i;
    }
    return accepted - start;
}

} // namespace

std::vector<Range> URLScanner::Scan(const std::u32string& text)
{
    std::vector<Range> links;
    std::size_t end = text.find(U'\0');
    if (end == std::u32string::npos)
        end = text.size();
    std::size_t i = 0;
    while (i < end) {
        if (Lower(text[i]) == 'h') {
            if (std::size_t length = MatchLink(text, i, end)) {
                links.push_back({ i, length });
                i += length;
                continue;
            }
        }
        ++i;
    }
    return links;
}

} // namespace kevra::text
