/*
 * Looks up user-info values by key and kind, and turns an error into text. The typed look-ups go
 * through value() and then ask the variant for one exact alternative. description() and
 * describeErrorValue() call each other, so an underlying error is printed in full inside its
 * parent's UserInfo.
 */
#include <platform/base/error.h>

#include <sstream>

namespace platform::base {

Error::Error(std::string domain, long code, ErrorUserInfo userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{
}

const ErrorValue* Error::value(const std::string& key) const
{
    auto it = m_userInfo.find(key);
    // Points into this error's own map, so the result must not outlive the error.
    return it == m_userInfo.end() ? nullptr : &it->second;
}

const std::string* Error::stringValue(const std::string& key) const
{
    auto* v = value(key);
    return v ? std::get_if<std::string>(v) : nullptr;
}

const std::int64_t* Error::integerValue(const std::string& key) const
{
    auto* v = value(key);
    // No conversion between kinds: a stored bool or double gives null here.
    return v ? std::get_if<std::int64_t>(v) : nullptr;
}

std::shared_ptr<const Error> Error::errorValue(const std::string& key) const
{
    auto* v = value(key);
    if (!v)
        return nullptr;
    auto* e = std::get_if<std::shared_ptr<const Error>>(v);
    return e ? *e : nullptr;
}

Error Error::withValue(const std::string& key, ErrorValue value) const
{
    Error copy = *this;
    // Replaces a value already under this key; the original error stays unchanged.
    copy.m_userInfo[key] = std::move(value);
    return copy;
}

std::string Error::localizedDescription() const
{
    if (auto* text = stringValue(kLocalizedDescriptionKey))
        return *text;
    std::ostringstream out;
    // Domain "net" with code -5 gives "The operation couldn't be completed. (net error -5.)".
    out << "The operation couldn't be completed. (" << m_domain << " error " << m_code << ".)";
    return out.str();
}

std::string describeErrorValue(const ErrorValue& value)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return "(null)"; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const
        {
            // The stream's default precision keeps six significant digits: 1234567.0 becomes
            // 1.23457e+06.
            std::ostringstream out;
            out << d;
            return out.str();
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::vector<std::string>& list) const
        {
            std::string text = "(";
            for (size_t i = 0; i < list.size(); ++i)
                text += (i ? ", " : "") + list[i];
            return text + ")";
        }
        std::string operator()(const std::shared_ptr<const Error>& e) const { return e ? e->description() : "(null)"; }
        // The type inside the any is unknown here, so just its presence is shown.
        std::string operator()(const std::any& a) const { return a.has_value() ? "<object>" : "(null)"; }
    };
    return std::visit(Visitor {}, value);
}

std::string Error::description() const
{
    std::ostringstream out;
    out << "Error Domain=" << m_domain << " Code=" << m_code << " \"" << localizedDescription() << "\" UserInfo={";
    bool first = true;
    // The map is sorted by key, so equal user info prints in the same order each time.
    for (auto& [key, value] : m_userInfo) {
        out << (first ? "" : ", ") << key << "=" << describeErrorValue(value);
        first = false;
    }
    out << "}";
    return out.str();
}

} // namespace platform::base
