#pragma once

#include <map>
#include <string>

// Service error codes for system error codes, and the user-facing message of an error.
// The messages are the application's: the sign-in interface supplies them at start.
class QVServiceErrorCodeMapper final {
public:
    // The mapped code: 3840 → -1, -1011 → -3, -1009 → -2, 6 → -5, 7 → -7; any other code as it is (with a warning).
    static long serviceErrorCodeForSystemErrorCode(long code);
    // The message for the error; message 0 when the error has none. Messages must have been set.
    static std::string messageForErrorCodeInDomain(long code, const std::string& domain);
    // Each of the indexes 0 to 10 must have a message.
    static void setLocalizedMessages(const std::map<unsigned long, std::string>& messages);
    static void appendLocalizedMessages(const std::map<unsigned long, std::string>& messages);
    // "<domain>_<code as unsigned 64-bit lower-case hexadecimal>"
    static std::string messageKey(const std::string& domain, long code);
};
