#pragma once

#include <eventry/kevra_info_provider.h>
#include <eventry/log_environment_provider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace eventry::testing {

// Every provider read, in the order it happened, shared by the providers of one line.
struct ReadJournal {
    std::vector<std::string> reads;

    std::size_t count(const std::string& member) const;
};

// An environment with the values a test gives it; by default the empty one the line
// examples use: empty texts, online, no identifiers.
class TestEnvironment final : public MacLogEnvironmentProvider {
public:
    std::string appLanguageValue;
    std::string appVersionValue;
    std::string clientDateTimeValue;
    std::string deviceIDValue;
    LogField::NetworkStatusValue networkStatusValue = LogField::NetworkStatusValue::online;
    std::optional<std::int64_t> organizationIDValue;
    std::string osVersionValue;
    std::optional<std::int64_t> userIDValue;
    ReadJournal* journal = nullptr;

    std::string appLanguage() const override;
    std::string appVersion() const override;
    std::string clientDateTime() const override;
    std::string deviceID() const override;
    LogField::NetworkStatusValue networkStatus() const override;
    std::optional<std::int64_t> organizationID() const override;
    std::string osVersion() const override;
    std::optional<std::int64_t> userID() const override;

private:
    void note(const char* member) const;
};

// A kevra with the facts a test gives it; by default an empty local identifier and no
// server or folder identifier.
class TestKevra final : public KevraInfoProvider {
public:
    std::string localIDValue;
    std::optional<std::string> oidValue;
    std::optional<std::string> storageIDValue;
    KevraOwnership ownershipValue = KevraOwnership::owned;
    KevraPrivacy privacyValue = KevraPrivacy::public_;
    KevraType typeValue = KevraType::synced;
    KevraUserRights userRightsValue;
    ReadJournal* journal = nullptr;

    std::string localID() const override;
    std::optional<std::string> oid() const override;
    std::optional<std::string> storageID() const override;
    KevraOwnership ownership() const override;
    KevraPrivacy privacy() const override;
    KevraType type() const override;
    KevraUserRights userRights() const override;

private:
    void note(const char* member) const;
};

// The fifteen keys every line starts with, rendered for an environment.
std::string commonKeys(const TestEnvironment& environment, const std::string& action, const std::string& object,
    const std::string& trigger, const std::string& feature);

} // namespace eventry::testing
