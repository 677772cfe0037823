#pragma once

#include <stdexcept>
#include <string>

namespace platform::base {

// Thrown by KEVRA_ASSERT; nothing in the application catches it, so it ends the program.
class AssertionFailure final : public std::logic_error {
public:
    explicit AssertionFailure(std::string logged) : std::logic_error("Assert"), m_logged(std::move(logged)) {}
    const std::string& loggedMessage() const { return m_logged; }

private:
    std::string m_logged;
};

// "Assertion failure: <expression> in <function> on line <file>:<line>. <message>"
std::string assertionMessage(const char* expression, const char* function, const char* file, int line,
    const std::string& message);
[[noreturn]] void assertionFailed(const char* expression, const char* function, const char* file, int line,
    const std::string& message);

} // namespace platform::base

#define KEVRA_ASSERT(expr, message)                                                                        \
    do {                                                                                                   \
        if (!(expr))                                                                                       \
            ::platform::base::assertionFailed(#expr, __func__, __FILE__, __LINE__, std::string(message)); \
    } while (0)
