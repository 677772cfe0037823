#pragma once

#include <platform/system/account_store.h>

#include <deque>
#include <mutex>

namespace platform::system {

// A store that answers as a test scripts it, each completion on a thread of its own like
// the system's. Renewals take their scripted answers in order; with none left they fail.
class FakeAccountStore final : public AccountStore {
public:
    struct Access {
        bool granted = true;
        std::optional<Error> error;
    };
    struct Renewal {
        CredentialRenewResult result = CredentialRenewResult::Renewed;
        std::optional<Error> error;
        std::optional<std::string> newToken; // the renewed credential's token
    };

    void setAccess(Access access);
    void setAccounts(std::vector<std::shared_ptr<SystemAccount>> accounts);
    void enqueueRenewal(Renewal renewal);

    int accessRequests() const;
    int renewals() const;
    std::optional<foundation::PropertyDictionary> lastAccessOptions() const;

    void requestAccessToAccountsWithType(const std::string& accountType, const foundation::PropertyDictionary& options,
        AccessCompletion completion) override;
    std::vector<std::shared_ptr<SystemAccount>> accountsWithAccountType(const std::string& accountType) const override;
    void renewCredentialsForAccount(const std::shared_ptr<SystemAccount>& account, RenewCompletion completion) override;

private:
    mutable std::mutex m_lock;
    Access m_access;
    std::vector<std::shared_ptr<SystemAccount>> m_accounts;
    std::deque<Renewal> m_renewals;
    std::optional<foundation::PropertyDictionary> m_lastOptions;
    int m_accessRequests = 0;
    int m_renewalCount = 0;
};

} // namespace platform::system
