#include <app/transfer/kevra_io_manager.h>
#include <app/transfer/kvb_import_operation.h>
#include <app/transfer/kvb_import_ui_flow_controller.h>

#include "transfer_fixture.h"

#include <app/foundation/environment/localizer.h>
#include <app/foundation/environment/memory_cache.h>
#include <app/foundation/ui/sheets.h>

#include <testing/foundation/http_fixture.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>

#include <platform/foundation/files.h>
#include <platform/ui/testing.h>

#include <gtest/gtest.h>

using platform::foundation::URL;
namespace pf = platform::foundation;
namespace ui = platform::ui;

namespace {

class NoFonts final : public QVFontAvailabilityProtocol {
public:
    platform::reactive::Signal<std::vector<std::filesystem::path>> ensureAvailabilityOfFontFiles(const std::vector<std::string>&, bool) override
    {
        return platform::reactive::Signal<std::vector<std::filesystem::path>>::empty();
    }
};

class CapturingImportEvents final : public KvbImportUIFlowControllerEventDelegate {
public:
    void kvbImportUIFlowDidSelectKvbURL(KvbImportUIFlowController&, const std::filesystem::path& url) override { add("selected " + name(url)); }
    void kvbImportUIFlowDidStart(KvbImportUIFlowController&, const std::filesystem::path& url, bool, bool) override { add("started " + name(url)); }
    void kvbImportUIFlowDidFinish(KvbImportUIFlowController&, const std::filesystem::path& url, bool, bool) override { add("finished " + name(url)); }
    void kvbImportUIFlowDidFail(KvbImportUIFlowController&, const std::filesystem::path& url, bool, bool, const Error& error) override
    {
        add("failed " + name(url) + " " + std::to_string(error.code()));
    }
    void kvbImportUIFlowDidCancel(KvbImportUIFlowController&, const std::optional<std::filesystem::path>& url) override
    {
        add("cancelled '" + (url ? name(*url) : std::string()) + "'");
    }
    void kvbImportUIFlowWillShowConflictDialog(KvbImportUIFlowController&, const std::filesystem::path& url, const std::shared_ptr<QVKevra>&) override
    {
        add("conflict " + name(url));
    }
    void kvbImportUIFlowDidResolveConflictByOpeningExisting(KvbImportUIFlowController&, const std::shared_ptr<QVKevra>&, const std::filesystem::path& url) override
    {
        add("openExisting " + name(url));
    }
    void kvbImportUIFlowDidResolveConflictByImportingAsNew(KvbImportUIFlowController&, const std::filesystem::path& url) override
    {
        add("asNew " + name(url));
    }
    static std::string name(const std::filesystem::path& url) { return url.filename().string(); }
    void add(std::string line) { lines.push_back(std::move(line)); }
    std::vector<std::string> lines;
};

class KvbImportUIFlowControllerTest : public HTTPStackTest {
protected:
    void SetUp() override
    {
        HTTPStackTest::SetUp();
        ui::testing::resetUI();
        window = ui::Window::create({ 100, 100, 600, 400 });
        window->makeKeyAndOrderFront();
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "ada@example.com" } }));
        auto storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(temp / "storage"), files);
        QVKvbImportCollaborators c;
        c.fileManager = files;
        c.kvbUtils = QVKvbUtils::create(files, archivers);
        c.xmlParserFactory = std::make_shared<QVKevraXMLParserFactory>();
        c.loginManager = login;
        c.kevraManager = library;
        c.kevraStorageUtils = storage;
        c.thumbnailCache = std::make_shared<QVMemoryCache>();
        c.archiverFactory = archivers;
        c.fontManager = std::make_shared<NoFonts>();
        c.videoThumbnailURLProvider = std::make_shared<QVVideoThumbnailURLProvider>();
        c.videoThumbnailGenerator = QVFFmpegVideoThumbnailGenerator::create(files);
        c.assetService = QVAssetService::create(session);
        jobs = QVKevraIOManager::create({ QVKvbImportOperationFactory::create(c) });
        controller = KvbImportUIFlowController::create([this] { return importAvailable; }, login, jobs);
        controller->setEventDelegate(events);
        // Not a bundle: its job fails at once.
        ASSERT_TRUE(pf::writeFile(temp / "talk.kvb", "not a zip"));
        ASSERT_TRUE(pf::writeFile(temp / "LOUD.KVB", "not a zip"));
    }
    void TearDown() override
    {
        // An answer still on its way may show a sheet while the queue drains.
        ::testing::support::drainMain();
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        ::testing::support::drainMain();
        HTTPStackTest::TearDown();
    }
    std::shared_ptr<ui::Alert> waitForAlert()
    {
        EXPECT_TRUE(::testing::support::runMainUntil([&] { return qv_activeAlert() != nullptr; }));
        return qv_activeAlert();
    }
    void dismissAlert()
    {
        ASSERT_TRUE(window->attachedSheet());
        window->endSheet(window->attachedSheet(), ui::ModalResponse::AlertFirstButton);
        ::testing::support::drainMain();
    }
    static std::string text(const char* key) { return qv_localizedStringForKey(*pf::Bundle::main(), key, ""); }

    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
    std::shared_ptr<QVArchiverFactory> archivers = std::make_shared<QVArchiverFactory>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<RecordingKevraManager> library = std::make_shared<RecordingKevraManager>();
    std::shared_ptr<QVKevraIOManager> jobs;
    std::shared_ptr<CapturingImportEvents> events = std::make_shared<CapturingImportEvents>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<KvbImportUIFlowController> controller;
    bool importAvailable = true;
};

TEST_F(KvbImportUIFlowControllerTest, TheLoginIsCheckedBeforeTheFeatureAndEachRefusalShowsItsAlert)
{
    importAvailable = false;
    login->publish(std::nullopt);
    EXPECT_FALSE(controller->startForWindow(window, { temp / "talk.kvb" }));
    EXPECT_EQ(waitForAlert()->messageText(), text("kvbImportFailedDialog[notLoggedIn].title"));
    dismissAlert();

    login->publish(*QVUserAccount::modelWithDictionary({ { "userID", 7 }, { "email", "ada@example.com" } }));
    EXPECT_FALSE(controller->startForWindow(window, { temp / "talk.kvb" }));
    EXPECT_EQ(waitForAlert()->messageText(), text("kvbImportDisabledAlert.title"));
    dismissAlert();
    EXPECT_TRUE(events->lines.empty());
    EXPECT_EQ(controller->activeFlowCount(), 0u);
}

TEST_F(KvbImportUIFlowControllerTest, OneFlowPerFileWhateverTheCaseOfItsExtensionAndOtherFilesAreSkipped)
{
    EXPECT_FALSE(controller->startForWindow(window, { temp / "notes.txt", temp / "talk.kvbx" }));
    EXPECT_TRUE(controller->startForWindow(window, { temp / "talk.kvb", temp / "talk.kvb", temp / "LOUD.KVB", temp / "notes.txt" }));
    EXPECT_EQ(controller->activeFlowCount(), 2u) << ::testing::PrintToString(events->lines);
    EXPECT_FALSE(controller->startForWindow(window, { temp / "talk.kvb" })) << "its flow is still active";

    // A file that is no bundle: the user is told, then the flow ends as a cancellation.
    auto alert = waitForAlert();
    EXPECT_EQ(alert->messageText(), text("kvbImportFailedDialog[unknownError].title"));
    dismissAlert();
    waitForAlert();
    dismissAlert();
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->activeFlowCount() == 0; }));
    std::sort(events->lines.begin(), events->lines.end());
    ASSERT_EQ(events->lines.size(), 6u) << ::testing::PrintToString(events->lines);
    EXPECT_EQ(events->lines[0], "cancelled 'LOUD.KVB'");
    EXPECT_EQ(events->lines[1], "cancelled 'talk.kvb'");
    EXPECT_EQ(events->lines[2].rfind("failed LOUD.KVB", 0), 0u);
    EXPECT_EQ(events->lines[4], "started LOUD.KVB");

    EXPECT_TRUE(controller->startForWindow(window, { temp / "talk.kvb" })) << "a forgotten file starts anew";
    // Its alert would otherwise stay in the process-wide slot for the next test.
    EXPECT_EQ(waitForAlert()->messageText(), text("kvbImportFailedDialog[unknownError].title"));
    dismissAlert();
}

TEST_F(KvbImportUIFlowControllerTest, TheOpenPanelCancelledSendsAnEmptyNameAndAFileBeingImportedGetsNoSecondJob)
{
    ui::testing::cancelNextPanel();
    EXPECT_TRUE(controller->startForWindow(window, {}));
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->incubatingFlowCount() == 0; }));
    EXPECT_EQ(events->lines, (std::vector<std::string> { "cancelled ''" }));

    EXPECT_TRUE(controller->startForWindow(window, { temp / "talk.kvb" }));
    waitForAlert(); // its job has failed; the flow waits for the alert's answer
    events->lines.clear();
    auto other = ui::Window::create({ 200, 200, 600, 400 });
    ui::testing::answerNextPanel({ temp / "talk.kvb" });
    EXPECT_TRUE(controller->startForWindow(other, {}));
    EXPECT_TRUE(::testing::support::runMainUntil([&] { return controller->incubatingFlowCount() == 0; }));
    EXPECT_EQ(events->lines, (std::vector<std::string> { "selected talk.kvb" })) << "no second job for a file being imported";
    EXPECT_EQ(controller->activeFlowCount(), 1u);
}

} // namespace
