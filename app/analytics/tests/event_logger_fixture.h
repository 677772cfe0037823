/*
 * Gives event tests a signed-in user, fixed system values and a German localizer, so that the
 * event lines they log are predictable. SetUp chains a log manager, a file logger and a structured
 * logger, and the event logger itself is built on top of them at the first call of logger(). Lines
 * come back through a capture that listens on the process-wide leveled log, as text or as parsed
 * JSON. Because that log is shared, both the capture and the file logger have to be taken off it
 * again when a test ends.
 */
#pragma once

#include <app/analytics/osx_event_logger.h>

#include <app/foundation/diagnostics/file_logger.h>
#include <app/foundation/diagnostics/log_manager.h>

#include <testing/foundation/log_capture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/reactive/subject.h>

#include <eventry/log_line.h>

#include <json/reader.h>
#include <json/value.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>


namespace analytics_test {

namespace pf = platform::foundation;

class FixedSystemInfo final : public QVSystemInfoProtocol {
public:
    std::string operatingSystemVersion() const override { return "12"; }
    std::string operatingSystemName() const override { return "Debian GNU/Linux"; }
    std::string cfNetworkVersion() const override { return "1"; }
    std::string deviceID() override { return "device-1"; }
    std::optional<std::string> hardwareModel() const override { return std::nullopt; }
    bool isSystemVersionAtLeast(unsigned) const override { return true; }
};

// Answers a reachability check with true before checkReachability returns, so a test needs no
// network and no waiting. The fixture publishes nothing on the subject itself; a test that needs a
// change of state publishes it there.
class Connection final : public QVConnectionManagerProtocol {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(true); }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override
    {
        // Counts requests for the signal, not what becomes of them. The method is const in the
        // protocol, which is why the counter is mutable.
        ++subscriptions;
        return reachable->signal();
    }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }

    std::shared_ptr<platform::reactive::ReplaySubject<bool>> reachable = platform::reactive::ReplaySubject<bool>::create(1);
    mutable int subscriptions = 0;

private:
    URL m_url = *URL::parse("https://127.0.0.1/");
};

// One flag answers each of these questions, and it is read at the time of the call. A test that
// sets canEdit to false therefore makes a kevra read only at once, even for objects that already
// hold this manager.
class Permissions final : public QVPermissionManager {
public:
    bool canRenameKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canDeleteKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canCopyKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canEditKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canSaveKevraToFileWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canExportKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canAddKevraToFolderWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canEditFolder(const QVFolder&) const override { return canEdit; }
    bool canMoveKevraToSyncedWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canMoveKevraToLocalWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canSetPrivacyForKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canExportKevraToPDFWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canShareKevraWithDescriptor(const QVKevraDescriptor&) const override { return canEdit; }
    bool canEdit = true;
};

// 2017-03-05T13:07:09.031Z.
class FixedDate final : public DateProviderProtocol {
public:
    pf::Date currentDate() const override { return date; }
    pf::Date date = pf::Date::fromTimeIntervalSince1970(1488719229.031);
};

// The lines the leveled log carries on the structured logger's flag while one of these lives.
class StructuredLineCapture final {
public:
    // SetUp gives the structured logger the same 64. The two have to agree, or the capture stays
    // empty while events are still logged.
    StructuredLineCapture() { LeveledLog::shared()->addLogger(m_logger, 64); }
    // The leveled log outlives this object. Left registered, the logger would go on collecting
    // lines from later tests.
    ~StructuredLineCapture() { LeveledLog::shared()->removeLogger(m_logger); }
    std::vector<std::string> lines()
    {
        // The flush comes before the lock is taken, because logMessage needs that lock to deliver
        // what is still pending. Flushing while holding it could block forever.
        LeveledLog::shared()->flush();
        std::lock_guard guard(m_logger->lock);
        return m_logger->lines;
    }
    // For lines written away from the test's thread; the bound only ends a test that fails.
    bool waitForLines(std::size_t count)
    {
        std::unique_lock guard(m_logger->lock);
        // The wait releases the lock, so logMessage can append meanwhile. It returns true at once
        // if enough lines are there already, and false after the timeout. The count covers the
        // lines since construction, not just new ones.
        return m_logger->added.wait_for(guard, std::chrono::seconds(20), [&] { return m_logger->lines.size() >= count; });
    }

private:
    struct Logger final : QVLeveledLogger {
        void logMessage(const QVLogMessage& message) override
        {
            std::lock_guard guard(lock);
            lines.emplace_back(message.message);
            added.notify_all();
        }
        std::mutex lock;
        std::condition_variable added;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Logger> m_logger = std::make_shared<Logger>();
};

class EventLoggerTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        signIn(4711);
        // The language folder is made before the bundle is opened on its parent. If this fails,
        // SetUp returns here and the logger members below stay null.
        ASSERT_TRUE(pf::createDirectory(temp.path() / "bundle" / "de.lproj"));
        auto defaults = pf::UserDefaults::create(temp.path() / "defaults.json");
        localizer = std::make_shared<QVLocalizer>(defaults, pf::Bundle::create(temp.path() / "bundle"), std::vector<std::string> { "de" });
        manager = QVLogManager::create(nullptr, nullptr, "structured", QVFileManager::defaultManager(), temp.path() / "Logs");
        fileLogger = QVFileLogger::create(manager, LeveledLog::shared(), clockPtr());
        structured = QVStructuredLogger::create(manager, fileLogger, std::make_shared<QVLogEntrySerializer>(), reachability, 64);
    }
    void TearDown() override
    {
        // The event logger goes first, since it writes through the structured logger. The file
        // logger is then taken off the shared log, which would otherwise hold it beyond the test
        // and its temporary folder.
        events.reset();
        LeveledLog::shared()->removeLogger(fileLogger);
        VirtualClockTest::TearDown();
    }

    // Tells the structured logger that there is no network, also within the call. The event logger
    // gets Connection instead, so its lines still say "online".
    class Reachability final : public QVLoggerNetworkReachability {
    public:
        void checkReachability(std::function<void(bool)> callback) override { callback(false); }
    };

    // Publishes a new account on the login manager, so a test may call it again to switch users.
    // Without an organization the key is left out of the JSON altogether.
    void signIn(std::int64_t userID, std::optional<std::int64_t> organizationID = std::nullopt)
    {
        Json::Value json;
        json["user_id"] = Json::Int64(userID);
        json["email"] = "ada@example.com";
        if (organizationID)
            json["core"]["organization"]["organization_id"] = Json::Int64(*organizationID);
        login->publish(*QVUserAccount::modelFromJSONDictionary(json));
    }

    QVOSXEventLogger& logger()
    {
        // The collaborators are taken from the members at the first call. A test that wants to
        // replace one of them has to do so before that; later calls return the same logger.
        if (!events)
            events = std::make_unique<QVOSXEventLogger>(structured, permissions, login, systemInfo, connection,
                localizer, date);
        return *events;
    }

    // The lines that reached the structured log's flag.
    std::vector<std::string> lines()
    {
        return capture.lines();
    }

    // Each of them as JSON.
    std::vector<Json::Value> parsedLines()
    {
        std::vector<Json::Value> out;
        for (const auto& line : lines()) {
            Json::Value value;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            // A line that doesn't parse is reported with its text but still adds a value, so the
            // result keeps the same indices as lines().
            EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << line;
            out.push_back(value);
        }
        return out;
    }

    // The fixed and environment fields of an event line as it renders them, up to its own
    // fields: append those and the closing brace.
    std::string lineStart(const char* feature, const char* action, const char* object, const char* trigger)
    {
        // The null organization and user 4711 match the sign-in done by SetUp, so this prefix fits
        // only while that user is signed in. Asking for the version and the time creates the event
        // logger if there is none yet.
        return std::string(R"({"version":0,"_action":")") + action + R"(","object":")" + object + R"(","trigger":")" + trigger
            + R"(","platform":"mac","_category":"desktop_client_structured","feature":")" + feature + R"(","app_language":"de","app_version":")"
            + logger().appVersion() + R"(","client_datetime":")" + logger().clientDateTime()
            + R"(","device_id":"device-1","network_status":"online","organization_id":null,"os_version":"Linux_12","user_id":4711)";
    }

    static QVKevraDescriptor descriptor(pf::PropertyDictionary values)
    {
        // Both keys are added only where the caller gave none, so a test can still choose its own
        // version.
        values.emplace("currentVersion", 1);
        values.emplace("xmlSchemaVersion", "0");
        auto made = QVKevraDescriptor::modelWithDictionary(values);
        EXPECT_TRUE(made) << made.error().description();
        return *made;
    }

    // Declared first and so destroyed last: the folder outlives the loggers and the localizer that
    // were given paths in it.
    testing::support::TempDir temp;
    StructuredLineCapture capture;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<Permissions> permissions = std::make_shared<Permissions>();
    std::shared_ptr<Connection> connection = std::make_shared<Connection>();
    std::shared_ptr<FixedDate> date = std::make_shared<FixedDate>();
    std::shared_ptr<QVSystemInfoProtocol> systemInfo = std::make_shared<FixedSystemInfo>();
    std::shared_ptr<Reachability> reachability = std::make_shared<Reachability>();
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVLogManager> manager;
    std::shared_ptr<QVFileLogger> fileLogger;
    std::shared_ptr<QVStructuredLogger> structured;
    std::unique_ptr<QVOSXEventLogger> events;
};

} // namespace analytics_test
