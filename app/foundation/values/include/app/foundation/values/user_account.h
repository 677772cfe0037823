#pragma once

#include <app/foundation/values/model.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The signed-in user's identity as the foundation services read it (the accounts layer's
// account record): the user's numeric id, whether the account is a guest, and the e-mail
// address the record requires.
class QVUserAccount final : public QVModel<QVUserAccount> {
    QV_MODEL(QVUserAccount);

public:
    std::int64_t userID() const { return m_userID; }
    bool isGuest() const { return m_isGuest; }
    const std::optional<std::string>& email() const { return m_email; }

    static void describe(Schema& s)
    {
        s.property("userID", &QVUserAccount::m_userID, "user_id")
            .property("isGuest", &QVUserAccount::m_isGuest, "is_guest")
            .property("email", &QVUserAccount::m_email)
            .requiredKeys({ "email" });
    }

private:
    std::int64_t m_userID = 0;
    bool m_isGuest = false;
    std::optional<std::string> m_email;
};

// What the foundation services need of the login manager: the signed-in account, and a
// word whenever it changes (none after a sign-out).
class QVLoginManagerProtocol {
public:
    using AccountObserver = std::function<void(const std::optional<QVUserAccount>& account)>;
    using ObserverToken = std::uint64_t;

    virtual ~QVLoginManagerProtocol() = default;
    virtual std::optional<QVUserAccount> userAccount() const = 0;
    // Calls `observer` with the present account first, then with every change.
    virtual ObserverToken observeUserAccount(AccountObserver observer) = 0;
    virtual void removeUserAccountObserver(ObserverToken token) = 0;
};
