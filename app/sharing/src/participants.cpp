/*
 * Maps participant JSON onto two models through a schema, and picks the presenting participant out
 * of a parsed list.
 */
#include <app/sharing/participants.h>

#include <app/sharing/avatar_url.h>

using platform::foundation::URL;

void QVParticipant::describe(Schema& s)
{
    QVJSONTransformer<std::optional<URL>> avatar;
    avatar.forward = [](const Json::Value& json) -> std::optional<std::optional<URL>> {
        // A value that is not a string gives an empty URL inside a filled outer optional.
        return json.isString() ? qv_webAvatarURL(json.asString()) : std::optional<URL>();
    };
    avatar.reverse = [](const std::optional<URL>& url) -> std::optional<Json::Value> {
        if (!url)
            return std::nullopt;
        return Json::Value(url->absoluteString());
    };
    QVJSONTransformer<bool> presenting;
    // The flag travels as text: the exact string "true" gives true, and any other value reads as
    // false.
    presenting.forward = [](const Json::Value& json) -> std::optional<bool> { return json.isString() && json.asString() == "true"; };
    presenting.reverse = [](const bool& value) -> std::optional<Json::Value> { return Json::Value(value ? "true" : "false"); };
    s.property("name", &QVParticipant::m_name)
        .property("email", &QVParticipant::m_email)
        .property("avatarURL", &QVParticipant::m_avatarURL, "avatar", avatar)
        .property("isPresenting", &QVParticipant::m_isPresenting, "presenting", presenting)
        .ignoresUnknownKeys();
}

void QVParticipants::describe(Schema& s)
{
    // The required keys are property names: "allParticipants" is read from the JSON key "users".
    s.property("oid", &QVParticipants::m_oid)
        .property("allParticipants", &QVParticipants::m_allParticipants, "users")
        .requiredKeys({ "oid", "allParticipants" })
        .ignoresUnknownKeys();
}

std::optional<QVParticipant> QVParticipants::presenter() const
{
    // The dereference relies on the list being a required key. The first participant marked as
    // presenting wins.
    for (const auto& participant : *m_allParticipants) {
        if (participant.isPresenting())
            return participant;
    }
    return std::nullopt;
}
