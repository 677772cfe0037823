#pragma once

#include <platform/foundation/date.h>

#include <memory>

// The injectable clock of time stamps.
class DateProviderProtocol {
public:
    virtual ~DateProviderProtocol() = default;
    virtual platform::foundation::Date currentDate() const = 0;
};

// The current clock's wall time, so a test's virtual clock moves it too.
class DateProvider final : public DateProviderProtocol {
public:
    platform::foundation::Date currentDate() const override;
};
