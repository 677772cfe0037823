#pragma once

#include <app/foundation/values/model.h>
#include <app/foundation/values/user_account.h>

#include <platform/foundation/url.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A person the user can invite; only the e-mail address is required. A contact without a
// usable avatar address shows the default avatar.
class QVContact final : public QVModel<QVContact> {
    QV_MODEL(QVContact);

public:
    const std::optional<std::string>& username() const { return m_username; }
    const std::optional<std::string>& name() const { return m_name; }
    const std::string& email() const { return *m_email; }
    // A web address over https, or the default avatar.
    const platform::foundation::URL& avatarURL() const;
    std::uint64_t identifier() const { return m_identifier; }

    // Name "first last" (empty without a first name), the e-mail address (empty when none), the user id.
    static Expected<QVContact> contactFromUserAccount(const QVUserAccount& account);

    static void describe(Schema& s);

private:
    std::optional<std::string> m_username;
    std::optional<std::string> m_name;
    std::optional<std::string> m_email;
    std::optional<platform::foundation::URL> m_avatarURL;
    std::uint64_t m_identifier = 0;
};

// Whether one address may collaborate on kevras of either edition; both keys required.
class QVContactCapabilities final : public QVModel<QVContactCapabilities> {
    QV_MODEL(QVContactCapabilities);

public:
    bool canCollaborateInCore() const { return m_canCollaborateInCore; }
    bool canCollaborateInBrio() const { return m_canCollaborateInBrio; }

    static void describe(Schema& s);

private:
    bool m_canCollaborateInCore = false;
    bool m_canCollaborateInBrio = false;
};

// The contacts list answer: "message" exactly "ok" is success; one unreadable contact
// rejects the whole answer.
class QVContactListResult final : public QVModel<QVContactListResult> {
    QV_MODEL(QVContactListResult);

public:
    bool success() const { return m_success; }
    const std::vector<QVContact>& contacts() const { return m_contacts; }

    static void describe(Schema& s);

private:
    bool m_success = false;
    std::vector<QVContact> m_contacts;
};
