/*
 * Maps sharing details between JSON and a model, and answers questions about who may see or edit.
 * The sharing level is held as two flags, isPublic and isShowcaseProhibited: a "privacy" entry is
 * turned into them before the model is built, and privacy() derives the level back from them. A
 * non-empty update builds a new model by the same route, so it gets the same conversion.
 */
#include <app/sharing/sharing_information.h>

namespace {

// Without a "privacy" entry the dictionary comes back unchanged. With one, both flags are
// replaced, even if the caller also supplied them.
PropertyDictionary withFlagsFromPrivacy(PropertyDictionary dictionary)
{
    auto entry = dictionary.find("privacy");
    if (entry == dictionary.end())
        return dictionary;
    // The number is copied out before erase, which invalidates the iterator.
    auto n = static_cast<unsigned long>(entry->second.number().value_or(0));
    dictionary.erase(entry);
    // QVSharingPrivacyPeopleWithTheLink gives isPublic true and isShowcaseProhibited true;
    // QVSharingPrivacyMyCollaborators gives false and true. privacy() reads the same pairs back,
    // so the two must change together.
    dictionary.insert_or_assign("isPublic", PropertyValue(n != QVSharingPrivacyMyCollaborators));
    dictionary.insert_or_assign("isShowcaseProhibited",
        PropertyValue(n == QVSharingPrivacyPeopleWithTheLink || n == QVSharingPrivacyMyCollaborators));
    return dictionary;
}

} // namespace

void QVSharingInformation::describe(Schema& s)
{
    QVJSONTransformer<std::optional<unsigned long>> copyright;
    // Only 0 and 1 are kept. A 2 or a string gives a filled outer optional around an empty inner
    // one, which validate() then rejects.
    copyright.forward = [](const Json::Value& json) -> std::optional<std::optional<unsigned long>> {
        if (json.isIntegral() && (json.asLargestInt() == 0 || json.asLargestInt() == 1))
            return std::optional<unsigned long>(static_cast<unsigned long>(json.asLargestInt()));
        // Unmapped: the entry reads as missing.
        return std::optional<unsigned long>();
    };
    copyright.reverse = [](const std::optional<unsigned long>& value) -> std::optional<Json::Value> {
        if (!value)
            return std::nullopt;
        return Json::Value(Json::UInt64(*value));
    };
    QVJSONTransformer<std::optional<platform::foundation::URL>> landing;
    landing.forward = [](const Json::Value& json) -> std::optional<std::optional<platform::foundation::URL>> {
        if (!json.isString())
            return std::optional<platform::foundation::URL>();
        auto url = platform::foundation::URL::parse(json.asString());
        return url ? std::optional<platform::foundation::URL>(*url) : std::optional<platform::foundation::URL>();
    };
    landing.reverse = [](const std::optional<platform::foundation::URL>& url) -> std::optional<Json::Value> {
        if (!url)
            return std::nullopt;
        return Json::Value(url->absoluteString());
    };
    // requiredKeys takes property names such as isPublic, not JSON names such as public. "privacy"
    // is not a property here, so it has to be converted before the model is built.
    s.property("viewers", &QVSharingInformation::m_viewers)
        .property("editors", &QVSharingInformation::m_editors)
        .property("canonicalLandingURL", &QVSharingInformation::m_canonicalLandingURL, "canonical_landing_url_short", landing)
        .property("canInviteForEdit", &QVSharingInformation::m_canInviteForEdit, "can_invite_for_edit")
        .property("canInviteForView", &QVSharingInformation::m_canInviteForView, "can_invite_for_view")
        .property("canRemoveCollaborator", &QVSharingInformation::m_canRemoveCollaborator, "can_remove_collaborator")
        .property("isOwner", &QVSharingInformation::m_isOwner, "is_owner")
        .property("isPublic", &QVSharingInformation::m_isPublic, "public")
        .property("isShowcaseProhibited", &QVSharingInformation::m_isShowcaseProhibited, "showcase_prohibited")
        .property("copyright", &QVSharingInformation::m_copyright, "copyright", copyright)
        .requiredKeys({ "viewers", "editors", "canonicalLandingURL", "canInviteForEdit", "canInviteForView", "canRemoveCollaborator",
            "isOwner", "isPublic", "isShowcaseProhibited", "copyright" })
        .ignoresUnknownKeys();
}

Expected<QVSharingInformation> QVSharingInformation::modelWithDictionary(PropertyDictionary dictionary)
{
    return QVModel<QVSharingInformation>::modelWithDictionary(withFlagsFromPrivacy(std::move(dictionary)));
}

bool QVSharingInformation::validate(Error* error) const
{
    // A value the mapping turned into nothing fails as a missing entry would.
    const char* missing = !m_copyright ? "copyright" : !m_canonicalLandingURL ? "canonicalLandingURL" : nullptr;
    if (!missing)
        return true;
    qv_model_detail::logMissingRequiredKey(missing, className());
    if (error)
        *error = Error(QVValidatorErrorDomain, QVValidatorErrorMissing);
    return false;
}

// Leaves this model untouched. An empty result means the merged dictionary made no valid model;
// the error detail is dropped.
std::optional<QVSharingInformation> QVSharingInformation::modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const
{
    if (changes.empty())
        return *this;
    // Changes win over current values with the same key. A changed "privacy" also beats any old
    // flags carried in here, because modelWithDictionary overwrites them.
    PropertyDictionary merged = dictionaryValue();
    for (const auto& [key, value] : changes)
        merged.insert_or_assign(key, value);
    auto made = modelWithDictionary(std::move(merged));
    return made ? std::optional<QVSharingInformation>(std::move(*made)) : std::nullopt;
}

unsigned long QVSharingInformation::privacy() const
{
    if (!m_isPublic)
        return QVSharingPrivacyMyCollaborators;
    return m_isShowcaseProhibited ? QVSharingPrivacyPeopleWithTheLink : QVSharingPrivacyAnyone;
}

// Editors without a user ID are skipped. m_editors must hold a value.
bool QVSharingInformation::containsUserAsEditor(const QVUserAccount& account) const
{
    for (const auto& editor : *m_editors) {
        if (editor.userID() && *editor.userID() == account.userID())
            return true;
    }
    return false;
}

// A list holding just the account gives false, the account plus one other gives true, and two
// others without the account give false.
bool QVSharingInformation::isInCoeditForUserAccount(const QVUserAccount& account) const
{
    return m_editors->size() >= 2 && containsUserAsEditor(account);
}
