#include <app/accounts/user_account_coder.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <platform/foundation/keyed_archive.h>

namespace pf = platform::foundation;
using pf::PropertyArray;
using pf::PropertyDictionary;
using pf::PropertyValue;

namespace {

constexpr const char* kAccountClass = "QVUserAccount";
constexpr const char* kOrganizationClass = "QVOrganization";
constexpr const char* kAdminClass = "QVAdminUserData";
constexpr const char* kLegacyAdminClass = "QVBrioAdminUserData";

PropertyValue flag(bool value)
{
    return std::int64_t(value ? 1 : 0);
}

std::optional<std::int64_t> integerOf(const PropertyValue* value)
{
    if (!value)
        return std::nullopt;
    if (auto i = value->integer())
        return *i;
    if (auto b = value->boolean())
        return *b ? 1 : 0;
    if (auto r = value->real())
        return static_cast<std::int64_t>(*r);
    return std::nullopt;
}

const PropertyValue* entry(const PropertyDictionary& dictionary, const char* key)
{
    auto it = dictionary.find(key);
    return it == dictionary.end() || it->second.isNull() ? nullptr : &it->second;
}

void copyString(const PropertyDictionary& from, const char* key, PropertyDictionary& to)
{
    if (auto value = entry(from, key); value && value->string())
        to[key] = *value;
}

void copyInteger(const PropertyDictionary& from, const char* key, PropertyDictionary& to)
{
    if (auto number = integerOf(entry(from, key)))
        to[key] = *number;
}

void copyBoolean(const PropertyDictionary& from, const char* key, PropertyDictionary& to)
{
    if (auto number = integerOf(entry(from, key)))
        to[key] = *number != 0;
}

PropertyValue archivedAdmin(const QVAdminUserData& admin)
{
    PropertyDictionary fields { { "userID", admin.userID() } };
    if (admin.email())
        fields["email"] = *admin.email();
    return pf::makeArchivedObject(kAdminClass, std::move(fields));
}

PropertyValue archivedOrganization(const QVOrganization& organization)
{
    PropertyDictionary fields {
        { "isAdmin", flag(organization.isAdmin()) },
        { "organizationID", organization.organizationID() },
        { "isViewerIdentificationDisabled", flag(organization.isViewerIdentificationDisabled()) },
        { "isAnalyticsDisabled", flag(organization.isAnalyticsDisabled()) },
        { "isPublicKevrasDisabled", flag(organization.isPublicKevrasDisabled()) },
    };
    if (organization.admins()) {
        PropertyArray admins;
        for (const auto& admin : *organization.admins())
            admins.push_back(archivedAdmin(admin));
        fields["admins"] = std::move(admins);
    }
    return pf::makeArchivedObject(kOrganizationClass, std::move(fields));
}

// The dictionary form of the archived administrators; those that are no such record are skipped.
PropertyArray decodedAdmins(const PropertyValue* value)
{
    PropertyArray admins;
    if (!value || !value->array())
        return admins;
    for (const auto& element : *value->array()) {
        auto fields = pf::archivedObjectProperties(element, kAdminClass);
        if (!fields)
            fields = pf::archivedObjectProperties(element, kLegacyAdminClass);
        if (!fields)
            continue;
        PropertyDictionary admin;
        copyString(*fields, "email", admin);
        copyInteger(*fields, "userID", admin);
        admins.push_back(std::move(admin));
    }
    return admins;
}

std::optional<PropertyDictionary> decodedOrganization(const PropertyValue* value)
{
    if (!value)
        return std::nullopt;
    auto fields = pf::archivedObjectProperties(*value, kOrganizationClass);
    if (!fields)
        return std::nullopt;
    PropertyDictionary organization;
    copyBoolean(*fields, "isAdmin", organization);
    copyInteger(*fields, "organizationID", organization);
    copyBoolean(*fields, "isViewerIdentificationDisabled", organization);
    copyBoolean(*fields, "isAnalyticsDisabled", organization);
    copyBoolean(*fields, "isPublicKevrasDisabled", organization);
    if (entry(*fields, "admins"))
        organization["admins"] = decodedAdmins(entry(*fields, "admins"));
    return organization;
}

// The zooming edition's organisation as earlier versions kept it: the first of the ids the
// user is a member of, and the administrators, the user among them or not.
std::optional<PropertyDictionary> legacyOrganization(const PropertyDictionary& fields, std::int64_t userID)
{
    auto members = entry(fields, "memberOfOrganizations");
    if (!members || !members->array() || members->array()->empty())
        return std::nullopt;
    logError("Legacy account migration", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate });
    auto admins = decodedAdmins(entry(fields, "admins"));
    bool isAdmin = false;
    for (const auto& admin : admins) {
        if (integerOf(entry(*admin.dictionary(), "userID")) == userID) {
            isAdmin = true;
            break;
        }
    }
    return PropertyDictionary {
        { "organizationID", integerOf(&members->array()->front()).value_or(0) },
        { "admins", std::move(admins) },
        { "isAdmin", isAdmin },
        { "isViewerIdentificationDisabled", false },
        { "isAnalyticsDisabled", false },
        { "isPublicKevrasDisabled", false },
    };
}

} // namespace

PropertyValue QVUserAccountCoder::archivedValue(const QVUserAccount& account)
{
    PropertyDictionary fields {
        { "userID", account.userID() },
        { "prefersSSL", flag(account.prefersSSL()) },
        { "isGuest", flag(account.isGuest()) },
    };
    if (account.firstName())
        fields["firstName"] = *account.firstName();
    if (account.lastName())
        fields["lastName"] = *account.lastName();
    if (account.username())
        fields["username"] = *account.username();
    if (account.email())
        fields["email"] = *account.email();
    if (account.rawValue().dictionary())
        fields["rawValue"] = account.rawValue();
    if (account.coreOrganization())
        fields["coreOrganization"] = archivedOrganization(*account.coreOrganization());
    if (account.brioOrganization())
        fields["brioOrganization"] = archivedOrganization(*account.brioOrganization());
    return pf::makeArchivedObject(kAccountClass, std::move(fields));
}

Expected<QVUserAccount> QVUserAccountCoder::accountWithArchivedValue(const PropertyValue& value)
{
    auto fields = pf::archivedObjectProperties(value, kAccountClass);
    if (!fields)
        return fields.error();
    PropertyDictionary account;
    copyString(*fields, "firstName", account);
    copyString(*fields, "lastName", account);
    copyString(*fields, "username", account);
    copyString(*fields, "email", account);
    copyInteger(*fields, "userID", account);
    copyBoolean(*fields, "prefersSSL", account);
    copyBoolean(*fields, "isGuest", account);
    if (auto raw = entry(*fields, "rawValue"); raw && raw->dictionary())
        account["rawValue"] = *raw;
    if (auto core = decodedOrganization(entry(*fields, "coreOrganization")))
        account["coreOrganization"] = std::move(*core);
    if (auto brio = decodedOrganization(entry(*fields, "brioOrganization")))
        account["brioOrganization"] = std::move(*brio);
    if (auto legacy = legacyOrganization(*fields, integerOf(entry(*fields, "userID")).value_or(0)))
        account["coreOrganization"] = std::move(*legacy);
    return QVUserAccount::modelWithDictionary(account);
}

pf::Data QVUserAccountCoder::encodeUserAccount(const QVUserAccount& account)
{
    auto text = pf::encodeKeyedArchive(*archivedValue(account).dictionary());
    return pf::Data(text.begin(), text.end());
}

std::optional<QVUserAccount> QVUserAccountCoder::decodeUserAccount(const pf::Data& data)
{
    auto top = pf::decodeKeyedArchive(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!top)
        return std::nullopt;
    auto account = accountWithArchivedValue(PropertyValue(std::move(*top)));
    if (!account)
        return std::nullopt;
    return std::move(*account);
}
