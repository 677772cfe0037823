#pragma once

#include <platform/base/error.h>
#include <platform/foundation/property_value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

// The account type of the social network whose accounts the application signs in with.
inline constexpr const char* kAccountTypeFacebook = "facebook";
// Keys of the options an access request carries for that type.
inline constexpr const char* kFacebookAppIdKey = "FacebookAppId";
inline constexpr const char* kFacebookPermissionsKey = "FacebookPermissions";
inline constexpr const char* kFacebookAudienceKey = "FacebookAudience";
inline constexpr const char* kFacebookAudienceOnlyMe = "me";

// The error domain of the store's own failures; 6 "no such account", 7 "permission denied".
inline constexpr const char* kAccountStoreErrorDomain = "AccountStoreErrorDomain";
enum AccountStoreErrorCode : long { AccountStoreErrorAccountNotFound = 6, AccountStoreErrorPermissionDenied = 7 };

struct AccountCredential {
    std::optional<std::string> oauthToken;
};

// One online account the system keeps for the user. The store renews its credential in
// place, so every holder of the account sees the renewed one.
class SystemAccount final {
public:
    SystemAccount(std::string identifier, std::string accountType, std::optional<AccountCredential> credential);

    const std::string& identifier() const { return m_identifier; }
    const std::string& accountType() const { return m_accountType; }
    std::optional<AccountCredential> credential() const;
    void setCredential(std::optional<AccountCredential> credential);

private:
    const std::string m_identifier;
    const std::string m_accountType;
    mutable std::mutex m_lock;
    std::optional<AccountCredential> m_credential;
};

enum class CredentialRenewResult { Renewed, Rejected, Failed };

// The system's store of the user's online accounts. Completions run on a thread of the
// store's own.
class AccountStore {
public:
    using AccessCompletion = std::function<void(bool granted, const std::optional<Error>& error)>;
    using RenewCompletion = std::function<void(CredentialRenewResult result, const std::optional<Error>& error)>;

    virtual ~AccountStore() = default;
    virtual void requestAccessToAccountsWithType(const std::string& accountType, const foundation::PropertyDictionary& options,
        AccessCompletion completion) = 0;
    // The accounts of the type that access was granted to, in the store's order.
    virtual std::vector<std::shared_ptr<SystemAccount>> accountsWithAccountType(const std::string& accountType) const = 0;
    virtual void renewCredentialsForAccount(const std::shared_ptr<SystemAccount>& account, RenewCompletion completion) = 0;
};

// This system keeps no online accounts for applications: access is granted and no account
// is listed, so callers take their "no account configured" path.
std::shared_ptr<AccountStore> systemAccountStore();

} // namespace platform::system
