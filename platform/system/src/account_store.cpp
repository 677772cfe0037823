/*
 * Provides the account store of this system, which has no accounts to offer, and a scripted one
 * for tests. Both queue their completions on the global queue instead of calling them directly.
 * The scripted store copies its answer under the lock within the call and hands that copy to the
 * queued block, so a script changed later leaves answers already queued as they were.
 */
#include <platform/system/account_store.h>
#include <platform/system/fake_account_store.h>

#include <platform/dispatch/queue.h>

namespace platform::system {

SystemAccount::SystemAccount(std::string identifier, std::string accountType, std::optional<AccountCredential> credential)
    : m_identifier(std::move(identifier))
    , m_accountType(std::move(accountType))
    , m_credential(std::move(credential))
{
}

std::optional<AccountCredential> SystemAccount::credential() const
{
    // Pairs with setCredential, which a renewal's queued block may call while another thread
    // reads. The caller gets a copy that later renewals do not touch.
    std::lock_guard guard(m_lock);
    return m_credential;
}

void SystemAccount::setCredential(std::optional<AccountCredential> credential)
{
    std::lock_guard guard(m_lock);
    m_credential = std::move(credential);
}

namespace {

// Grants access but lists no accounts; a renewal asked for anyway ends as Failed with
// AccountStoreErrorAccountNotFound.
class LinuxAccountStore final : public AccountStore {
public:
    void requestAccessToAccountsWithType(const std::string&, const foundation::PropertyDictionary&, AccessCompletion completion) override
    {
        dispatch::globalQueue()->async([completion = std::move(completion)] { completion(true, std::nullopt); });
    }
    std::vector<std::shared_ptr<SystemAccount>> accountsWithAccountType(const std::string&) const override { return {}; }
    void renewCredentialsForAccount(const std::shared_ptr<SystemAccount>&, RenewCompletion completion) override
    {
        dispatch::globalQueue()->async([completion = std::move(completion)] {
            completion(CredentialRenewResult::Failed, Error(kAccountStoreErrorDomain, AccountStoreErrorAccountNotFound));
        });
    }
};

} // namespace

std::shared_ptr<AccountStore> systemAccountStore()
{
    return std::make_shared<LinuxAccountStore>();
}

void FakeAccountStore::setAccess(Access access)
{
    std::lock_guard guard(m_lock);
    m_access = std::move(access);
}

void FakeAccountStore::setAccounts(std::vector<std::shared_ptr<SystemAccount>> accounts)
{
    std::lock_guard guard(m_lock);
    m_accounts = std::move(accounts);
}

void FakeAccountStore::enqueueRenewal(Renewal renewal)
{
    std::lock_guard guard(m_lock);
    m_renewals.push_back(std::move(renewal));
}

int FakeAccountStore::accessRequests() const
{
    std::lock_guard guard(m_lock);
    return m_accessRequests;
}

int FakeAccountStore::renewals() const
{
    std::lock_guard guard(m_lock);
    return m_renewalCount;
}

std::optional<foundation::PropertyDictionary> FakeAccountStore::lastAccessOptions() const
{
    std::lock_guard guard(m_lock);
    return m_lastOptions;
}

void FakeAccountStore::requestAccessToAccountsWithType(const std::string&, const foundation::PropertyDictionary& options,
    AccessCompletion completion)
{
    Access access;
    {
        std::lock_guard guard(m_lock);
        ++m_accessRequests;
        m_lastOptions = options;
        access = m_access;
    }
    dispatch::globalQueue()->async([completion = std::move(completion), access] { completion(access.granted, access.error); });
}

std::vector<std::shared_ptr<SystemAccount>> FakeAccountStore::accountsWithAccountType(const std::string& accountType) const
{
    std::lock_guard guard(m_lock);
    std::vector<std::shared_ptr<SystemAccount>> matching;
    // The result shares the account objects with the script, so a later renewal also shows in
    // lists handed out before it.
    for (const auto& account : m_accounts) {
        if (account->accountType() == accountType)
            matching.push_back(account);
    }
    return matching;
}

void FakeAccountStore::renewCredentialsForAccount(const std::shared_ptr<SystemAccount>& account, RenewCompletion completion)
{
    // This answer stands when the script has run out: Failed, with no error. With one renewal
    // enqueued, the first call gets it, the second gets this one, and renewals() then says 2.
    Renewal renewal { CredentialRenewResult::Failed, std::nullopt, std::nullopt };
    {
        std::lock_guard guard(m_lock);
        ++m_renewalCount;
        if (!m_renewals.empty()) {
            renewal = std::move(m_renewals.front());
            m_renewals.pop_front();
        }
    }
    dispatch::globalQueue()->async([completion = std::move(completion), account, renewal] {
        // The credential is replaced before the completion runs, so the completion can already
        // read the new one from the account. A Renewed answer needs a non-null account, and
        // replaces the credential even when newToken is empty.
        if (renewal.result == CredentialRenewResult::Renewed)
            account->setCredential(AccountCredential { renewal.newToken });
        completion(renewal.result, renewal.error);
    });
}

} // namespace platform::system
