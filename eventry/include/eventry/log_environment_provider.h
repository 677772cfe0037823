#pragma once

#include <eventry/export.h>
#include <eventry/log_field_values.h>

#include <cstdint>
#include <optional>
#include <string>

namespace eventry {

class EVENTRY_EXPORT LogEnvironmentProvider {
public:
    virtual ~LogEnvironmentProvider();
};

// What the application tells every line about the moment it is built. A line reads each
// member once, in this order, while it is built, and keeps no reference to the provider.
class EVENTRY_EXPORT MacLogEnvironmentProvider : public LogEnvironmentProvider {
public:
    ~MacLogEnvironmentProvider() override;

    virtual std::string appLanguage() const = 0;
    virtual std::string appVersion() const = 0;
    virtual std::string clientDateTime() const = 0;
    virtual std::string deviceID() const = 0;
    virtual LogField::NetworkStatusValue networkStatus() const = 0;
    virtual std::optional<std::int64_t> organizationID() const = 0;
    virtual std::string osVersion() const = 0;
    virtual std::optional<std::int64_t> userID() const = 0;
};

} // namespace eventry
