/*
 * Reads and changes the user's editor settings, a registration date and a set of named flags, kept
 * in one property list file. The get handler reads the file and answers with JSON; the set handler
 * reads it, changes one flag and writes the whole content back. Both pass through the same reader,
 * which falls back to defaults when the file gives nothing usable, and build their output with the
 * same JSON function. A process-wide lock, taken by the handlers and not by the reader, guards the
 * file.
 */
#include <app/editor/services/rest_user_settings_service.h>

#include <app/foundation/environment/path_locator.h>
#include <app/foundation/values/file_manager.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model_value.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/property_list.h>
#include <platform/foundation/text.h>

#include <mutex>

#include "service_chain.h"

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

namespace {

// Every window's settings service writes the one file of the user: each read-change-write
// holds this, so two windows switching different flags keep both.
std::mutex& settingsFileLock()
{
    // A function-local static is created once, on first use, even when several threads arrive
    // together.
    static std::mutex lock;
    return lock;
}

Answer failed(std::any input)
{
    return Answer::error(QVContinuationErrorCreateUnknown(std::move(input), nullptr));
}

// The flags as stored: name to 0 or 1; anything else in the file is no flag.
Json::Value flagsOf(const QVUserSettings& settings)
{
    // Entries without an integer value are left out. The set handler writes back what this
    // returns, so such entries disappear from the file with the next change.
    Json::Value flags(Json::objectValue);
    if (const auto* stored = settings.editorFlags().dictionary())
        for (const auto& [name, value] : *stored)
            if (const auto* number = value.integer())
                flags[name] = static_cast<Json::Int64>(*number);
    return flags;
}

Json::Value settingsJSON(const QVUserSettings& settings, const Json::Value& flags)
{
    // This is both the reply and the stored form. The key names must match those
    // readUserSettingsAtURL expects, and a missing date is filled with the reference date so that
    // the field is present.
    Json::Value json(Json::objectValue);
    json["registration_date"] = QVUserSettings::registrationDateText(settings.registrationDate().value_or(pf::Date::referenceDate()));
    json["boolean_settings"] = flags;
    return json;
}

} // namespace

std::shared_ptr<QVRESTUserSettingsService> QVRESTUserSettingsService::initWithPathLocator(std::shared_ptr<QVOSXAuthorizedPathLocator> pathLocator,
    std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(pathLocator, "aPathLocator");
    // The file address is asked for on each request and not stored, and the closure keeps the
    // locator alive for as long as the service has it.
    return initWithSettingsFileLocator([pathLocator] { return pathLocator->editorUserSettingsFileURL(); }, std::move(fileManager));
}

std::shared_ptr<QVRESTUserSettingsService> QVRESTUserSettingsService::initWithSettingsFileLocator(SettingsFileLocator locator,
    std::shared_ptr<QVFileManager> fileManager)
{
    KEVRA_ASSERT(locator, "aPathLocator");
    KEVRA_ASSERT(fileManager, "aFileManager");
    return std::shared_ptr<QVRESTUserSettingsService>(new QVRESTUserSettingsService(std::move(locator), std::move(fileManager)));
}

QVRESTUserSettingsService::QVRESTUserSettingsService(SettingsFileLocator locator, std::shared_ptr<QVFileManager> fileManager)
    : m_settingsFile(std::move(locator))
    , m_fileManager(std::move(fileManager))
{
}

std::shared_ptr<QVRESTUserSettingsService> QVRESTUserSettingsService::self()
{
    return std::static_pointer_cast<QVRESTUserSettingsService>(shared_from_this());
}

QVUserSettings QVRESTUserSettingsService::defaultUserSettings()
{
    Json::Value json(Json::objectValue);
    json["registration_date"] = QVUserSettings::registrationDateText(pf::Date::referenceDate());
    json["boolean_settings"] = Json::Value(Json::objectValue);
    // The result is dereferenced without a test, so the JSON above must stay acceptable to the
    // model: a date text and a flags object, even if empty.
    return *QVUserSettings::modelFromJSONDictionary(json);
}

QVUserSettings QVRESTUserSettingsService::readUserSettingsAtURL(const URL& url)
{
    // Takes no lock itself; the caller must hold settingsFileLock. The mutex is not recursive, so
    // locking here as well would block the set handler, which calls this with the lock held.
    auto path = url.filePath();
    if (!path)
        return defaultUserSettings();
    auto dictionary = pf::readPropertyListDictionary(*path);
    // A missing file and an unreadable one look the same to the caller: both give the defaults.
    // The very first change can therefore start without a file.
    if (!dictionary)
        return defaultUserSettings();
    Json::Value json;
    // Looking up an absent key yields a null value, which is not an object, so a file without the
    // flags also ends in the defaults.
    if (!qv_jsonFromPropertyValue(pf::PropertyValue(*dictionary), json) || !json["boolean_settings"].isObject())
        return defaultUserSettings();
    auto settings = QVUserSettings::modelFromJSONDictionary(json);
    return settings ? *settings : defaultUserSettings();
}

QVRESTDispatchTable QVRESTUserSettingsService::makeDispatchTable()
{
    return QVRESTDispatchTable({
        { { "^api/usersettings/$", userSettingsHandler() } },
        { { "^api/usersettings/set/$", setUserSettingsHandler() } },
    });
}

QVRESTRequestHandler QVRESTUserSettingsService::userSettingsHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTUserSettingsService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        auto file = service.m_settingsFile();
        QVUserSettings settings = defaultUserSettings();
        if (file) {
            // The lock covers only the read. The reply is built afterwards from the local copy.
            std::lock_guard guard(settingsFileLock());
            settings = readUserSettingsAtURL(*file);
        }
        return Answer::just(QVRESTResponse::jsonResponseWithData(qv_compactJSONString(settingsJSON(settings, flagsOf(settings)))));
    });
}

QVRESTRequestHandler QVRESTUserSettingsService::setUserSettingsHandler()
{
    return qv_services::weakHandler(self(), [](QVRESTUserSettingsService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodPOST }))
            return *refused;
        auto body = request.data();
        if (!body || !pf::isValidUTF8(*body))
            return failed(std::any(request));
        auto form = qv_parameterDictionaryFromQuery(std::string_view(*body), QVPlusSign::Literal);
        auto name = form.find("name");
        auto type = form.find("type");
        // Only boolean settings are handled; another type, or a form lacking name or type, is
        // refused before the file is touched.
        if (name == form.end() || type == form.end() || type->second != "boolean")
            return failed(std::any(form));
        auto turnOff = form.find("turn_off");
        // The form says whether to turn the flag off, so the stored value is the inverse:
        // turn_off=1 stores 0 and turn_off=0 stores 1. A missing field is treated like an empty
        // one.
        const auto value = qv_services::integerValueOfText(turnOff == form.end() ? std::string() : turnOff->second) == 0 ? 1 : 0;

        auto file = service.m_settingsFile();
        auto path = file ? file->filePath() : std::nullopt;
        if (!path)
            return failed(std::any(form));
        // Held until the handler returns, so the write below is still covered.
        std::lock_guard guard(settingsFileLock());
        auto settings = readUserSettingsAtURL(*file);
        auto flags = flagsOf(settings);
        // Adds the flag or overwrites it. With a=1 stored, a request for b with turn_off=1 leaves
        // a=1 and b=0.
        flags[name->second] = value;
        auto json = settingsJSON(settings, flags);
        // Atomic: a failed write leaves the old file whole.
        if (!pf::writePropertyList(qv_propertyValueFromJSON(json), *path))
            return failed(std::any(qv_compactJSONString(json)));
        return Answer::just(QVRESTResponse::emptyResponse());
    });
}
