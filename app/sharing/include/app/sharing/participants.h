#pragma once

#include <app/foundation/values/model.h>

#include <platform/foundation/url.h>

#include <optional>
#include <string>
#include <vector>

// One person taking part in a kevra's live presentation. The service sends "presenting" as a
// string: only "true" reads as presenting. No entry is required.
class QVParticipant final : public QVModel<QVParticipant> {
    QV_MODEL(QVParticipant);

public:
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<std::string>& email() const { return m_email; }
    // Only a web address, over https.
    const std::optional<platform::foundation::URL>& avatarURL() const { return m_avatarURL; }
    bool isPresenting() const { return m_isPresenting; }
    void setName(std::optional<std::string> name) { m_name = std::move(name); }
    void setEmail(std::optional<std::string> email) { m_email = std::move(email); }
    void setAvatarURL(std::optional<platform::foundation::URL> url) { m_avatarURL = std::move(url); }
    void setIsPresenting(bool presenting) { m_isPresenting = presenting; }

    static void describe(Schema& s);

private:
    std::optional<std::string> m_name;
    std::optional<std::string> m_email;
    std::optional<platform::foundation::URL> m_avatarURL;
    bool m_isPresenting = false;
};

// One kevra's participants as the service reports them; "oid" and "users" are required.
class QVParticipants final : public QVModel<QVParticipants> {
    QV_MODEL(QVParticipants);

public:
    const std::string& oid() const { return *m_oid; }
    const std::vector<QVParticipant>& allParticipants() const { return *m_allParticipants; }
    // The first presenting participant in list order.
    std::optional<QVParticipant> presenter() const;
    std::size_t count() const { return m_allParticipants->size(); }

    static void describe(Schema& s);

private:
    std::optional<std::string> m_oid;
    std::optional<std::vector<QVParticipant>> m_allParticipants;
};
