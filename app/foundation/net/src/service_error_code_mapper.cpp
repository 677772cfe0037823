/*
 * Turns the error codes of lower layers into the service's own codes, and a domain with a code
 * into a text for the user. Two fixed tables drive it: one maps code to code, the other maps a key
 * built by messageKey() to a message index. The texts for those indexes live in one process-wide
 * holder behind a mutex, and must be set before a message is asked for. A code or index without an
 * entry falls back instead of failing.
 */
#include <app/foundation/net/service_error_code_mapper.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <platform/base/assert.h>

#include <cstdio>
#include <mutex>
#include <optional>

namespace {

const std::map<long, long>& errorCodeMap()
{
    // An answer of a type that cannot be read (-1016) is as unreadable as broken JSON (3840):
    // the user reads the bad-response text for both, not the unknown-error one.
    static const std::map<long, long> map { { 3840, -1 }, { -1016, -1 }, { -1011, -3 }, { -1009, -2 }, { 6, -5 }, { 7, -7 } };
    return map;
}

const std::map<std::string, unsigned long>& errorCodeErrorMessageMap()
{
    // The keys are built with messageKey(), the same function the lookup uses, so the two cannot
    // drift apart in format.
    static const std::map<std::string, unsigned long> map = [] {
        using M = QVServiceErrorCodeMapper;
        return std::map<std::string, unsigned long> {
            { M::messageKey("QVLoginServiceErrorDomain", -1), 1 },
            { M::messageKey("QVServiceErrorDomain", -1), 2 },
            { M::messageKey("NSURLErrorDomain", -1016), 2 },
            { M::messageKey("QVServiceErrorDomain", -2), 3 },
            { M::messageKey("QVFacebookServiceErrorDomain", -1), 4 },
            { M::messageKey("QVFacebookServiceErrorDomain", -2), 5 },
            { M::messageKey("QVFacebookServiceErrorDomain", -3), 6 },
            { M::messageKey("QVFacebookServiceErrorDomain", -4), 7 },
            { M::messageKey("QVFacebookServiceErrorDomain", -5), 8 },
            { M::messageKey("QVFacebookServiceErrorDomain", -6), 9 },
            { M::messageKey("QVFacebookServiceErrorDomain", -7), 10 },
        };
    }();
    return map;
}

// The process's messages: set at start, replaced whole afterwards.
struct Messages {
    std::mutex lock;
    // Empty until texts are first set or appended, which lets the lookup tell "never set" from
    // "set without this index".
    std::optional<std::map<unsigned long, std::string>> messages;
};
Messages& localizedMessages()
{
    static Messages messages;
    return messages;
}

} // namespace

std::string QVServiceErrorCodeMapper::messageKey(const std::string& domain, long code)
{
    // The code is written as 64-bit two's complement in hex, so -1 in QVServiceErrorDomain gives
    // "QVServiceErrorDomain_ffffffffffffffff". Sixteen digits and the terminator fit the 32 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(static_cast<long long>(code)));
    return domain + "_" + buffer;
}

long QVServiceErrorCodeMapper::serviceErrorCodeForSystemErrorCode(long code)
{
    auto it = errorCodeMap().find(code);
    if (it != errorCodeMap().end())
        return it->second;
    // An unmapped code is passed on unchanged, so callers can get a system code back.
    LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning, "Warning no map for error code:" + std::to_string(code));
    return code;
}

std::string QVServiceErrorCodeMapper::messageForErrorCodeInDomain(long code, const std::string& domain)
{
    auto& state = localizedMessages();
    // Held until the text has been copied into the return value, because the iterators below point
    // into a map that another thread may replace or extend.
    std::lock_guard guard(state.lock);
    KEVRA_ASSERT(state.messages.has_value(), "you must call +setLocalizedMessages: first");
    auto it = errorCodeErrorMessageMap().find(messageKey(domain, code));
    unsigned long index = 0;
    if (it == errorCodeErrorMessageMap().end())
        LeveledLog::shared()->log(true, QVLogFlagWarning, QVLogFlagWarning,
            "Warning no map for error code:" + std::to_string(code) + " with domain:" + domain);
    else
        index = it->second;
    // Index 0 is the general text: it serves pairs missing from the table and indexes missing from
    // the messages. Without it the result is an empty string.
    auto message = state.messages->find(index);
    if (message == state.messages->end())
        message = state.messages->find(0);
    return message == state.messages->end() ? std::string() : message->second;
}

void QVServiceErrorCodeMapper::setLocalizedMessages(const std::map<unsigned long, std::string>& messages)
{
    // Indexes 1 to 10 are those the table can yield and 0 is the fallback. A new index in the
    // table needs this bound raised too.
    for (unsigned long index = 0; index <= 10; ++index)
        KEVRA_ASSERT(messages.count(index), "messages[key]");
    auto& state = localizedMessages();
    std::lock_guard guard(state.lock);
    state.messages = messages;
}

void QVServiceErrorCodeMapper::appendLocalizedMessages(const std::map<unsigned long, std::string>& messages)
{
    auto& state = localizedMessages();
    std::lock_guard guard(state.lock);
    if (!state.messages) {
        state.messages = messages;
        return;
    }
    // Texts already present under the same index are overwritten, the others stay.
    for (const auto& [index, text] : messages)
        (*state.messages)[index] = text;
}
