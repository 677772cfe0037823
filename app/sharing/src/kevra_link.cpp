/*
 * Describes how a link and its permissions are read from and written to JSON: each describe call
 * ties a property to its field, its JSON key and, where the types differ, a transformer. Creation
 * dates pass through a single shared formatter, which may only be used while its lock is held.
 */
#include <app/sharing/kevra_link.h>

#include <platform/base/assert.h>
#include <platform/foundation/date_formatter.h>
#include <platform/foundation/user_defaults.h>

#include <mutex>

namespace pf = platform::foundation;
using pf::Date;

namespace {

// Made once, in the zone the setting names; formatters serve one thread at a time.
pf::DateFormatter& creationDateFormatter(std::unique_lock<std::mutex>& lock)
{
    static std::mutex mutex;
    // The setting is read on first use only, so a later change of zone has no effect until the
    // program runs again. A zone that yields no formatter falls back to the default one.
    static pf::DateFormatter formatter = [] {
        auto zone = pf::UserDefaults::standard()->stringForKey(kQVKevraLinkTimeZoneKey).value_or(kQVKevraLinkTimeZoneDefault);
        auto made = pf::DateFormatter::create("yyyy-MM-dd HH:mm:ss", "en", zone);
        if (!made)
            made = pf::DateFormatter::create("yyyy-MM-dd HH:mm:ss", "en", kQVKevraLinkTimeZoneDefault);
        KEVRA_ASSERT(made.hasValue(), "the link date formatter");
        return std::move(*made);
    }();
    // The lock goes out to the caller, who must keep it alive for as long as the returned
    // reference is in use.
    lock = std::unique_lock(mutex);
    return formatter;
}

QVJSONTransformer<std::optional<Date>> creationDates()
{
    QVJSONTransformer<std::optional<Date>> t;
    // The outer optional tells whether the conversion worked, the inner one holds the date.
    // Non-strings, null included, and text the formatter can't read fail the conversion instead of
    // giving an empty date.
    t.forward = [](const Json::Value& json) -> std::optional<std::optional<Date>> {
        if (!json.isString())
            return std::nullopt;
        std::unique_lock<std::mutex> lock;
        auto date = creationDateFormatter(lock).date(json.asString());
        if (!date)
            return std::nullopt;
        return std::optional<Date>(*date);
    };
    t.reverse = [](const std::optional<Date>& date) -> std::optional<Json::Value> {
        // No date is a valid value here and is written as null, not reported as a failure.
        if (!date)
            return Json::Value(Json::nullValue);
        std::unique_lock<std::mutex> lock;
        return Json::Value(creationDateFormatter(lock).string(*date));
    };
    return t;
}

} // namespace

void QVKevraLinkPermissions::describe(Schema& s)
{
    s.property("canView", &QVKevraLinkPermissions::m_canView, "view").requiredKeys({ "canView" }).ignoresUnknownKeys();
}

void QVKevraLink::describe(Schema& s)
{
    using T = QVStringConvertibleJSONTransformer;
    // Required keys go by property name, not JSON key: inviteeName is required here but is read
    // from "name".
    s.property("linkID", &QVKevraLink::m_linkID, "link_id", T::transformerForClass<QVID>())
        .property("kevraOID", &QVKevraLink::m_kevraOID, "kevra_oid", T::transformerForClass<QVKevraOID>())
        .property("ownerOID", &QVKevraLink::m_ownerOID, "owner_oid", T::transformerForClass<QVUserOID>())
        .property("inviteeName", &QVKevraLink::m_inviteeName, "name")
        .property("createDate", &QVKevraLink::m_createDate, "created_at", creationDates())
        .property("isRevoked", &QVKevraLink::m_isRevoked, "revoked")
        .property("isVisibleOnAnalytics", &QVKevraLink::m_isVisibleOnAnalytics, "visible_on_analytics")
        .property("permissions", &QVKevraLink::m_permissions, "permissions")
        .property("viewerIdentificationNeeded", &QVKevraLink::m_viewerIdentificationNeeded, "viewer_identification")
        .requiredKeys({ "linkID", "kevraOID", "ownerOID", "inviteeName", "createDate", "isRevoked", "isVisibleOnAnalytics", "permissions",
            "viewerIdentificationNeeded" });
}
