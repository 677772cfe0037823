#include <app/library/remote_kevra.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/keyed_archive.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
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

// The date a server text stands for; none when it is refused.
std::optional<Date> serverDate(std::string_view text, bool acceptsFractions)
{
    if (auto date = plainServerDate(text))
        return date;
    if (auto date = serverDateFormatter(false).date(text))
        return *date;
    if (acceptsFractions) {
        if (auto date = serverDateFormatter(true).date(text))
            return *date;
    }
    return std::nullopt;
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
        if (auto date = serverDate(std::string_view(begin, static_cast<std::size_t>(end - begin)), acceptsFractions))
            return std::optional<Date>(*date);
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

// Reads a list answer straight into its records, without the JSON tree, the copies of its
// slices and the walk over it: at a returning start the answer holds the whole library. It
// takes only the form it is sure of and gives up at anything else (an escape other than the
// short ones, a number in another spelling or beyond its range, a field given twice or with a
// value of another kind, deep nesting, a record the JSON way refuses or warns about, any
// error); the JSON way then reads the text, so the records never depend on which one read them.
class QVRemoteKevraListReader final : public platform::foundation::JSONTextScanner {
public:
    explicit QVRemoteKevraListReader(std::string_view text) : JSONTextScanner(text) {}

    std::optional<std::vector<QVRemoteKevra>> read()
    {
        if (!knowsTheRecords())
            return std::nullopt;
        std::vector<QVRemoteKevra> records;
        // Room for a record per 300 bytes of text (the service's take more), so the list is
        // seldom moved as it grows.
        records.reserve(static_cast<std::size_t>(m_end - m_at) / 300);
        skipSpace();
        if (!take('['))
            return std::nullopt;
        skipSpace();
        if (!take(']')) {
            for (;;) {
                skipSpace();
                records.push_back(QVModelAccess<QVRemoteKevra>::make());
                if (!readRecord(records.back()))
                    return std::nullopt;
                skipSpace();
                if (take(']'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return records;
    }

private:
    // Far below the JSON reader's limit: deeper texts are left to it.
    static constexpr int kDepthLimit = 64;

    enum Field : unsigned {
        Oid, Title, Description, CreatedAt, ModifiedAt, OwnerID, Public, ShowcaseProhibited, Copyright, CurrentVersion,
        SchemaVersion, Hash, CreationToken, UserPermissions, Privacy, CopyrightAsString, StorageName, IsNew,
        AbsoluteLandingURL, PreviewURLs, FieldCount
    };
    static constexpr std::string_view kFieldKeys[FieldCount] = { "oid", "title", "description", "created_at", "modified_at",
        "owner_id", "public", "showcase_prohibited", "copyright", "current_version", "schema_version", "hash", "creation_token",
        "user_permissions", "privacy", "copyright_as_str", "storage_name", "is_new", "absolute_landing_url", "preview_urls" };
    static constexpr std::string_view kPermissionKeys[] = { "can_edit", "can_comment", "can_delete", "can_make_copy" };
    static constexpr std::string_view kPreviewKeys[] = { "first_frame", "overview", "smaller_overview", "larger_overview" };

    static constexpr std::uint32_t bit(unsigned field) { return std::uint32_t(1) << field; }

    // The keys this reader fills are every key the records map, and the required ones those it
    // requires: a field added to a record leaves its answers to the JSON way until it is here.
    template <typename M, std::size_t N>
    static bool mapsExactly(const std::string_view (&keys)[N], std::vector<std::string> required)
    {
        const auto& schema = M::schema();
        std::size_t mapped = 0;
        for (const auto& p : schema.properties()) {
            if (p->keyPath.empty())
                continue;
            ++mapped;
            if (p->keyPath.size() != 1 || std::find(std::begin(keys), std::end(keys), p->keyPath[0]) == std::end(keys))
                return false;
        }
        return mapped == N && schema.requiredKeyNames() == required;
    }

    static bool knowsTheRecords()
    {
        static const bool known = mapsExactly<QVRemoteKevra>(kFieldKeys, { "oid", "ownerUserID", "privacyAsString", "isPublic", "copyright" })
            && mapsExactly<QVRemoteKevraUserPermissions>(kPermissionKeys, {})
            && mapsExactly<QVRemoteKevraPreviewURLs>(kPreviewKeys, { "largerOverview" });
        return known;
    }

    template <std::size_t N>
    static std::size_t indexOf(const std::string_view (&keys)[N], std::string_view key)
    {
        return static_cast<std::size_t>(std::find(std::begin(keys), std::end(keys), key) - std::begin(keys));
    }

    bool takeNull() { return m_at != m_end && *m_at == 'n' && takeWord("null"); }

    // A string's text: a view of the answer itself when it has no escape, else of the
    // reader's buffer, which the next string takes over.
    bool readString(std::string_view& out)
    {
        if (readPlainString(out))
            return true;
        if (!JSONTextScanner::readString(m_unescaped))
            return false;
        out = m_unescaped;
        return true;
    }

    // An integer as JSON spells it, up to 18 digits; a real or any other spelling is not one.
    bool readInteger(std::int64_t& out)
    {
        bool negative = take('-');
        const char* digits = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        std::size_t count = static_cast<std::size_t>(m_at - digits);
        if (count == 0 || count > 18 || (count > 1 && *digits == '0') || (negative && *digits == '0'))
            return false;
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E' || *m_at == '+' || *m_at == '-'))
            return false;
        std::int64_t value = 0;
        for (const char* d = digits; d != m_at; ++d)
            value = value * 10 + (*d - '0');
        out = negative ? -value : value;
        return true;
    }

    // A number whose value is not kept: integers as above, reals with a fraction or an exponent
    // within the range of a double.
    bool skipNumber()
    {
        NumberSpelling number;
        if (!takeNumberSpelling(number))
            return false;
        if (!number.real)
            return number.count <= 18;
        double value = 0;
        auto [end, error] = std::from_chars(number.start, m_at, value);
        // Near the ends of the range the JSON reader may refuse what this one takes.
        return error == std::errc() && end == m_at && std::isfinite(value)
            && (value == 0 || std::fabs(value) >= std::numeric_limits<double>::min());
    }

    bool skipValue(int depth)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
        case '[': return depth < kDepthLimit && skipContainer(depth + 1);
        case '"': {
            std::string_view ignored;
            return readString(ignored);
        }
        case 't': return takeWord("true");
        case 'f': return takeWord("false");
        case 'n': return takeWord("null");
        default: return skipNumber();
        }
    }

    bool skipContainer(int depth)
    {
        const char close = *m_at == '{' ? '}' : ']';
        ++m_at;
        skipSpace();
        if (take(close))
            return true;
        for (;;) {
            skipSpace();
            if (close == '}') {
                std::string_view key;
                if (!readString(key))
                    return false;
                skipSpace();
                if (!take(':'))
                    return false;
                skipSpace();
            }
            if (!skipValue(depth))
                return false;
            skipSpace();
            if (take(close))
                return true;
            if (!take(','))
                return false;
        }
    }

    // The members of an object, each handed to `member` with its key, which reads its value; a
    // key of `keys` given twice is refused (the JSON reader would keep the last).
    template <std::size_t N, typename Member>
    bool readObject(const std::string_view (&keys)[N], Member&& member)
    {
        if (!take('{'))
            return false;
        std::uint32_t seen = 0;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            skipSpace();
            std::string_view key;
            if (!readString(key))
                return false;
            const std::size_t index = indexOf(keys, key);
            if (index < N) {
                if (seen & bit(static_cast<unsigned>(index)))
                    return false;
                seen |= bit(static_cast<unsigned>(index));
            }
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            if (!member(index))
                return false;
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
        }
    }

    bool readText(std::optional<std::string>& field)
    {
        std::string_view text;
        if (!readString(text))
            return false;
        field.emplace(text);
        return true;
    }

    bool readText(QVSharedOptional<std::string>& field)
    {
        std::string_view text;
        if (!readString(text))
            return false;
        field = QVSharedOptional<std::string>(std::string(text));
        return true;
    }

    // As the model reads a flag: a boolean, or a number that is not zero.
    bool readFlag(bool& field)
    {
        if (takeWord("true")) {
            field = true;
            return true;
        }
        if (takeWord("false")) {
            field = false;
            return true;
        }
        std::int64_t number = 0;
        if (!readInteger(number))
            return false;
        field = number != 0;
        return true;
    }

    bool readDate(std::optional<Date>& field)
    {
        std::string_view text;
        if (!readString(text))
            return false;
        field = serverDate(text, true);
        return field.has_value();
    }

    // A record's URLs by their text, each text parsed once: its overview and its larger one
    // are mostly the same.
    const QVSharedOptional<URL>& urlOf(std::string_view text)
    {
        for (const auto& [seen, url] : m_recordURLs) {
            if (seen == text)
                return url;
        }
        auto parsed = URL::parse(text);
        m_recordURLs.emplace_back(std::string(text), parsed ? QVSharedOptional<URL>(std::move(*parsed)) : QVSharedOptional<URL>());
        return m_recordURLs.back().second;
    }

    bool readPermissions(QVRemoteKevraUserPermissions& permissions, int depth)
    {
        if (depth >= kDepthLimit)
            return false;
        bool* flags[] = { &permissions.m_canEdit, &permissions.m_canComment, &permissions.m_canDelete, &permissions.m_canMakeCopy };
        return readObject(kPermissionKeys, [&](std::size_t index) {
            if (index >= std::size(flags))
                return skipValue(depth + 1);
            return takeNull() || readFlag(*flags[index]);
        });
    }

    // As the lenient transformer reads them: a text that is no URL, or a value that is no text,
    // leaves the URL empty; a null is no value, and the larger overview must have one.
    bool readPreviews(std::optional<QVRemoteKevraPreviewURLs>& field, int depth)
    {
        if (depth >= kDepthLimit)
            return false;
        QVRemoteKevraPreviewURLs previews = QVModelAccess<QVRemoteKevraPreviewURLs>::make();
        QVSharedOptional<URL>* urls[] = { &previews.m_firstFrame, &previews.m_overview, &previews.m_smallerOverview,
            &previews.m_largerOverview };
        bool largerGiven = false;
        bool read = readObject(kPreviewKeys, [&](std::size_t index) {
            if (index >= std::size(urls))
                return skipValue(depth + 1);
            if (takeNull())
                return true;
            if (index == 3)
                largerGiven = true;
            if (m_at == m_end || *m_at != '"')
                return skipValue(depth + 1);
            std::string_view text;
            if (!readString(text))
                return false;
            *urls[index] = urlOf(text);
            return true;
        });
        if (!read || !largerGiven)
            return false;
        field = std::move(previews);
        return true;
    }

    bool readField(QVRemoteKevra& k, std::size_t field, int depth)
    {
        switch (field) {
        case Oid: return readText(k.m_oid);
        case Title: return readText(k.m_title);
        case Description: return readText(k.m_description);
        case CreatedAt: return readDate(k.m_createDate);
        case ModifiedAt: return readDate(k.m_lastModifyDate);
        case OwnerID: return readInteger(k.m_ownerUserID);
        case Public: return readFlag(k.m_isPublic);
        case ShowcaseProhibited: return readFlag(k.m_isShowcaseProhibited);
        case Copyright: {
            // Only 0 and 1: any other number leaves none, which the JSON way refuses with a message.
            std::int64_t copyright = 0;
            if (!readInteger(copyright) || (copyright != 0 && copyright != 1))
                return false;
            k.m_copyright = static_cast<unsigned>(copyright);
            return true;
        }
        case CurrentVersion: {
            std::int64_t version = 0;
            if (!readInteger(version) || version < std::numeric_limits<std::int32_t>::min() || version > std::numeric_limits<std::int32_t>::max())
                return false;
            k.m_currentVersion = static_cast<std::int32_t>(version);
            return true;
        }
        case SchemaVersion: return readText(k.m_xmlSchemaVersion);
        case Hash: return readText(k.m_contentHash);
        case CreationToken: return readText(k.m_creationToken);
        case UserPermissions: return readPermissions(k.m_userPermissions, depth + 1);
        case Privacy: return readText(k.m_privacyAsString);
        case CopyrightAsString: return readText(k.m_copyrightAsString);
        case StorageName: return readText(k.m_storageName);
        case IsNew: return readFlag(k.m_isNew);
        case AbsoluteLandingURL: {
            // Unlike the previews', a text that is no URL fails the record.
            std::string_view text;
            if (!readString(text))
                return false;
            k.m_absoluteLandingURL = urlOf(text);
            return k.m_absoluteLandingURL.has_value();
        }
        case PreviewURLs: return readPreviews(k.m_previewURLs, depth + 1);
        default: return skipValue(depth + 1);
        }
    }

    // A null leaves a field as a new record has it, which is what the JSON way's reset gives.
    bool readRecord(QVRemoteKevra& k)
    {
        constexpr int depth = 1;
        m_recordURLs.clear();
        std::uint32_t given = 0;
        bool read = readObject(kFieldKeys, [&](std::size_t field) {
            if (takeNull())
                return true;
            if (field < FieldCount)
                given |= bit(static_cast<unsigned>(field));
            return readField(k, field, depth);
        });
        // Without a schema version the JSON way warns and gives the default one.
        constexpr std::uint32_t required = bit(Oid) | bit(OwnerID) | bit(Privacy) | bit(Public) | bit(Copyright) | bit(SchemaVersion);
        return read && (given & required) == required;
    }

    std::string m_unescaped;
    std::vector<std::pair<std::string, QVSharedOptional<URL>>> m_recordURLs;
};

std::optional<std::vector<QVRemoteKevra>> QVRemoteKevra::modelsFromJSONArrayText(std::string_view text)
{
    return QVRemoteKevraListReader(text).read();
}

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
    // One after the other: a record's copy takes well under a microsecond, and spread over the
    // pool the whole library's took three times the processor time. Every record is converted,
    // so each one that cannot be is logged.
    result.m_objects.reserve(remoteKevras.size());
    bool whole = true;
    for (const auto& remoteKevra : remoteKevras) {
        auto meta = QVRemoteKevraMeta::remoteKevraMetaFromRemoteKevra(remoteKevra);
        if (meta && whole)
            result.m_objects.push_back(std::move(*meta));
        whole = whole && meta.has_value();
    }
    if (!whole)
        return std::nullopt;
    return result;
}
