#include <app/library/remote_kevra.h>

#include <platform/base/log_sink.h>
#include <platform/dispatch/queue.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/keyed_archive.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace pf = platform::foundation;
using platform::base::LogLevel;
using platform::base::logMessage;

namespace {

// The service writes its dates as Berlin wall time without a zone. Formatters are not
// thread-safe, so each thread has its own pair.
const pf::DateFormatter& serverDateFormatter(bool fractional)
{
    auto make = [](const char* pattern) {
        auto made = pf::DateFormatter::create(pattern, "en", "Europe/Berlin");
        KEVRA_ASSERT(made.hasValue(), "the server date formatter");
        return std::move(*made);
    };
    thread_local const pf::DateFormatter plain = make("yyyy-MM-dd'T'HH:mm:ss");
    thread_local const pf::DateFormatter withMilliseconds = make("yyyy-MM-dd'T'HH:mm:ss.SSS");
    return fractional ? withMilliseconds : plain;
}

// Days from 1970-01-01 to a date of the Gregorian calendar.
constexpr long long daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr int daysInMonth(int year, int month)
{
    constexpr int days[] { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// How far a day's wall time is ahead of UTC, in seconds, when it is the same all day; none on
// a day summer time begins or ends.
std::optional<long long> offsetOfDay(std::string_view day, long long midnight)
{
    const auto& formatter = serverDateFormatter(false);
    auto first = formatter.date(std::string(day) + "T00:00:00");
    auto last = formatter.date(std::string(day) + "T23:59:59");
    if (!first || !last)
        return std::nullopt;
    double atFirst = double(midnight) - first->timeIntervalSince1970();
    double atLast = double(midnight + 86399) - last->timeIntervalSince1970();
    if (atFirst != atLast || atFirst != double(static_cast<long long>(atFirst)))
        return std::nullopt;
    return static_cast<long long>(atFirst);
}

// A list brings thousands of dates, most of them sharing their day with others, and the
// formatter takes tens of microseconds a date: a date of the plain form is read here and placed
// by its day's offset, which the formatter gives once a day on each thread. Any other form, an
// impossible field or a day whose offset changes is left to the formatter.
std::optional<Date> plainServerDate(std::string_view text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    bool digits = true;
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                digits = false;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!digits || year < 1970 || year > 2100 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    const long long midnight = daysFromCivil(year, month, day) * 86400;
    thread_local std::unordered_map<int, std::optional<long long>> offsets;
    const int key = (year * 100 + month) * 100 + day;
    auto found = offsets.find(key);
    if (found == offsets.end()) {
        if (offsets.size() >= 4096)
            offsets.clear();
        found = offsets.emplace(key, offsetOfDay(text.substr(0, 10), midnight)).first;
    }
    if (!found->second)
        return std::nullopt;
    return Date::fromTimeIntervalSince1970(double(midnight + hour * 3600 + minute * 60 + second - *found->second));
}

QVJSONTransformer<std::optional<Date>> serverDateTransformer(bool acceptsFractions)
{
    QVJSONTransformer<std::optional<Date>> t;
    t.forward = [acceptsFractions](const Json::Value& json) -> std::optional<std::optional<Date>> {
        if (!json.isString())
            return std::nullopt;
        const char* begin = nullptr;
        const char* end = nullptr;
        json.getString(&begin, &end);
        std::string_view text(begin, static_cast<std::size_t>(end - begin));
        if (auto date = plainServerDate(text))
            return std::optional<Date>(*date);
        if (auto date = serverDateFormatter(false).date(text))
            return std::optional<Date>(*date);
        if (acceptsFractions) {
            if (auto date = serverDateFormatter(true).date(text))
                return std::optional<Date>(*date);
        }
        return std::nullopt;
    };
    t.reverse = [](const std::optional<Date>& date) -> std::optional<Json::Value> {
        if (!date)
            return Json::Value(Json::nullValue);
        return Json::Value(serverDateFormatter(false).string(*date));
    };
    return t;
}

// 0 and 1 only; anything else reads as no value, which the required check then refuses.
QVJSONTransformer<std::optional<unsigned>> copyrightTransformer()
{
    QVJSONTransformer<std::optional<unsigned>> t;
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<unsigned>> {
        if (json.isNumeric() && !json.isBool()) {
            double v = json.asDouble();
            if (v == 0 || v == 1)
                return std::optional<unsigned>(static_cast<unsigned>(v));
        }
        return std::optional<std::optional<unsigned>>(std::in_place, std::nullopt);
    };
    t.reverse = [](const std::optional<unsigned>& v) -> std::optional<Json::Value> {
        return v ? Json::Value(*v) : Json::Value(Json::nullValue);
    };
    return t;
}

// A text that is no URL leaves the field empty instead of failing.
QVJSONTransformer<QVSharedOptional<URL>> lenientURLTransformer()
{
    QVJSONTransformer<QVSharedOptional<URL>> t;
    t.forward = [](const Json::Value& json) -> std::optional<QVSharedOptional<URL>> {
        if (!json.isString())
            return QVSharedOptional<URL>();
        auto url = URL::parse(json.asString());
        return url ? QVSharedOptional<URL>(*url) : QVSharedOptional<URL>();
    };
    t.reverse = [](const QVSharedOptional<URL>& v) -> std::optional<Json::Value> {
        return v.value() ? Json::Value(v.value()->absoluteString()) : Json::Value(Json::nullValue);
    };
    return t;
}

QVJSONTransformer<std::int32_t> revisionTransformer()
{
    QVJSONTransformer<std::int32_t> t;
    t.forward = [](const Json::Value& json) -> std::optional<std::int32_t> {
        if (json.isString()) {
            const std::string text = json.asString();
            if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            long long v = std::stoll(text);
            if (v > std::numeric_limits<std::int32_t>::max())
                return std::nullopt;
            return static_cast<std::int32_t>(v);
        }
        if (json.isNumeric() && !json.isBool()) {
            double v = std::trunc(json.asDouble());
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return std::nullopt;
            return static_cast<std::int32_t>(v);
        }
        return std::nullopt;
    };
    t.reverse = [](const std::int32_t& v) -> std::optional<Json::Value> { return Json::Value(std::to_string(v)); };
    return t;
}

} // namespace

void QVRemoteKevraUserPermissions::describe(QVModelSchema<QVRemoteKevraUserPermissions>& s)
{
    using P = QVRemoteKevraUserPermissions;
    s.property("canEdit", &P::m_canEdit, "can_edit")
        .property("canComment", &P::m_canComment, "can_comment")
        .property("canDelete", &P::m_canDelete, "can_delete")
        .property("canMakeCopy", &P::m_canMakeCopy, "can_make_copy");
}

void QVRemoteKevraOwner::describe(QVModelSchema<QVRemoteKevraOwner>& s)
{
    s.property("userID", &QVRemoteKevraOwner::m_userID, "id")
        .property("firstName", &QVRemoteKevraOwner::m_firstName, "first_name")
        .property("lastName", &QVRemoteKevraOwner::m_lastName, "last_name")
        .requiredKeys({ "userID" });
}

void QVRemoteKevraPreviewURLs::describe(QVModelSchema<QVRemoteKevraPreviewURLs>& s)
{
    using P = QVRemoteKevraPreviewURLs;
    s.property("firstFrame", &P::m_firstFrame, "first_frame", lenientURLTransformer())
        .property("overview", &P::m_overview, "overview", lenientURLTransformer())
        .property("smallerOverview", &P::m_smallerOverview, "smaller_overview", lenientURLTransformer())
        .property("largerOverview", &P::m_largerOverview, "larger_overview", lenientURLTransformer())
        .requiredKeys({ "largerOverview" });
}

template <typename Self>
bool QVRemoteKevraFields<Self>::validate(Error* error) const
{
    if (m_copyright)
        return true;
    logMessage(LogLevel::Error, std::string("missing required copyright field in ") + QVModel<Self>::schema().className());
    if (error)
        *error = Error(QVValidatorErrorDomain, QVValidatorErrorMissing);
    return false;
}

template <typename Self>
Expected<Self> QVRemoteKevraFields<Self>::modelFromJSONDictionary(const Json::Value& json)
{
    if (!json.isObject())
        return QVModel<Self>::modelFromJSONDictionary(json);
    // Permissions the service leaves out stay all false: the member's own default.
    const Json::Value* version = json.find("schema_version", "schema_version" + 14);
    if (version && version->isString())
        return QVModel<Self>::modelFromJSONDictionary(json);
    logMessage(LogLevel::Warning, "remote kevra meta XML schema version validation failed, assuming default");
    Json::Value filled = json;
    filled["schema_version"] = kQVKevraXMLSchemaVersionDefault;
    return QVModel<Self>::modelFromJSONDictionary(filled);
}

template <typename Self>
void QVRemoteKevraFields<Self>::describeCommon(QVModelSchema<Self>& s, bool forMeta)
{
    using F = QVRemoteKevraFields;
    auto dates = serverDateTransformer(!forMeta);
    s.property("oid", member(&F::m_oid), forMeta ? "id" : "oid")
        .property("title", member(&F::m_title), "title")
        .property("description", member(&F::m_description), "description")
        .property("createDate", member(&F::m_createDate), "created_at", dates)
        .property("lastModifyDate", member(&F::m_lastModifyDate), "modified_at", dates)
        .property("ownerUserID", member(&F::m_ownerUserID), "owner_id")
        .property("isPublic", member(&F::m_isPublic), "public")
        .property("isShowcaseProhibited", member(&F::m_isShowcaseProhibited), "showcase_prohibited")
        .property("copyright", member(&F::m_copyright), "copyright", copyrightTransformer())
        .property("currentVersion", member(&F::m_currentVersion), "current_version")
        .property("xmlSchemaVersion", member(&F::m_xmlSchemaVersion), "schema_version")
        .property("contentHash", member(&F::m_contentHash), "hash")
        .property("creationToken", member(&F::m_creationToken), "creation_token")
        .property("userPermissions", member(&F::m_userPermissions), "user_permissions");
    if (forMeta) {
        // Carried in the dictionary form (and the archive) only.
        s.localProperty("privacyAsString", member(&F::m_privacyAsString))
            .localProperty("copyrightAsString", member(&F::m_copyrightAsString))
            .localProperty("storageName", member(&F::m_storageName))
            .localProperty("isNew", member(&F::m_isNew))
            .localProperty("absoluteLandingURL", member(&F::m_absoluteLandingURL))
            .localProperty("previewURLs", member(&F::m_previewURLs));
    } else {
        s.property("privacyAsString", member(&F::m_privacyAsString), "privacy")
            .property("copyrightAsString", member(&F::m_copyrightAsString), "copyright_as_str")
            .property("storageName", member(&F::m_storageName), "storage_name")
            .property("isNew", member(&F::m_isNew), "is_new")
            .property("absoluteLandingURL", member(&F::m_absoluteLandingURL), "absolute_landing_url")
            .property("previewURLs", member(&F::m_previewURLs), "preview_urls");
    }
}

template class QVRemoteKevraFields<QVRemoteKevra>;
template class QVRemoteKevraFields<QVRemoteKevraMeta>;

void QVRemoteKevra::describe(QVModelSchema<QVRemoteKevra>& s)
{
    describeCommon(s, false);
    s.requiredKeys({ "oid", "ownerUserID", "privacyAsString", "isPublic", "copyright" }).ignoresUnknownKeys();
}

QVKevraPrivacy QVRemoteKevra::privacy() const
{
    if (m_privacyAsString) {
        for (auto p : { QVKevraPrivacyReusable, QVKevraPrivacyHidden, QVKevraPrivacyPrivate }) {
            if (QVKevraPrivacyWord(p) == *m_privacyAsString)
                return p;
        }
    }
    return QVKevraPrivacyPublic;
}

bool QVRemoteKevra::isPublicFromPrivacy(QVKevraPrivacy privacy)
{
    return privacy != QVKevraPrivacyPrivate;
}

unsigned QVRemoteKevra::copyrightFromPrivacy(QVKevraPrivacy privacy)
{
    return privacy == QVKevraPrivacyReusable ? 1 : 0;
}

bool QVRemoteKevra::isShowcaseProhibitedFromPrivacy(QVKevraPrivacy privacy)
{
    return privacy == QVKevraPrivacyHidden || privacy == QVKevraPrivacyPrivate;
}

void QVRemoteKevraMeta::describe(QVModelSchema<QVRemoteKevraMeta>& s)
{
    describeCommon(s, true);
    s.property("owner", &QVRemoteKevraMeta::m_owner, "owner")
        .property("thumbnailURL", &QVRemoteKevraMeta::m_thumbnailURL, "thumb_url")
        .requiredKeys({ "oid", "ownerUserID", "isPublic", "isShowcaseProhibited", "copyright" })
        .ignoresUnknownKeys();
}

QVKevraPrivacy QVRemoteKevraMeta::privacyForFlags(const std::optional<std::string>& schemaVersion, bool isPublic,
    bool isShowcaseProhibited, unsigned copyright)
{
    if (QVXMLSchemaVersionIsBrio(schemaVersion))
        return isPublic ? QVKevraPrivacyPublic : QVKevraPrivacyPrivate;
    if (isShowcaseProhibited)
        return isPublic ? QVKevraPrivacyHidden : QVKevraPrivacyPrivate;
    return copyright != 0 ? QVKevraPrivacyReusable : QVKevraPrivacyPublic;
}

std::optional<QVRemoteKevraMeta> QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(const QVRemoteKevra& remoteKevra)
{
    // A whole library's answer is converted at every fetch: a record that converts (every one the
    // service's answer reads into) has its fields copied over; the others go the dictionary way,
    // which logs why they do not.
    const auto& previews = remoteKevra.previewURLs();
    if (remoteKevra.oid() && remoteKevra.copyright() && (!previews || previews->largerOverview()))
        return *copiedFromRemoteKevra(remoteKevra).sharingEqualURLs();
    auto owner = QVRemoteKevraOwner::modelWithDictionary({ { "userID", PropertyValue(remoteKevra.ownerUserID()) },
        { "firstName", PropertyValue(std::string()) }, { "lastName", PropertyValue(std::string()) } });
    PropertyDictionary values = remoteKevra.dictionaryValue();
    // Never carried over, so the result's privacy comes from its flags.
    for (const char* key : { "privacyAsString", "copyrightAsString", "absoluteLandingURL" })
        values.erase(key);
    if (owner)
        values.insert_or_assign("owner", PropertyValue(owner->dictionaryValue()));
    if (remoteKevra.previewURLs() && remoteKevra.previewURLs()->overview())
        values.insert_or_assign("thumbnailURL", PropertyValue(remoteKevra.previewURLs()->overview()->absoluteString()));
    auto made = modelWithDictionary(values);
    if (!made) {
        logMessage(LogLevel::Error, "cannot create descriptor from remote kevra meta: " + made.error().description());
        return std::nullopt;
    }
    return std::move(*made);
}

// What the dictionary way makes of such a record: URLs read back from their text are equal to
// them, so they are shared instead; the owner is the user id with empty names.
QVRemoteKevraMeta QVRemoteKevraMeta::copiedFromRemoteKevra(const QVRemoteKevra& remoteKevra)
{
    QVRemoteKevraMeta meta;
    meta.m_oid = remoteKevra.oid();
    meta.m_title = remoteKevra.title();
    meta.m_description = remoteKevra.description();
    meta.m_createDate = remoteKevra.createDate();
    meta.m_lastModifyDate = remoteKevra.lastModifyDate();
    meta.m_ownerUserID = remoteKevra.ownerUserID();
    meta.m_isPublic = remoteKevra.isPublic();
    meta.m_isShowcaseProhibited = remoteKevra.isShowcaseProhibited();
    meta.m_copyright = remoteKevra.copyright();
    meta.m_currentVersion = remoteKevra.currentVersion();
    meta.m_xmlSchemaVersion = remoteKevra.xmlSchemaVersion();
    meta.m_contentHash = remoteKevra.contentHash();
    meta.m_storageName = remoteKevra.storageName();
    meta.m_creationToken = remoteKevra.creationToken();
    meta.m_isNew = remoteKevra.isNew();
    meta.m_previewURLs = remoteKevra.previewURLs();
    meta.m_userPermissions = remoteKevra.userPermissions();
    QVRemoteKevraOwner owner;
    owner.m_userID = remoteKevra.ownerUserID();
    owner.m_firstName = std::optional<std::string>(std::string());
    owner.m_lastName = std::optional<std::string>(std::string());
    meta.m_owner = std::move(owner);
    if (meta.m_previewURLs && meta.m_previewURLs->overview())
        meta.m_thumbnailURL = meta.m_previewURLs->m_overview;
    return meta;
}

Expected<QVRemoteKevraMeta> QVRemoteKevraMeta::modelWithDictionary(const PropertyDictionary& dictionary)
{
    auto made = QVModel<QVRemoteKevraMeta>::modelWithDictionary(dictionary);
    return made ? std::move(*made).sharingEqualURLs() : made;
}

Expected<QVRemoteKevraMeta> QVRemoteKevraMeta::modelWithArchivedValue(const PropertyValue& value)
{
    auto made = QVModel<QVRemoteKevraMeta>::modelWithArchivedValue(value);
    return made ? std::move(*made).sharingEqualURLs() : made;
}

// A listed kevra's thumbnail is its overview, and its preview sizes often name one picture, so
// equal URLs of a record are held once: a library keeps a record of every kevra.
Expected<QVRemoteKevraMeta> QVRemoteKevraMeta::sharingEqualURLs() &&
{
    if (!m_previewURLs)
        return std::move(*this);
    auto& previews = *m_previewURLs;
    QVSharedOptional<URL>* urls[] = { &previews.m_overview, &previews.m_largerOverview, &previews.m_smallerOverview, &previews.m_firstFrame,
        &m_thumbnailURL };
    for (std::size_t i = 1; i < std::size(urls); ++i) {
        if (!urls[i]->value())
            continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (*urls[i] == *urls[j]) {
                *urls[i] = *urls[j];
                break;
            }
        }
    }
    return std::move(*this);
}

namespace {

// The way from an archive's text straight into a record reads what the archive's quick reader
// would make a value of, and gives up wherever that value could be read otherwise.
struct ArchivedRecordScan {
    pf::KeyedArchiveScanner& s;
    // The texts of the record's preview URLs and thumbnail read so far, as they stand in the
    // archive: an equal text is the same URL, shared instead of parsed again.
    std::string_view urlTexts[4];
    const QVSharedOptional<URL>* urls[4] {};
    std::size_t urlCount = 0;

    // Each member of an object to `each(rank)`, the rank of its key in `keys` (which are in the
    // writer's order); false at a key outside them, out of order or named twice.
    template <std::size_t N, typename Each>
    bool readObject(const std::string_view (&keys)[N], Each&& each)
    {
        s.skipSpace();
        if (!s.take('{'))
            return false;
        s.skipSpace();
        if (s.take('}'))
            return true;
        std::size_t next = 0;
        std::string_view key;
        for (;;) {
            s.skipSpace();
            // No key of a record has an escape.
            if (!s.readPlainString(key))
                return false;
            while (next < N && keys[next] != key)
                ++next;
            if (next == N)
                return false;
            s.skipSpace();
            if (!s.take(':'))
                return false;
            s.skipSpace();
            if (!each(next++))
                return false;
            s.skipSpace();
            if (s.take('}'))
                return true;
            if (!s.take(','))
                return false;
        }
    }

    bool readNull()
    {
        return s.takeWord("null");
    }

    // A boolean or a number as the dictionary form's value gives it to the property; null the
    // property's default. `given`: there and not null.
    template <typename T>
    bool readScalar(T& member, bool* given = nullptr)
    {
        PropertyValue value;
        switch (s.peek()) {
        case 't': value = PropertyValue(true); if (!s.takeWord("true")) return false; break;
        case 'f': value = PropertyValue(false); if (!s.takeWord("false")) return false; break;
        case 'n':
            member = T {};
            return readNull();
        default:
            if (!s.readNumber(value))
                return false;
        }
        auto read = QVModelValue<T>::fromProperty(value);
        if (!read)
            return false;
        member = std::move(*read);
        if (given)
            *given = true;
        return true;
    }

    bool readText(std::optional<std::string>& member, bool* given = nullptr)
    {
        if (s.peek() == 'n') {
            member.reset();
            return readNull();
        }
        member.emplace();
        if (given)
            *given = true;
        return s.readString(*member);
    }

    bool readText(QVSharedOptional<std::string>& member)
    {
        std::optional<std::string> text;
        if (!readText(text))
            return false;
        member = QVSharedOptional<std::string>(std::move(text));
        return true;
    }

    bool readDate(std::optional<Date>& member)
    {
        if (s.peek() == 'n') {
            member.reset();
            return readNull();
        }
        PropertyValue seconds;
        std::string_view tag;
        if (!s.take('{'))
            return false;
        s.skipSpace();
        if (!s.readPlainString(tag) || tag != "$date")
            return false;
        s.skipSpace();
        if (!s.take(':'))
            return false;
        s.skipSpace();
        if (!s.readNumber(seconds))
            return false;
        s.skipSpace();
        if (!s.take('}'))
            return false;
        member = Date::fromTimeIntervalSinceReferenceDate(*seconds.number());
        return true;
    }

    // `shared`: one of the URLs the record holds once where equal.
    bool readURL(QVSharedOptional<URL>& member, bool shared, bool* given = nullptr)
    {
        if (s.peek() == 'n') {
            member = QVSharedOptional<URL>();
            return readNull();
        }
        // The writer escapes nothing in a URL.
        std::string_view text;
        if (!s.readPlainString(text))
            return false;
        if (given)
            *given = true;
        if (shared) {
            for (std::size_t i = 0; i < urlCount; ++i) {
                if (urlTexts[i] == text) {
                    member = *urls[i];
                    return true;
                }
            }
        }
        auto url = URL::parse(text);
        if (!url)
            return false;
        member = QVSharedOptional<URL>(std::optional<URL>(std::move(*url)));
        if (shared && urlCount < 4) {
            urlTexts[urlCount] = text;
            urls[urlCount++] = &member;
        }
        return true;
    }
};

constexpr std::string_view kArchivedMetaKeys[] = { "$class", "absoluteLandingURL", "contentHash", "copyright", "copyrightAsString",
    "createDate", "creationToken", "currentVersion", "description", "isNew", "isPublic", "isShowcaseProhibited", "lastModifyDate", "oid",
    "owner", "ownerUserID", "previewURLs", "privacyAsString", "storageName", "thumbnailURL", "title", "userPermissions",
    "xmlSchemaVersion" };
constexpr std::string_view kArchivedOwnerKeys[] = { "firstName", "lastName", "userID" };
constexpr std::string_view kArchivedPreviewKeys[] = { "firstFrame", "largerOverview", "overview", "smallerOverview" };
constexpr std::string_view kArchivedPermissionKeys[] = { "canComment", "canDelete", "canEdit", "canMakeCopy" };

} // namespace

std::optional<QVRemoteKevraMeta> QVRemoteKevraMeta::quicklyReadArchivedRecord(pf::KeyedArchiveScanner& scanner)
{
    ArchivedRecordScan scan { scanner };
    QVRemoteKevraMeta meta;
    bool hasClass = false, hasOID = false, hasOwnerUserID = false, hasIsPublic = false, hasIsShowcaseProhibited = false, hasCopyright = false;
    bool read = scan.readObject(kArchivedMetaKeys, [&](std::size_t rank) {
        switch (rank) {
        case 0: {
            std::string_view name;
            hasClass = scanner.readPlainString(name) && name == className();
            return hasClass;
        }
        case 1: return scan.readURL(meta.m_absoluteLandingURL, false);
        case 2: return scan.readText(meta.m_contentHash);
        case 3: return scan.readScalar(meta.m_copyright, &hasCopyright);
        case 4: return scan.readText(meta.m_copyrightAsString);
        case 5: return scan.readDate(meta.m_createDate);
        case 6: return scan.readText(meta.m_creationToken);
        case 7: return scan.readScalar(meta.m_currentVersion);
        case 8: return scan.readText(meta.m_description);
        case 9: return scan.readScalar(meta.m_isNew);
        case 10: return scan.readScalar(meta.m_isPublic, &hasIsPublic);
        case 11: return scan.readScalar(meta.m_isShowcaseProhibited, &hasIsShowcaseProhibited);
        case 12: return scan.readDate(meta.m_lastModifyDate);
        case 13: return scan.readText(meta.m_oid, &hasOID);
        case 14: {
            if (scanner.peek() == 'n') {
                meta.m_owner.reset();
                return scan.readNull();
            }
            QVRemoteKevraOwner owner;
            bool hasUserID = false;
            bool ownerRead = scan.readObject(kArchivedOwnerKeys, [&](std::size_t field) {
                switch (field) {
                case 0: return scan.readText(owner.m_firstName);
                case 1: return scan.readText(owner.m_lastName);
                default: return scan.readScalar(owner.m_userID, &hasUserID);
                }
            });
            if (!ownerRead || !hasUserID)
                return false;
            meta.m_owner = std::move(owner);
            return true;
        }
        case 15: return scan.readScalar(meta.m_ownerUserID, &hasOwnerUserID);
        case 16: {
            if (scanner.peek() == 'n') {
                meta.m_previewURLs.reset();
                return scan.readNull();
            }
            // Read in place: the URLs shared within the record point into it.
            meta.m_previewURLs = QVRemoteKevraPreviewURLs();
            auto& previews = *meta.m_previewURLs;
            bool hasLargerOverview = false;
            bool previewsRead = scan.readObject(kArchivedPreviewKeys, [&](std::size_t field) {
                switch (field) {
                case 0: return scan.readURL(previews.m_firstFrame, true);
                case 1: return scan.readURL(previews.m_largerOverview, true, &hasLargerOverview);
                case 2: return scan.readURL(previews.m_overview, true);
                default: return scan.readURL(previews.m_smallerOverview, true);
                }
            });
            return previewsRead && hasLargerOverview;
        }
        case 17: return scan.readText(meta.m_privacyAsString);
        case 18: return scan.readText(meta.m_storageName);
        case 19: return scan.readURL(meta.m_thumbnailURL, true);
        case 20: return scan.readText(meta.m_title);
        case 21: {
            if (scanner.peek() == 'n') {
                meta.m_userPermissions = QVRemoteKevraUserPermissions();
                return scan.readNull();
            }
            QVRemoteKevraUserPermissions permissions;
            bool permissionsRead = scan.readObject(kArchivedPermissionKeys, [&](std::size_t field) {
                switch (field) {
                case 0: return scan.readScalar(permissions.m_canComment);
                case 1: return scan.readScalar(permissions.m_canDelete);
                case 2: return scan.readScalar(permissions.m_canEdit);
                default: return scan.readScalar(permissions.m_canMakeCopy);
                }
            });
            meta.m_userPermissions = permissions;
            return permissionsRead;
        }
        default: return scan.readText(meta.m_xmlSchemaVersion);
        }
    });
    // A record without a required field is refused, and logged, by the way through the values.
    if (!read || !hasClass || !hasOID || !hasOwnerUserID || !hasIsPublic || !hasIsShowcaseProhibited || !hasCopyright)
        return std::nullopt;
    auto shared = std::move(meta).sharingEqualURLs();
    if (!shared)
        return std::nullopt;
    return std::move(*shared);
}

void QVRemoteKevraChecksum::describe(QVModelSchema<QVRemoteKevraChecksum>& s)
{
    s.property("checksum", &QVRemoteKevraChecksum::m_checksum, "hash").requiredKeys({ "checksum" }).ignoresUnknownKeys();
}

void QVRemoteKevraRevision::describe(QVModelSchema<QVRemoteKevraRevision>& s)
{
    s.property("revisionNumber", &QVRemoteKevraRevision::m_revisionNumber, "version", revisionTransformer()).requiredKeys({ "revisionNumber" });
}

void QVRemoteKevraListMeta::describe(QVModelSchema<QVRemoteKevraListMeta>& s)
{
    s.property("totalCount", &QVRemoteKevraListMeta::m_totalCount, "total_count").requiredKeys({ "totalCount" });
}

void QVRemoteKevraListResult::describe(QVModelSchema<QVRemoteKevraListResult>& s)
{
    s.property("meta", &QVRemoteKevraListResult::m_meta, "meta")
        .property("objects", &QVRemoteKevraListResult::m_objects, "objects")
        .requiredKeys({ "meta", "objects" });
}

std::optional<QVRemoteKevraListResult> QVRemoteKevraListResult::remoteKevraListResultFromRemoteKevras(const std::vector<QVRemoteKevra>& remoteKevras)
{
    QVRemoteKevraListResult result;
    auto meta = QVRemoteKevraListMeta::modelWithDictionary({ { "totalCount", PropertyValue(static_cast<std::int64_t>(remoteKevras.size())) } });
    if (!meta)
        return std::nullopt;
    result.m_meta = std::move(*meta);
    // Each converted on its own, and the list may hold a whole library: across the pool.
    std::vector<std::optional<QVRemoteKevraMeta>> converted(remoteKevras.size());
    platform::dispatch::concurrentlyForRanges(remoteKevras.size(), 32, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            converted[i] = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(remoteKevras[i]);
    });
    result.m_objects.reserve(remoteKevras.size());
    for (auto& meta : converted) {
        if (!meta)
            return std::nullopt;
        result.m_objects.push_back(std::move(*meta));
    }
    return result;
}
