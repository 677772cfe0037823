/*
 * Removes credentials from text, errors and property values by replacing them with a fixed marker.
 * Two checks work together: a key name on the secret list hides its whole value, and a list of
 * regular expressions finds secrets written inside free text. The functions for errors and
 * property values walk nested data, ask the key check first and pass the remaining strings through
 * the expressions. They build new objects and leave their input as it was.
 */
#include <app/foundation/diagnostics/secret_redactor.h>

#include <platform/base/assert.h>
#include <platform/foundation/regex.h>
#include <platform/foundation/text.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace pf = platform::foundation;

namespace {

// Entries must be in lower case, since qv_isSecretKey lowers the key and then compares for
// equality: "X-CSRFToken" is found, "token_count" is not.
constexpr std::array<std::string_view, 22> kSecretKeys = {
    "authorization", "proxy-authorization", "cookie", "set-cookie", "x-csrftoken", "csrftoken", "csrf_token",
    "csrfmiddlewaretoken", "auth_key", "authkey", "share_auth_key", "kevra-auth", "sessionid", "password",
    "access_token", "refresh_token", "token", "qv_responsedata", "responsedata", "data", "body", "responsebody",
};

std::string lowercase(std::string_view text)
{
    std::string out(text);
    // std::tolower is defined only for values of unsigned char and EOF, so the bytes of non-ASCII
    // text must not reach it as negative chars.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct Rule {
    pf::Regex regex;
    // What stays of a match: its first group, then this text.
    std::string replacement;
};

const std::vector<Rule>& rules()
{
    // Compiled on first use and shared by later calls; the language makes this initialization safe
    // when several threads arrive at once.
    static const std::vector<Rule> made = [] {
        auto compile = [](const char* pattern) {
            auto regex = pf::Regex::compile(pattern, pf::Regex::CaseInsensitive);
            KEVRA_ASSERT(regex.hasValue(), std::string("redaction pattern: ") + pattern);
            return *regex;
        };
        std::vector<Rule> list;
        // The header rules take the rest of the line, because a header value may itself hold
        // spaces, semicolons and further name=value pairs.
        list.push_back({ compile("(\\b(?:proxy-)?authorization\\s*[:=]\\s*)[^\\r\\n]*"), QVRedactedText });
        list.push_back({ compile("(\\b(?:set-)?cookie\\s*:\\s*)[^\\r\\n]*"), QVRedactedText });
        list.push_back({ compile("(\\bx-csrftoken\\s*:\\s*)[^\\r\\n]*"), QVRedactedText });
        list.push_back({ compile("(\\bbearer\\s+)[A-Za-z0-9._~+/=-]+"), QVRedactedText });
        // The value ends at a separator, a quote or white space, so "auth_key=s3cret failed" keeps
        // its " failed".
        list.push_back({ compile("(\\b(?:csrftoken|csrf_token|csrfmiddlewaretoken|auth_key|authkey|share_auth_key|kevra-auth|sessionid|"
                                 "password|access_token|refresh_token|token)=)[^&;\\s\"',]*"),
            QVRedactedText });
        // The match takes in both quotes of the value, so the replacement puts them back. A
        // backslash consumes the character after it, so an escaped quote does not end the value
        // early.
        list.push_back({ compile("(\"(?:authorization|cookie|set-cookie|x-csrftoken|csrftoken|csrf_token|auth_key|password|token|"
                                 "access_token|refresh_token)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
            std::string("\"") + QVRedactedText + "\"" });
        return list;
    }();
    return made;
}

// Match ranges count UTF-16 units while the string holds UTF-8 bytes, so both ends are converted
// before copying. In "é token=abc" the match runs from unit 2 to 11, which is byte 3 to 12.
std::string applyRule(const Rule& rule, const std::string& text)
{
    auto matches = rule.regex.matches(text);
    if (matches.empty())
        return text;
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches) {
        auto range = match.range();
        auto begin = pf::byteOffsetOfUTF16Offset(text, range->location);
        auto end = pf::byteOffsetOfUTF16Offset(text, range->end());
        // A match that starts before the copied end would make the unsigned subtraction below wrap
        // around.
        if (!begin || !end || *begin < copied)
            continue;
        out.append(text, copied, *begin - copied);
        out += match.group(1).value_or("") + rule.replacement;
        copied = *end;
    }
    out.append(text, copied);
    return out;
}

} // namespace

bool qv_isSecretKey(std::string_view key)
{
    std::string lower = lowercase(key);
    return std::find(kSecretKeys.begin(), kSecretKeys.end(), lower) != kSecretKeys.end();
}

std::string qv_redactSecrets(std::string_view text)
{
    // The offsets used by applyRule need valid UTF-8, so other input is replaced as a whole by its
    // size.
    if (!pf::isValidUTF8(text))
        return "<" + std::to_string(text.size()) + " bytes that are not text>";
    std::string out(text);
    // Each rule works on the result of the one before it.
    for (const auto& rule : rules())
        out = applyRule(rule, out);
    return out;
}

// The code is kept; the domain and the user info are redacted. An underlying error goes through
// this function again, so the whole chain is covered. A null underlying error falls through to the
// last branch and is carried over as it is.
Error qv_redactedError(const Error& error)
{
    platform::base::ErrorUserInfo info;
    for (const auto& [key, value] : error.userInfo()) {
        if (qv_isSecretKey(key)) {
            info.emplace(key, std::string(QVRedactedText));
            continue;
        }
        if (auto text = std::get_if<std::string>(&value))
            info.emplace(key, qv_redactSecrets(*text));
        else if (auto nested = std::get_if<std::shared_ptr<const Error>>(&value); nested && *nested)
            info.emplace(key, std::make_shared<const Error>(qv_redactedError(**nested)));
        else if (auto texts = std::get_if<std::vector<std::string>>(&value)) {
            std::vector<std::string> redacted;
            for (const auto& t : *texts)
                redacted.push_back(qv_redactSecrets(t));
            info.emplace(key, std::move(redacted));
        } else if (std::holds_alternative<std::any>(value)) {
            // An attached object (a response, a request) is never rendered into a report.
            info.emplace(key, std::string("<object>"));
        } else {
            info.emplace(key, value);
        }
    }
    return Error(qv_redactSecrets(error.domain()), error.code(), std::move(info));
}

pf::PropertyValue qv_redactedValue(const pf::PropertyValue& value)
{
    switch (value.kind()) {
    case pf::PropertyValue::Kind::String: return qv_redactSecrets(*value.string());
    case pf::PropertyValue::Kind::Array: {
        pf::PropertyArray array;
        for (const auto& element : *value.array())
            array.push_back(qv_redactedValue(element));
        return array;
    }
    case pf::PropertyValue::Kind::Dictionary: {
        pf::PropertyDictionary dictionary;
        // The key decides before the type does: an array under "cookie" becomes the marker itself,
        // not an array of redacted elements.
        for (const auto& [key, element] : *value.dictionary())
            dictionary.emplace(key, qv_isSecretKey(key) ? pf::PropertyValue(QVRedactedText) : qv_redactedValue(element));
        return dictionary;
    }
    case pf::PropertyValue::Kind::Data: return "<" + std::to_string(value.data()->size()) + " bytes>";
    default: return value;
    }
}
