#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::base {

class Error;

// A user-info value: the small set of kinds errors carry, plus any object a component
// attaches (the failed request, the kevra concerned) as std::any.
using ErrorValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::string>,
    std::shared_ptr<const Error>, std::any>;
using ErrorUserInfo = std::map<std::string, ErrorValue>;

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

// A failure a caller can handle: a component's domain, a small (usually negative) code and
// a user-info dictionary with string keys.
class Error final {
public:
    Error() = default;
    Error(std::string domain, long code, ErrorUserInfo userInfo = {});

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const ErrorUserInfo& userInfo() const { return m_userInfo; }

    // Typed look-ups; null when the key is missing or holds another kind.
    const std::string* stringValue(const std::string& key) const;
    const std::int64_t* integerValue(const std::string& key) const;
    std::shared_ptr<const Error> errorValue(const std::string& key) const;
    const ErrorValue* value(const std::string& key) const;

    Error withValue(const std::string& key, ErrorValue value) const;
    std::shared_ptr<const Error> underlyingError() const { return errorValue(kUnderlyingErrorKey); }

    // The localized description when given, else "The operation couldn't be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> "<description>" UserInfo={key=value, ...}"
    std::string description() const;

    bool isEmpty() const { return m_domain.empty() && m_code == 0; }
    // Domain and code: user info carries detail, not identity.
    bool matches(const std::string& domain, long code) const { return m_domain == domain && m_code == code; }
    bool operator==(const Error& other) const { return m_domain == other.m_domain && m_code == other.m_code; }

private:
    std::string m_domain;
    long m_code = 0;
    ErrorUserInfo m_userInfo;
};

std::string describeErrorValue(const ErrorValue& value);

} // namespace platform::base

using platform::base::Error;
