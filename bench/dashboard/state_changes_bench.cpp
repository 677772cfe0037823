// The main thread's share of a sync's state changes in a shown 5,000-kevra list: the real
// library publishing from its descriptor files, the real list view model, the edition's list
// controller with its grid and cards in a headless window, and the real main queue. The
// services around them (transfers, sign-in, requests, thumbnails) are the list tests' seams.
#include "support/list_fakes.h"

#include <app/dashboard/list/list_view_model.h>
#include <app/dashboard/list/ui/qd_list_view_controller.h>

#include <app/foundation/environment/host.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_manager.h>
#include <app/sharing/participants_service.h>

#include <platform/dispatch/queue.h>
#include <platform/foundation/date.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/foundation/idle_network_session.h>
#include <testing/foundation/test_storage_locator.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ui = platform::ui;

namespace {

constexpr int kShown = 5000;
constexpr int kChanging = 100;

// No thumbnail ever arrives: nothing is decoded, as the rig must stay light.
class NoThumbnailsArrive final : public QVThumbnailManagerProtocol {
public:
    Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL&, const std::string&, bool) override { return Signal<QVCacheObject>::empty(); }
    Signal<QVCacheObject> thumbnailWithURLForKey(const URL&, const std::string&) override { return Signal<QVCacheObject>::empty(); }
    void removeThumbnailForKey(const std::string&) override {}
};

// Nobody opens or reports anything while the sync runs.
class NoListEvents final : public QVListViewControllerEventHandler, public SilentListEvents {
public:
    void didSelectOpenForKevraInMode(const std::shared_ptr<const QVKevra>&, unsigned) override {}
    void didSelectViewAnalyticsForKevra(const std::shared_ptr<const QVKevra>&) override {}
};

class NoKvbExports final : public QVKvbExportStarting {
public:
    void startForWindow(const std::shared_ptr<ui::Window>&, const std::shared_ptr<const QVKevra>&) override {}
};

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Sequence {
    double mainThreadSeconds = 0;
    double wallSeconds = 0;
};

// The dashboard's list over a library of 5,000 stored kevras, signed in; the library's own
// connection is down (its list comes from the descriptor files, no server), the list's is up.
class ShownLibrary {
public:
    ShownLibrary()
    {
        platform::dispatch::mainQueue()->bindToCurrentThread();
        ui::testing::resetUI();
        auto files = std::make_shared<QVFileManager>();
        auto locator = std::make_shared<TestStorageLocator>(m_folder / "content");
        auto storage = QVKevraStorageUtils::create(locator, files);
        for (int i = 0; i < kShown; ++i) {
            auto id = std::to_string(i);
            PropertyDictionary fields { { "localID", "L-" + id }, { "storageID", "s" + id }, { "oid", "o" + std::to_string(100000 + i) },
                { "title", "Plan " + id }, { "xmlSchemaVersion", "0" }, { "currentVersion", 3 }, { "ownerUserID", 7 },
                { "isEditable", true }, { "thumbnailURL", "https://127.0.0.1/t/" + id + ".png" },
                { "lastModifyDate", platform::foundation::Date::fromTimeIntervalSince1970(1.5e9 + (i * 7919) % 100000) } };
            auto descriptor = QVKevraDescriptor::modelWithDictionary(fields);
            if (!descriptor || !storage->descriptorUtils()->writeDescriptor(*descriptor))
                throw std::runtime_error("the library's descriptors could not be written");
        }

        m_login->account.setValue(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "a@b.c" } }));
        auto host = *QVHost::hostWithString("https://127.0.0.1");
        auto session = std::make_shared<IdleNetworkSession>();
        auto presentations = QVPresentationService::create(session, host, host);
        m_library = QVKevraManager::create(m_login, presentations, m_libraryConnection, storage, locator, files,
            std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()), std::make_shared<QVPureKevraManager>(),
            QVKevraManagerCommandFactory::create(m_libraryConnection, presentations, storage));

        m_listConnection->reachable->sendNext(true);
        auto log = std::make_shared<CallLog>();
        auto thumbnailCache = makeThumbnailCache();
        auto thumbnails = std::make_shared<NoThumbnailsArrive>();
        auto documents = QVDocumentController::create();
        auto kind = [] { return 1u; };
        auto uploadGuard = std::make_shared<QVUploadGuard>(documents, std::make_shared<NoConflicts>(), m_library, kind);
        auto syncManager = std::make_shared<FakeSyncManager>(log);
        auto ioManager = std::make_shared<FakeIOManager>(log);
        auto factory = QVListCommandFactory::create(syncManager, m_listConnection, m_library, std::make_shared<FakeFolderManager>(), m_login,
            session, storage, thumbnailCache, thumbnails, ioManager, std::string("0"), uploadGuard, documents, kind);
        auto localizer = std::make_shared<QVLocalizer>(platform::foundation::UserDefaults::create(m_folder / "defaults.json"),
            platform::foundation::Bundle::main(), std::vector<std::string> { "en" });
        auto timeFormatter = std::make_shared<QVRelativeTimeFormatter>(localizer, "UTC");
        auto configurator = QVListItemConfigurator::create(timeFormatter, localizer, thumbnailCache, thumbnails, storage);
        auto participants = QVParticipantsManager::create(QVParticipantsService::create(session, host), m_listConnection);
        auto features = std::make_shared<FakeFeatures>();
        auto urlOpener = std::make_shared<QVURLOpener>("https://127.0.0.1");
        m_model = QVListViewModel::create(m_listConnection, m_library, configurator, factory, participants, std::make_shared<NoOnboarding>(),
            features, syncManager, urlOpener, std::make_shared<NoTemplateUpdates>(), std::make_shared<FakeFolderManager>(), ioManager, documents,
            uploadGuard, std::make_shared<FakeUpdateManager>(), kind);
        factory->setDelegate(m_model);
        m_controller = std::make_shared<QVQDListViewController>(m_model, QVSearchViewModel::create(m_login), QVEditKevraMetaViewModel::create(m_library),
            localizer, timeFormatter, documents, std::make_shared<NoExports>(), std::make_shared<NoKvbExports>(), features, urlOpener);
        m_controller->setTermsNotice([](const std::shared_ptr<ui::Window>&) {});
        m_controller->setEventHandler(m_events);
        m_controller->setEventDelegate(m_events);
        m_window = ui::Window::create({ 0, 0, 1200, 800 });
        m_window->setContentView(m_controller->view());
        m_window->makeKeyAndOrderFront(nullptr);

        m_shown = m_model->listItems().changes().subscribe([this](const QVListViewModel::Items& items) { didShow(items); });
        if (!testing::support::runMainUntil([&] { return m_model->listItems().value().size() == kShown; }, std::chrono::seconds(120)))
            throw std::runtime_error("the library was not shown");
        // The cards' first images and whatever the first publication set going settle first.
        testing::support::runMainUntil([] { return false; }, std::chrono::seconds(1));
        for (int i = 0; i < kChanging; ++i)
            m_changing.push_back(*m_model->listItems().value()[static_cast<std::size_t>(i)]->localID());
    }

    ~ShownLibrary()
    {
        m_shown.dispose();
        testing::support::drainMain();
        m_window.reset();
        m_controller.reset();
        m_model.reset();
        m_library.reset();
        ui::testing::resetUI();
    }

    // The list's first kevras, one after another as a sync takes them: each starts syncing,
    // then ends synced; the next change waits until the list shows the last one.
    Sequence run()
    {
        Sequence sequence;
        std::thread sync([&] {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kChanging; ++i) {
                const auto& localID = m_changing[static_cast<std::size_t>(i)];
                expect(i, QVKevraSyncStateInProgress, QVKevraSyncResultNone);
                m_library->setSyncStateForKevraWithLocalID(QVKevraSyncStateInProgress, localID);
                awaitShown();
                expect(i, QVKevraSyncStateIdle, QVKevraSyncResultSucceeded);
                m_library->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultSucceeded, localID);
                m_library->setSyncStateForKevraWithLocalID(QVKevraSyncStateIdle, localID);
                awaitShown();
            }
            sequence.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            platform::dispatch::mainQueue()->quit();
        });
        double before = threadSeconds();
        platform::dispatch::mainQueue()->run();
        sequence.mainThreadSeconds = threadSeconds() - before;
        sync.join();
        // The next sequence starts from the same states.
        for (const auto& localID : m_changing)
            m_library->setLastSyncResultForKevraWithLocalID(QVKevraSyncResultNone, localID);
        testing::support::runMainUntil([&] { return m_model->listItems().value()[kChanging - 1]->kevra().value()->lastSyncResult() == QVKevraSyncResultNone; },
            std::chrono::seconds(10));
        return sequence;
    }

private:
    void expect(int index, unsigned syncState, unsigned result)
    {
        std::lock_guard guard(m_lock);
        m_awaited = Awaited { index, syncState, result };
    }
    void awaitShown()
    {
        std::unique_lock lock(m_lock);
        if (!m_seen.wait_for(lock, std::chrono::seconds(30), [&] { return !m_awaited; })) {
            std::fprintf(stderr, "the list did not show kevra %d's change within 30 s\n", m_awaited->index);
            std::abort();
        }
    }
    // On the main thread, after each rebuild.
    void didShow(const QVListViewModel::Items& items)
    {
        std::lock_guard guard(m_lock);
        if (!m_awaited || items.size() <= static_cast<std::size_t>(m_awaited->index))
            return;
        auto kevra = items[static_cast<std::size_t>(m_awaited->index)]->kevra().value();
        if (kevra && kevra->syncState() == m_awaited->syncState && kevra->lastSyncResult() == m_awaited->result) {
            m_awaited.reset();
            m_seen.notify_all();
        }
    }

    struct Awaited {
        int index;
        unsigned syncState;
        unsigned result;
    };

    testing::support::TempDir m_folder;
    std::shared_ptr<FakeLoginManager> m_login = std::make_shared<FakeLoginManager>(std::make_shared<CallLog>());
    std::shared_ptr<SwitchedConnection> m_libraryConnection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<SwitchedConnection> m_listConnection = std::make_shared<SwitchedConnection>();
    std::shared_ptr<QVKevraManager> m_library;
    std::shared_ptr<QVListViewModel> m_model;
    std::shared_ptr<NoListEvents> m_events = std::make_shared<NoListEvents>();
    std::shared_ptr<QVQDListViewController> m_controller;
    std::shared_ptr<ui::Window> m_window;
    platform::reactive::Disposable m_shown;
    std::vector<std::string> m_changing;
    std::mutex m_lock;
    std::condition_variable m_seen;
    std::optional<Awaited> m_awaited;
};

// The shown library, made when a sequence first needs it and ended after each run of a side:
// never at the program's exit, where the main queue it drains has lost its thread's state.
std::unique_ptr<ShownLibrary>& heldLibrary()
{
    static std::unique_ptr<ShownLibrary> library;
    return library;
}

ShownLibrary& shownLibrary()
{
    if (!heldLibrary())
        heldLibrary() = std::make_unique<ShownLibrary>();
    return *heldLibrary();
}

void endShownLibrary(const benchmark::State&) { heldLibrary().reset(); }

// Each sequence measured by our side waits here until the reference reports its wall time,
// so the two rows of one repetition describe the same sequence in either order.
std::deque<Sequence>& unreported()
{
    static std::deque<Sequence> sequences;
    return sequences;
}

void stateChanges_ours(benchmark::State& state)
{
    for (auto _ : state) {
        auto sequence = shownLibrary().run();
        unreported().push_back(sequence);
        state.SetIterationTime(sequence.mainThreadSeconds);
        state.counters["share"] = sequence.mainThreadSeconds / sequence.wallSeconds;
        state.counters["wall_s"] = sequence.wallSeconds;
    }
}
BENCHMARK(stateChanges_ours)
    ->Name("100 state changes in a shown 5,000-kevra library/ours:main thread's busy time")
    ->Teardown(endShownLibrary)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The wall time of the same sequence: the ratio of the two rows is the main thread's share.
void stateChanges_reference(benchmark::State& state)
{
    for (auto _ : state) {
        if (unreported().empty())
            unreported().push_back(shownLibrary().run());
        auto sequence = unreported().front();
        unreported().pop_front();
        state.SetIterationTime(sequence.wallSeconds);
    }
    state.counters["goal"] = 0.10; // the largest share of the wall time spent on the main thread
}
BENCHMARK(stateChanges_reference)
    ->Name("100 state changes in a shown 5,000-kevra library/reference:their wall time")
    ->Teardown(endShownLibrary)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
