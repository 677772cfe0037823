#pragma once

#include <platform/base/error.h>

#include <exception>
#include <string>

namespace platform::base {

// The application's own recoverable failures raised as exceptions: a name that says what
// went wrong, a reason for people and a user-info dictionary. Only the exception trap
// catches these; a failed precondition (AssertionFailure) is no Exception and still ends
// the program.
class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason, ErrorUserInfo userInfo = {});

    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }
    const ErrorUserInfo& userInfo() const { return m_userInfo; }
    // The reason, or the name when there is none.
    const char* what() const noexcept override;

private:
    std::string m_name;
    std::string m_reason;
    ErrorUserInfo m_userInfo;
};

} // namespace platform::base
