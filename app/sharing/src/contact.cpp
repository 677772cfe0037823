/*
 * Reads contacts, their capabilities and contact lists from JSON, and makes a contact out of a
 * user account. A contact stores an avatar address only if it has a usable one; the default is put
 * in when the address is asked for or written out.
 */
#include <app/sharing/contact.h>

#include <app/sharing/avatar_url.h>

using platform::foundation::URL;

void QVContact::describe(Schema& s)
{
    // An empty, absent or unusable address all read as no address, which shows the default.
    QVJSONTransformer<std::optional<URL>> avatar;
    // Each branch returns a filled outer optional, so an avatar never makes the contact
    // unreadable.
    avatar.forward = [](const Json::Value& json) -> std::optional<std::optional<URL>> {
        if (!json.isString() || json.asString().empty())
            return std::optional<URL>();
        return qv_webAvatarURL(json.asString());
    };
    avatar.reverse = [](const std::optional<URL>& url) -> std::optional<Json::Value> {
        // The default address is written in place of a missing one, so a contact written and read
        // again holds it as its own address.
        return Json::Value((url ? *url : qv_defaultAvatarURL()).absoluteString());
    };
    s.property("username", &QVContact::m_username)
        .property("name", &QVContact::m_name)
        .property("email", &QVContact::m_email)
        .property("avatarURL", &QVContact::m_avatarURL, "avatar", avatar)
        .property("identifier", &QVContact::m_identifier, "id")
        .requiredKeys({ "email" })
        .ignoresUnknownKeys();
}

const URL& QVContact::avatarURL() const
{
    return m_avatarURL ? *m_avatarURL : qv_defaultAvatarURL();
}

Expected<QVContact> QVContact::contactFromUserAccount(const QVUserAccount& account)
{
    // "Ann" and "Lee" give "Ann Lee"; without a first name the name is empty, even if there is a
    // last name.
    std::string name = account.firstName() ? *account.firstName() + " " + account.lastName().value_or("") : std::string();
    // A missing email is passed as empty text, because the schema requires the entry to be there.
    return modelWithDictionary({
        { "name", name },
        { "email", account.email().value_or("") },
        { "identifier", PropertyValue(account.userID()) },
    });
}

void QVContactCapabilities::describe(Schema& s)
{
    s.property("canCollaborateInCore", &QVContactCapabilities::m_canCollaborateInCore, "core_collaborate")
        .property("canCollaborateInBrio", &QVContactCapabilities::m_canCollaborateInBrio, "brio_collaborate")
        .requiredKeys({ "canCollaborateInCore", "canCollaborateInBrio" })
        .ignoresUnknownKeys();
}

void QVContactListResult::describe(Schema& s)
{
    QVJSONTransformer<bool> message;
    // Anything but the exact string "ok", including a value of another type, reads as false and
    // not as a failed conversion.
    message.forward = [](const Json::Value& json) -> std::optional<bool> { return json.isString() && json.asString() == "ok"; };
    message.reverse = [](const bool& success) -> std::optional<Json::Value> { return Json::Value(success ? "ok" : ""); };
    // Neither entry is required here, in contrast to the capabilities above.
    s.property("success", &QVContactListResult::m_success, "message", message)
        .property("contacts", &QVContactListResult::m_contacts, "data")
        .ignoresUnknownKeys();
}
