/*
 * Builds the text of a failed assertion, logs it and throws it.
 */
#include <platform/base/assert.h>
#include <platform/base/log_sink.h>

namespace platform::base {

std::string assertionMessage(const char* expression, const char* function, const char* file, int line,
    const std::string& message)
{
    return std::string("Assertion failure: ") + expression + " in " + function + " on line " + file + ":"
        + std::to_string(line) + ". " + message;
}

void assertionFailed(const char* expression, const char* function, const char* file, int line,
    const std::string& message)
{
    auto text = assertionMessage(expression, function, file, line, message);
    // Logged before the throw because what() says just "Assert"; the full text travels in
    // loggedMessage().
    logMessage(LogLevel::Error, text);
    throw AssertionFailure(text);
}

} // namespace platform::base
