/*
 * Stores an exception's details; what() points into its own strings, so the text lasts as long as
 * the object.
 */
#include <platform/base/exception.h>

namespace platform::base {

Exception::Exception(std::string name, std::string reason, ErrorUserInfo userInfo)
    : m_name(std::move(name))
    , m_reason(std::move(reason))
    , m_userInfo(std::move(userInfo))
{
}

const char* Exception::what() const noexcept
{
    return m_reason.empty() ? m_name.c_str() : m_reason.c_str();
}

} // namespace platform::base
