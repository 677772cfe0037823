/*
 * Converts folders and lists of them between JSON and model objects, sorts them by name, and turns
 * a whole list into cache text and back. Each describe method ties properties to JSON keys and
 * conversions; the two cache functions build on those mappings and hand on the first error they
 * meet. The factory methods return new folders and leave the ones they start from unchanged.
 */
#include <app/library/folder.h>

#include <app/foundation/values/json_writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pf = platform::foundation;

namespace {

// Whole seconds since 1970, as a number or a string of digits; a fraction is dropped.
QVJSONTransformer<std::optional<Date>> secondsTransformer()
{
    QVJSONTransformer<std::optional<Date>> t;
    // The outer optional says whether the value is accepted, the inner one whether there is a
    // date. A JSON null that gets here is refused, not read as "no date".
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<Date>> {
        double seconds = 0;
        if (json.isNumeric() && !json.isBool()) {
            seconds = json.asDouble();
        } else if (json.isString()) {
            std::string text = json.asString();
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // The number must fill the whole text: "12.7" passes, while "12abc", " 12" and an
            // empty string are refused.
            if (error != std::errc() || end != text.data() + text.size())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        // from_chars also accepts "inf" and "nan", which have no whole second to convert to.
        if (!std::isfinite(seconds))
            return std::nullopt;
        return std::optional<Date>(pf::Date::fromTimeIntervalSince1970(std::trunc(seconds)));
    };
    t.reverse = [](const std::optional<Date>& date) -> std::optional<Json::Value> {
        if (!date)
            return Json::Value(Json::nullValue);
        return Json::Value(Json::Int64(std::trunc(date->timeIntervalSince1970())));
    };
    return t;
}

// A number other than 0 is a team; a string is read as its integer; 0, or a string that is
// no number, is no team; any other kind is refused.
QVJSONTransformer<std::optional<std::int64_t>> teamTransformer()
{
    QVJSONTransformer<std::optional<std::int64_t>> t;
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<std::int64_t>> {
        std::int64_t id = 0;
        if (json.isIntegral() && !json.isBool()) {
            if (!json.isInt64())
                return std::nullopt;
            id = json.asInt64();
        } else if (json.isDouble()) {
            id = static_cast<std::int64_t>(json.asDouble());
        } else if (json.isString()) {
            std::string text = json.asString();
            // from_chars leaves id at 0 when the text starts with no number or with one too large
            // for 64 bits, so both end as no team; "42" gives team 42.
            std::from_chars(text.data(), text.data() + text.size(), id);
        } else {
            return std::nullopt;
        }
        return id == 0 ? std::optional<std::int64_t>() : std::optional<std::int64_t>(id);
    };
    t.reverse = [](const std::optional<std::int64_t>& id) -> std::optional<Json::Value> {
        return id ? Json::Value(Json::Int64(*id)) : Json::Value(Json::nullValue);
    };
    return t;
}

// Folds A to Z and compares other characters by byte value. A name that is a prefix of the other
// comes first: "App" against "apple" is equal for three letters, then gives -1 by length.
int compareIgnoringCase(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = lower(static_cast<unsigned char>(a[i]));
        int y = lower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// The lists of required and strict keys name properties such as "createDate", not JSON keys such
// as "created". isShared and teamID are not required.
void QVRemoteFolder::describe(QVModelSchema<QVRemoteFolder>& s)
{
    using F = QVRemoteFolder;
    s.property("createDate", &F::m_createDate, "created", secondsTransformer())
        .property("creatorUserID", &F::m_creatorUserID, "creator")
        .property("isDeleted", &F::m_isDeleted, "deleted")
        .property("isShared", &F::m_isShared, "is_shared")
        .property("teamID", &F::m_teamID, "mlgroupid", teamTransformer())
        .property("name", &F::m_name, "name")
        .property("uuid", &F::m_uuid, "uuid")
        .requiredKeys({ "createDate", "creatorUserID", "isDeleted", "name", "uuid" })
        .strictBooleanKeys({ "isDeleted", "isShared" });
}

// Neither key is required here, which is why QVFoldersFromCacheText checks for the remote part
// itself.
void QVFolder::describe(QVModelSchema<QVFolder>& s)
{
    s.property("remoteFolder", &QVFolder::m_remoteFolder, "remote_folder").property("remoteKevras", &QVFolder::m_remoteKevras, "kevras");
}

QVFolder QVFolder::folderWithRemoteFolder(const QVRemoteFolder& remoteFolder, std::vector<QVRemoteKevraMeta> remoteKevras)
{
    QVFolder folder;
    folder.m_remoteFolder = remoteFolder;
    folder.m_remoteKevras = std::move(remoteKevras);
    return folder;
}

QVFolder QVFolder::folderByReplacingRemoteKevras(std::vector<QVRemoteKevraMeta> remoteKevras) const
{
    QVFolder folder = *this;
    folder.m_remoteKevras = std::move(remoteKevras);
    return folder;
}

void QVRemoteFolderListMeta::describe(QVModelSchema<QVRemoteFolderListMeta>& s)
{
    s.property("totalCount", &QVRemoteFolderListMeta::m_totalCount, "total_count").requiredKeys({ "totalCount" });
}

void QVRemoteFolderListResult::describe(QVModelSchema<QVRemoteFolderListResult>& s)
{
    s.property("meta", &QVRemoteFolderListResult::m_meta, "meta")
        .property("objects", &QVRemoteFolderListResult::m_objects, "objects")
        .requiredKeys({ "meta", "objects" });
}

std::vector<QVFolder> qv_sortedByFolderName(std::vector<QVFolder> folders)
{
    auto name = [](const QVFolder& f) -> const std::string& {
        // Static because the lambda returns a reference that must outlive the call. A folder
        // without a name sorts as an empty one, before the named folders.
        static const std::string none;
        return f.remoteFolder() && f.remoteFolder()->name() ? *f.remoteFolder()->name() : none;
    };
    std::stable_sort(folders.begin(), folders.end(), [&](const QVFolder& a, const QVFolder& b) {
        int order = compareIgnoringCase(name(a), name(b));
        // "Work" and "work" tie when case is ignored, so the byte comparison decides and puts
        // "Work" first; equal names keep their order through the stable sort.
        return order != 0 ? order < 0 : name(a) < name(b);
    });
    return folders;
}

Expected<std::string> QVFolderCacheText(const std::vector<QVFolder>& folders)
{
    auto array = QVFolder::JSONArrayFromModels(folders);
    if (!array)
        return array.error();
    return qv_dataWithJSONObject(*array);
}

// One folder without its remote part fails the whole text, so a caller gets either the complete
// list or an error.
Expected<std::vector<QVFolder>> QVFoldersFromCacheText(std::string_view text)
{
    auto json = qv_JSONObjectWithData(text);
    if (!json)
        return json.error();
    auto folders = QVFolder::modelsFromJSONArray(*json);
    if (!folders)
        return folders.error();
    // A folder without its remote part cannot be shown or asked about.
    for (const auto& f : *folders)
        if (!f.remoteFolder())
            return Error(QVValidatorErrorDomain, QVValidatorErrorMissing);
    return folders;
}
