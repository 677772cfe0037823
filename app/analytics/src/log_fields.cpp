#include <app/analytics/log_fields.h>

#include <app/foundation/diagnostics/diagnostic_log.h>
#include <app/foundation/environment/version_tracker.h>

#include <platform/base/assert.h>
#include <platform/dispatch/lock.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/locale.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace pf = platform::foundation;

QVLogFieldBase qv_logFieldWithOutsideValue(const char* key, const std::string& value, const char* fallback)
{
    if (value.find_first_not_of(" \t\n\r\v\f") == std::string::npos) {
        logError(std::string("Blank value for analytics field ") + key + ", written as " + fallback, { QVKevraLogTagInvestigate });
        return QVLogFieldBase(key, pf::PropertyValue(std::string(fallback)));
    }
    return QVLogFieldBase(key, pf::PropertyValue(value));
}

std::string qv_logFieldText(std::uint64_t value)
{
    return std::to_string(value);
}

std::string qv_logFieldText(std::int64_t value)
{
    return std::to_string(value);
}

std::string qv_logFieldText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.16g", value);
    return text;
}

QVLogFieldBase QVClientDateTimeLogField::field(std::shared_ptr<DateProviderProtocol> dateProvider)
{
    KEVRA_ASSERT(dateProvider, "");
    return QVLogFieldBase(kKey, std::make_shared<const QVLogFieldBase::ValueSource>([dateProvider]() -> std::optional<std::string> {
        return text(dateProvider->currentDate());
    }));
}

std::string QVClientDateTimeLogField::text(pf::Date date)
{
    // One formatter for the process; formatting is not thread-safe, so readers take the lock.
    static platform::dispatch::Lock lock;
    static const std::optional<pf::DateFormatter> formatter = [] {
        auto made = pf::DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss.SSSZ", "en");
        return made ? std::optional<pf::DateFormatter>(std::move(*made)) : std::nullopt;
    }();
    KEVRA_ASSERT(formatter, "the client date formatter");
    // Every line asks for the time, and the formatter is slow: the text of the current whole
    // second is kept, and a date within it gets only its milliseconds written in. The zone's
    // offset cannot change inside a second. Milliseconds are floored, as the formatter does.
    // Each thread keeps its own second, so a line takes the lock only when its second is new.
    struct SecondText {
        double second = std::numeric_limits<double>::quiet_NaN();
        std::string text;
        std::size_t millisecondsAt = std::string::npos;
    };
    thread_local SecondText cached;
    double milliseconds = std::floor(date.timeIntervalSince1970() * 1000.0);
    if (!std::isfinite(milliseconds))
        return lock.withLock([&] { return formatter->string(date); });
    double second = std::floor(milliseconds / 1000.0);
    auto part = static_cast<int>(milliseconds - second * 1000.0);
    if (second != cached.second) {
        cached.text = lock.withLock([&] { return formatter->string(pf::Date::fromTimeIntervalSince1970(second)); });
        auto dot = cached.text.find('.');
        cached.millisecondsAt = dot != std::string::npos && dot + 4 <= cached.text.size() ? dot + 1 : std::string::npos;
        cached.second = second;
    }
    std::size_t at = cached.millisecondsAt;
    if (at == std::string::npos || part < 0 || part > 999)
        return lock.withLock([&] { return formatter->string(date); });
    std::string text = cached.text;
    text[at] = static_cast<char>('0' + part / 100);
    text[at + 1] = static_cast<char>('0' + part / 10 % 10);
    text[at + 2] = static_cast<char>('0' + part % 10);
    return text;
}

QVLogFieldBase QVAppVersionLogField::field()
{
    struct Cache {
        std::once_flag once;
        std::string version;
    };
    auto cache = std::make_shared<Cache>();
    return QVLogFieldBase(kKey, std::make_shared<const QVLogFieldBase::ValueSource>([cache]() -> std::optional<std::string> {
        std::call_once(cache->once, [&] {
            auto bundle = pf::Bundle::main();
            cache->version = (bundle ? qv_currentAppVersion(*bundle) : std::nullopt).value_or(kQVLogFieldUnknownValue);
        });
        return cache->version;
    }));
}

QVLogFieldBase QVAppLanguageLogField::field()
{
    return QVLogFieldBase(kKey, std::make_shared<const QVLogFieldBase::ValueSource>([]() -> std::optional<std::string> {
        return pf::currentLocaleIdentifier();
    }));
}

QVLogFieldBase QVBindableLogFieldBase::logField() const
{
    KEVRA_ASSERT(bound(), std::string("You have to bind the 'value' property of logfield:'") + m_className + "'!");
    auto self = shared_from_this();
    return QVLogFieldBase(m_key, std::make_shared<const QVLogFieldBase::ValueSource>([self] { return self->currentValue(); }));
}

std::shared_ptr<QVIPAddressLogField> QVIPAddressLogField::field()
{
    return std::shared_ptr<QVIPAddressLogField>(new QVIPAddressLogField());
}

void QVIPAddressLogField::setIPAddress(std::optional<std::string> address)
{
    m_ipAddress.store(std::make_shared<const std::optional<std::string>>(std::move(address)));
}

void QVIPAddressLogField::bindToSource(std::function<std::optional<std::string>()> source)
{
    m_source.store(std::make_shared<const std::function<std::optional<std::string>()>>(std::move(source)));
    bind();
}

std::optional<std::string> QVIPAddressLogField::ipAddress() const
{
    if (auto source = m_source.load())
        return (*source)();
    return *m_ipAddress.load();
}

std::optional<std::string> QVIPAddressLogField::currentValue() const
{
    auto address = ipAddress();
    if (!address || address->empty())
        return std::string(kQVLogFieldNoneValue);
    return address;
}

std::shared_ptr<QVNetworkStatusLogField> QVNetworkStatusLogField::field()
{
    return std::shared_ptr<QVNetworkStatusLogField>(new QVNetworkStatusLogField());
}

std::optional<QVUserAccount> QVAccountLogFieldBase::userAccount() const
{
    return *m_account.load();
}

void QVAccountLogFieldBase::setUserAccount(const std::optional<QVUserAccount>& account)
{
    m_account.store(std::make_shared<const std::optional<QVUserAccount>>(account));
    m_value.store(std::make_shared<const std::string>(valueFor(account)));
}

QVLogFieldBase QVAccountLogFieldBase::logField() const
{
    auto self = shared_from_this();
    return QVLogFieldBase(m_key, std::make_shared<const QVLogFieldBase::ValueSource>([self]() -> std::optional<std::string> {
        return self->value();
    }));
}

std::shared_ptr<QVUserIDLogField> QVUserIDLogField::logFieldWithUserAccount(const std::optional<QVUserAccount>& account)
{
    std::shared_ptr<QVUserIDLogField> made(new QVUserIDLogField());
    made->setUserAccount(account);
    return made;
}

std::string QVUserIDLogField::valueForAccount(const std::optional<QVUserAccount>& account)
{
    return account ? qv_logFieldText(static_cast<std::int64_t>(account->userID())) : kQVLogFieldNoneValue;
}

std::shared_ptr<QVOrganizationIDLogField> QVOrganizationIDLogField::logFieldWithUserAccount(const std::optional<QVUserAccount>& account,
    QVLogFieldEdition edition)
{
    std::shared_ptr<QVOrganizationIDLogField> made(new QVOrganizationIDLogField(edition));
    made->setUserAccount(account);
    return made;
}

std::string QVOrganizationIDLogField::valueForAccount(const std::optional<QVUserAccount>& account, QVLogFieldEdition edition)
{
    if (!account)
        return kQVLogFieldNoneValue;
    const auto& organization = edition == QVLogFieldEdition::brio ? account->brioOrganization() : account->coreOrganization();
    return organization ? qv_logFieldText(static_cast<std::int64_t>(organization->organizationID())) : kQVLogFieldNoneValue;
}
