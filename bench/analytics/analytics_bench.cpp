// Analytics lines written through the event logger, against the same Eventry line rendered
// with a fixed environment and handed to the same structured logger: what the event logger
// adds is reading its environment fresh from its sources for every line.

#include <app/analytics/base_log_descriptor.h>
#include <app/analytics/osx_event_logger.h>

#include <app/accounts/ui/general_preferences_view_model.h>
#include <app/foundation/diagnostics/file_logger.h>
#include <app/foundation/diagnostics/log_manager.h>
#include <app/shell/url_opener.h>

#include <testing/foundation/idle_network_session.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>

#include <eventry/log_line.h>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <stdexcept>

namespace pf = platform::foundation;

namespace {

// One iteration writes or calls this many times, so a reported time is for a thousand, while the
// items per second count single ones.
constexpr int kLinesPerIteration = 1000;

// Constant answers keep lookups of the real system out of the measured time.
class FixedSystemInfo final : public QVSystemInfoProtocol {
public:
    std::string operatingSystemVersion() const override { return "12"; }
    std::string operatingSystemName() const override { return "Debian GNU/Linux"; }
    std::string cfNetworkVersion() const override { return "7.88.1"; }
    std::string deviceID() override { return "8F3E2A51-6C1D-4B7A-9E0F-2D4C6B8A1E3F"; }
    std::optional<std::string> hardwareModel() const override { return std::nullopt; }
    bool isSystemVersionAtLeast(unsigned) const override { return true; }
};

// One object plays both roles, reachability for the structured logger and connection manager for
// the event logger, so the two agree on being online. The check calls back at once, on the calling
// thread.
class Online final : public QVConnectionManagerProtocol, public QVLoggerNetworkReachability {
public:
    void checkReachability(std::function<void(bool)> callback) override { callback(true); }
    const URL& checkURL() const override { return m_url; }
    platform::reactive::Signal<bool> isReachableSignal() const override { return m_reachable->signal(); }
    std::optional<std::string> ipAddress() const override { return std::nullopt; }

private:
    URL m_url = *URL::parse("https://127.0.0.1/");
    // The subject replays its last value, and `true` is sent before anybody can subscribe, so a
    // later subscriber still learns at once that the network is there.
    std::shared_ptr<platform::reactive::ReplaySubject<bool>> m_reachable = [] {
        auto subject = platform::reactive::ReplaySubject<bool>::create(1);
        subject->sendNext(true);
        return subject;
    }();
};

// The account property stays empty. The preferences model needs an authorizer to be built, but the
// benchmarks take their user from the login manager.
class NoAuthorizer final : public QVAuthorizerProtocol {
public:
    void addSubscriber(std::shared_ptr<QVAuthorizable>) override {}
    void removeSubscriber(const std::shared_ptr<QVAuthorizable>&) override {}
    const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_account; }

private:
    platform::reactive::Property<std::optional<QVUserAccount>> m_account;
};

// The environment the event logger serves, as fixed texts.
class FixedEnvironment final : public eventry::MacLogEnvironmentProvider {
public:
    // Reads each text from the event logger once and keeps it, so both benchmarks write lines of
    // the same shape. The getters below then copy stored values, and even the date and time stay
    // as they were at construction. The network status and the organization are constants and are
    // not read from the source.
    explicit FixedEnvironment(const QVOSXEventLogger& source)
        : m_language(source.appLanguage())
        , m_version(source.appVersion())
        , m_dateTime(source.clientDateTime())
        , m_device(source.deviceID())
        , m_os(source.osVersion())
        , m_user(source.userID())
    {
    }
    std::string appLanguage() const override { return m_language; }
    std::string appVersion() const override { return m_version; }
    std::string clientDateTime() const override { return m_dateTime; }
    std::string deviceID() const override { return m_device; }
    eventry::LogField::NetworkStatusValue networkStatus() const override { return eventry::LogField::NetworkStatusValue::online; }
    std::optional<std::int64_t> organizationID() const override { return std::nullopt; }
    std::string osVersion() const override { return m_os; }
    std::optional<std::int64_t> userID() const override { return m_user; }

private:
    std::string m_language, m_version, m_dateTime, m_device, m_os;
    std::optional<std::int64_t> m_user;
};

// One process's analytics stack: a signed-in account, the structured logger writing files
// through its own log framework, the event logger and the preferences pane it listens to.
struct Stack {
    // Builds from the bottom up: the language folder before the localizer that reads it, the
    // account before the loggers that report it, and the log manager before the file logger and
    // the structured logger on top of it. A step that fails here throws, which stops the benchmark
    // before it measures a broken stack.
    Stack()
    {
        if (!pf::createDirectory(temp.path() / "bundle" / "en.lproj"))
            throw std::runtime_error("cannot make the bundle folder");
        localizer = std::make_shared<QVLocalizer>(pf::UserDefaults::create(temp.path() / "defaults.json"),
            pf::Bundle::create(temp.path() / "bundle"), std::vector<std::string> { "en" });
        Json::Value json;
        json["user_id"] = Json::Int64(90817263);
        json["email"] = "ada@example.com";
        login->publish(*QVUserAccount::modelFromJSONDictionary(json));
        manager = QVLogManager::create(nullptr, nullptr, "structured", QVFileManager::defaultManager(), temp.path() / "Logs");
        // Passing in a log framework of its own lets a benchmark flush just this stack's lines.
        fileLogger = QVFileLogger::create(manager, framework);
        structured = QVStructuredLogger::create(manager, fileLogger, nullptr, online, QVLogFlagStructured);
        events = std::make_unique<QVOSXEventLogger>(structured, std::make_shared<QVQDPermissionManager>(login), login,
            std::make_shared<FixedSystemInfo>(), online, localizer, std::make_shared<DateProvider>());
        auto model = QVGeneralPreferencesViewModel::create(std::make_shared<NoAuthorizer>(), localizer,
            std::make_shared<QVURLOpener>("https://127.0.0.1"));
        pane = QVGeneralPreferencesViewController::create(localizer, model);
    }
    // The body runs while all members are still alive, so pending lines are written before the
    // loggers and their folder go.
    ~Stack() { framework->flush(); }

    // Declared first and therefore destroyed last: the loggers and the localizer below keep their
    // files in this folder.
    testing::support::TempDir temp;
    std::shared_ptr<LeveledLog> framework = LeveledLog::create();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<Online> online = std::make_shared<Online>();
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVLogManager> manager;
    std::shared_ptr<QVFileLogger> fileLogger;
    std::shared_ptr<QVStructuredLogger> structured;
    std::unique_ptr<QVOSXEventLogger> events;
    std::shared_ptr<QVGeneralPreferencesViewController> pane;
};

// The full path as the application takes it: the event logger's preferences callback reads the
// environment, renders the line and hands it to the structured logger. Building the stack stays
// outside the timed loop.
void eventLoggerLines(benchmark::State& state)
{
    Stack stack;
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            stack.events->preferencesViewDidSelectLanguageCodeIsSystemDefault(*stack.pane, "pt-BR", false);
        // The flush is inside the timed loop, so the time includes getting the thousand lines out
        // and not just handing them over. fixedProviderLines pays the same.
        stack.framework->flush();
    }
    // With 20 iterations this reports 20,000 lines.
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
// Wall time is measured, because work that the log does on another thread would not show in this
// thread's processor time.
BENCHMARK(eventLoggerLines)->Name("1,000 language-choice lines to the structured log/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference for eventLoggerLines: the same kind of line, rendered from stored texts and passed
// to the same type of structured logger. The difference between the two is the cost of reading the
// environment afresh.
void fixedProviderLines(benchmark::State& state)
{
    // If the reference takes 2 ms for a thousand lines, ours may take 3 ms. The counter is only
    // carried along with the results; nothing is compared here.
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    Stack stack;
    // Built before the loop, so the one reading of the environment is not part of the measured
    // time.
    FixedEnvironment environment(*stack.events);
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            stack.structured->logString(eventry::LogLine::Settings::SelectLanguage("pt-BR", environment).jsonRepresentation());
        stack.framework->flush();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(fixedProviderLines)
    ->Name("1,000 language-choice lines to the structured log/reference:Eventry line with a fixed environment")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- hook points: what a watched method pays for analytics

// A watched object whose method fires its point with three arguments, and the same body
// called plainly.
class Watched final : public QVHookable {
public:
    // The point's name has to be the same text here, in didOpenKevra and where a listener is
    // attached, since it is what ties them together.
    Watched()
        : QVHookable("QVWatched", { "didOpenKevra:withCount:isNew:" })
    {
    }
    void didOpenKevra(const std::string& name, int count, bool isNew)
    {
        // The arguments are wrapped in std::any before the scope is made, including a copy of the
        // name, so a call pays for this even when nothing listens. The scope lasts until the
        // method returns, and the body runs inside it.
        platform::base::HookScope scope(hookPoint("didOpenKevra:withCount:isNew:"), { std::any(name), std::any(count), std::any(isNew) });
        body(name, count);
    }
    // DoNotOptimize keeps the compiler from dropping the sum. Without it the plain calls could
    // shrink to nothing and the comparison would mean little.
    void body(const std::string& name, int count) { benchmark::DoNotOptimize(total += name.size() + static_cast<std::size_t>(count)); }
    std::size_t total = 0;
};

// Calls the body directly and so passes no hook point: this is the baseline for the two benchmarks
// with hooks.
void plainCalls(benchmark::State& state)
{
    Watched watched;
    const std::string name = "Quarterly plan";
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            watched.body(name, i);
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(plainCalls)->Name("1,000 calls of a watched method/reference:plain call")->Unit(benchmark::kMicrosecond)->UseRealTime();

// Goes through the hook point with no listener attached, which leaves the cost of wrapping the
// arguments and entering and leaving the scope.
void unheardHookCalls(benchmark::State& state)
{
    state.counters["goal"] = 1000; // a watched method stays under a microsecond a call while nothing listens
    auto watched = std::make_shared<Watched>();
    const std::string name = "Quarterly plan";
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            watched->didOpenKevra(name, i, false);
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(unheardHookCalls)->Name("1,000 calls of a watched method/ours:hook point without a listener")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The dearest case: each call fires the point, the attached block builds an entry with two added
// fields, and the structured logger takes it.
void loggedHookCalls(benchmark::State& state)
{
    state.counters["goal"] = 100000; // a logged action (one per click) stays under a tenth of a millisecond
    Stack stack;
    auto descriptor = std::make_shared<QVBaseLogDescriptor>(QVBaseLogDescriptor::Collaborators {
        stack.structured, std::make_shared<IdleNetworkSession>(), std::make_shared<FixedSystemInfo>(), stack.login, stack.online,
        std::make_shared<DateProvider>(), false });
    // The descriptor is attached to this one object before the loop starts, so each measured call
    // has its listener in place.
    auto watched = std::make_shared<Watched>();
    // The block holds the descriptor weakly. A strong pointer would let the block keep the
    // descriptor alive for as long as it stays attached.
    std::weak_ptr<QVBaseLogDescriptor> weak = descriptor;
    descriptor->logBlockWithArgs("didOpenKevra:withCount:isNew:", watched, QVBaseLogDescriptor::HookPosition::before,
        [weak](const platform::base::HookArguments& arguments) {
            auto self = weak.lock();
            // The size is checked before an argument is used by position. Arguments 0, 1 and 2 are
            // the name, the count and the flag, in the order in which didOpenKevra wraps them.
            if (!self || arguments.size() != 3)
                return;
            // The cast must name the exact type that was wrapped: any_cast<int> throws if the
            // method ever passes another integer type. The count runs from 0 to 999 here, so the
            // change to an unsigned number loses nothing.
            self->logger()->log(self->baseLogEntry().logEntryByAddingFields({ QVActionLogField::openValue(),
                QVNumberOfKevrasLogField::logFieldWithCount(static_cast<std::uint64_t>(std::any_cast<int>(arguments[1]))) }));
        });
    const std::string name = "Quarterly plan";
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i)
            watched->didOpenKevra(name, i, false);
        // As in the line benchmarks, the flush counts, so the goal covers a logged action up to
        // its written entry.
        stack.framework->flush();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(loggedHookCalls)->Name("1,000 calls of a watched method/ours:before-action logging an entry")->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
