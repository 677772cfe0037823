/*
 * Builds collaborators from dictionaries and from JSON, and reads the answer to a change of
 * sharing permissions. A role is stored as three flags: withFlags translates a "role" entry into
 * them on the way in, and role() derives the number again on the way out. JSON and updates are
 * both brought into dictionary form and end in modelWithDictionary, so that is the place where the
 * flags are settled.
 */
#include <app/sharing/collaborator.h>

#include <app/sharing/avatar_url.h>

namespace {

QVJSONTransformer<std::optional<platform::foundation::URL>> avatarURLJSONTransformer()
{
    QVJSONTransformer<std::optional<platform::foundation::URL>> transformer;
    // The outer optional tells whether the entry could be read, the inner one whether there is an
    // address. A value that is no string, or an address that qv_webAvatarURL refuses, gives an
    // empty inner optional, so a bad picture does not cost the whole collaborator.
    transformer.forward = [](const Json::Value& json) -> std::optional<std::optional<platform::foundation::URL>> {
        if (!json.isString())
            return std::optional<platform::foundation::URL>();
        return qv_webAvatarURL(json.asString());
    };
    transformer.reverse = [](const std::optional<platform::foundation::URL>& url) -> std::optional<Json::Value> {
        if (!url)
            return std::nullopt;
        return Json::Value(url->absoluteString());
    };
    return transformer;
}

// The role entry replaced by the three flags, and absent flags filled with false.
PropertyDictionary withFlags(PropertyDictionary dictionary)
{
    auto role = dictionary.find("role");
    if (role != dictionary.end()) {
        // A role that is not a number is read as 0.
        long value = role->second.number() ? long(*role->second.number()) : 0;
        dictionary.erase(role);
        // The role overrides flags given beside it, since all three are assigned. The editor role
        // gives false, true, false; a role matching none of the three leaves them all false, and
        // role() then reports QVCollaboratorRoleNone.
        dictionary.insert_or_assign("isOwner", PropertyValue(value == QVCollaboratorRoleOwner));
        dictionary.insert_or_assign("isEditor", PropertyValue(value == QVCollaboratorRoleEditor));
        dictionary.insert_or_assign("isViewer", PropertyValue(value == QVCollaboratorRoleViewer));
    }
    // The schema requires the three flags, so those still absent must be filled in before the
    // model is built.
    for (const char* flag : { "isOwner", "isEditor", "isViewer" }) {
        if (!dictionary.count(flag))
            dictionary.emplace(flag, PropertyValue(false));
    }
    return dictionary;
}

} // namespace

void QVQDCollaborator::describe(Schema& s)
{
    // As the flags are filled in beforehand, the email is the one required entry that the source
    // itself has to supply.
    s.property("name", &QVQDCollaborator::m_name)
        .property("userID", &QVQDCollaborator::m_userID, "id")
        .property("isOwner", &QVQDCollaborator::m_isOwner, "is_owner")
        .property("isEditor", &QVQDCollaborator::m_isEditor, "is_editor")
        .property("isViewer", &QVQDCollaborator::m_isViewer, "is_viewer")
        .property("avatarURL", &QVQDCollaborator::m_avatarURL, "avatar", avatarURLJSONTransformer())
        .property("email", &QVQDCollaborator::m_email)
        .requiredKeys({ "isOwner", "isEditor", "isViewer", "email" })
        .ignoresUnknownKeys();
}

Expected<QVQDCollaborator> QVQDCollaborator::modelWithDictionary(PropertyDictionary dictionary)
{
    // The base class is named explicitly: an unqualified call would find this method again and
    // recurse without end.
    return QVModel<QVQDCollaborator>::modelWithDictionary(withFlags(std::move(dictionary)));
}

Expected<QVQDCollaborator> QVQDCollaborator::modelFromJSONDictionary(const Json::Value& json)
{
    // JSON is read into the dictionary form first, so it meets the same construction.
    auto read = QVModel<QVQDCollaborator>::modelFromJSONDictionary([&] {
        // The flags are filled under their JSON names here, because this first reading already
        // requires them and withFlags knows the dictionary names. JSON that is no object goes on
        // unchanged.
        Json::Value filled = json;
        if (filled.isObject()) {
            for (const char* key : { "is_owner", "is_editor", "is_viewer" }) {
                if (!filled.isMember(key))
                    filled[key] = false;
            }
        }
        return filled;
    }());
    if (!read)
        return read.error();
    return modelWithDictionary(read->dictionaryValue());
}

std::optional<QVQDCollaborator> QVQDCollaborator::modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const
{
    // With nothing to change, the copy is returned without building the model again.
    if (changes.empty())
        return *this;
    PropertyDictionary merged = dictionaryValue();
    if (changes.count("role")) {
        // A new role decides all three flags, so the current ones are dropped: an owner given the
        // editor role ends with isEditor alone.
        for (const char* flag : { "isOwner", "isEditor", "isViewer" })
            merged.erase(flag);
    }
    // Changes win over current values, and the merged whole is then constructed like a new
    // collaborator. If that construction fails the caller gets no value, and this object is
    // untouched in either case.
    for (const auto& [key, value] : changes)
        merged.insert_or_assign(key, value);
    auto made = modelWithDictionary(std::move(merged));
    return made ? std::optional<QVQDCollaborator>(std::move(*made)) : std::nullopt;
}

std::optional<std::string> QVQDCollaborator::avatarURL() const
{
    return m_avatarURL ? std::optional<std::string>(m_avatarURL->absoluteString()) : std::nullopt;
}

long QVQDCollaborator::role() const
{
    // The order matters when several flags are set: the first match wins, so isOwner together with
    // isEditor reads as owner.
    if (m_isOwner)
        return QVCollaboratorRoleOwner;
    if (m_isEditor)
        return QVCollaboratorRoleEditor;
    if (m_isViewer)
        return QVCollaboratorRoleViewer;
    return QVCollaboratorRoleNone;
}

void QVSetSharingPermissionsResult::describe(Schema& s)
{
    QVJSONTransformer<std::optional<QVQDCollaborator>> collaboratorJSONTransformer;
    // Unlike a bad avatar, an unreadable collaborator empties the outer optional, so the entry
    // itself fails to convert.
    collaboratorJSONTransformer.forward = [](const Json::Value& json) -> std::optional<std::optional<QVQDCollaborator>> {
        auto collaborator = QVQDCollaborator::modelFromJSONDictionary(json);
        if (!collaborator)
            return std::nullopt;
        return std::optional<QVQDCollaborator>(std::move(*collaborator));
    };
    collaboratorJSONTransformer.reverse = [](const std::optional<QVQDCollaborator>& c) -> std::optional<Json::Value> {
        if (!c)
            return std::nullopt;
        auto json = c->JSONDictionary();
        return json ? std::optional<Json::Value>(std::move(*json)) : std::nullopt;
    };
    // Both entries are required, so "success" without a "user" does not make a result.
    s.property("success", &QVSetSharingPermissionsResult::m_success)
        .property("collaborator", &QVSetSharingPermissionsResult::m_collaborator, "user", collaboratorJSONTransformer)
        .requiredKeys({ "success", "collaborator" })
        .ignoresUnknownKeys();
}
