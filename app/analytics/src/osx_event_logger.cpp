#include <app/analytics/osx_event_logger.h>

#include <platform/dispatch/clock.h>

#include <eventry/log_line.h>

#include <chrono>
#include <ctime>
#include <cstdio>

QVOSXEventLogger::QVOSXEventLogger(std::shared_ptr<QVStructuredLogger> structuredLogger, Environment environment,
    std::shared_ptr<QVLoginManagerProtocol> loginManager)
    : QVOSXEventLogger(
          [structuredLogger](const std::string& line) {
              if (structuredLogger)
                  structuredLogger->logString(line);
          },
          std::move(environment), std::move(loginManager))
{
}

QVOSXEventLogger::QVOSXEventLogger(LineWriter writer, Environment environment, std::shared_ptr<QVLoginManagerProtocol> loginManager)
    : m_writer(std::move(writer))
    , m_environment(std::move(environment))
    , m_loginManager(std::move(loginManager))
{
}

void QVOSXEventLogger::preferencesViewDidSelectLanguageCodeIsSystemDefault(QVGeneralPreferencesViewController&,
    const std::string& languageCode, bool)
{
    // The line has no place for the system-default flag.
    m_writer(eventry::LogLine::Settings::SelectLanguage(languageCode, *this).jsonRepresentation());
}

void QVOSXEventLogger::preferencesViewWillRelaunchApplication(QVGeneralPreferencesViewController&)
{
    m_writer(eventry::LogLine::Settings::RestartTheAppToApplyALanguageChange(*this).jsonRepresentation());
}

std::string QVOSXEventLogger::clientDateTime() const
{
    auto now = platform::dispatch::Clock::current()->wallNow();
    auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
    std::time_t time = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc {};
    gmtime_r(&time, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
        utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

eventry::LogField::NetworkStatusValue QVOSXEventLogger::networkStatus() const
{
    return eventry::LogField::NetworkStatusValue::online;
}

std::optional<std::int64_t> QVOSXEventLogger::organizationID() const
{
    auto account = m_loginManager ? m_loginManager->userAccount().value() : std::nullopt;
    if (!account)
        return std::nullopt;
    if (account->brioOrganization())
        return account->brioOrganization()->organizationID();
    if (account->coreOrganization())
        return account->coreOrganization()->organizationID();
    return std::nullopt;
}

std::optional<std::int64_t> QVOSXEventLogger::userID() const
{
    auto account = m_loginManager ? m_loginManager->userAccount().value() : std::nullopt;
    return account ? std::optional<std::int64_t>(account->userID()) : std::nullopt;
}
