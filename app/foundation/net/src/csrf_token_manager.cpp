/*
 * Makes a random token and sends it twice with a request, in a header and in a cookie, so that the
 * receiver can compare the two. The token is drawn when first asked for and then reused until
 * refreshCSRFToken or setCurrentCSRFToken changes it. These methods call one another with the
 * mutex held, which therefore has to be recursive.
 */
#include <app/foundation/net/csrf_token_manager.h>

#include <platform/foundation/crypto.h>

namespace {

constexpr const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr const char* kCSRFHeader = "X-Csrftoken";
constexpr const char* kCSRFCookie = "csrftoken";

std::string trimmed(const std::string& text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

} // namespace

std::string QVCSRFTokenManager::randomStringWithLength(long count)
{
    std::string text;
    // The bound is 62, the alphabet without its closing zero byte, which would otherwise get into
    // tokens. A count of zero or less gives an empty text.
    for (long i = 0; i < count; ++i)
        text += kAlphabet[platform::foundation::randomUniform(sizeof kAlphabet - 1)];
    return text;
}

std::string QVCSRFTokenManager::currentCSRFToken()
{
    // Held across both the check and the refresh, so two first callers get the same token.
    std::lock_guard guard(m_currentCSRFTokenMutex);
    if (!m_currentCSRFToken)
        return refreshCSRFToken();
    return *m_currentCSRFToken;
}

std::string QVCSRFTokenManager::refreshCSRFToken()
{
    std::lock_guard guard(m_currentCSRFTokenMutex);
    auto token = randomStringWithLength(32);
    setCurrentCSRFToken(token);
    return token;
}

void QVCSRFTokenManager::setCurrentCSRFToken(const std::string& token)
{
    std::lock_guard guard(m_currentCSRFTokenMutex);
    if (m_currentCSRFToken != token)
        m_currentCSRFToken = token;
}

// For "a=1; csrftoken=x; b=2" the middle piece goes, "a=1; b=2" is left, and the new pair is put
// at the end. A header with nothing else in it becomes the pair alone.
std::string QVCSRFTokenManager::cookieHeaderWithCSRFPair(const std::string& header, const std::string& pair)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto semicolon = header.find(';', start);
        pieces.push_back(header.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    std::string joined;
    for (const auto& piece : pieces) {
        auto text = trimmed(piece);
        // Only the cookie named exactly "csrftoken" gives way; "csrftoken2" and the like are other cookies.
        if (text.empty() || trimmed(text.substr(0, text.find('='))) == kCSRFCookie)
            continue;
        // The other pieces stay as they were, blanks included.
        joined += (joined.empty() ? "" : ";") + piece;
    }
    joined = trimmed(joined);
    return joined.empty() ? pair : joined + "; " + pair;
}

void QVCSRFTokenManager::setCSRFTokenForRequest(platform::net::URLRequest& request)
{
    auto token = currentCSRFToken();
    request.headers.set(kCSRFHeader, token);
    auto pair = std::string(kCSRFCookie) + "=" + token;
    auto existing = request.headers.value("Cookie");
    request.headers.set("Cookie", existing ? cookieHeaderWithCSRFPair(*existing, pair) : pair);
}
