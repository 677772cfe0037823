/*
 * Tests the conflict sheet and the alerts of the list's alert controller on a test window, with
 * simulated clicks. The first fixture gives the controller two stub commands, which end with a
 * preset error or without a value; the second builds on it and runs the remove through a library
 * over a temporary folder. A choice goes from the ticked boxes through the keep button to the
 * resolve command, while hooks note the controller's steps in order. Results that arrive on the
 * main queue need a drain before they are checked, and a sheet still open is ended before the next
 * one is shown.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/dialogs/conflict_sheet.h>

#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <app/dashboard/list/list_command_factory.h>
#include <app/foundation/values/file_manager.h>
#include <app/library/kevra_conflict_checker.h>
#include <app/library/kevra_manager.h>
#include <app/library/kevra_pure_merger.h>
#include <app/library/presentation_service.h>

#include <testing/foundation/idle_network_session.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/switched_connection.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>

#include <json/json.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace ui = platform::ui;
using platform::foundation::Date;

namespace {

// Goes through the model's own JSON parsing. The date is put into the text as it stands, so it
// must hold nothing that JSON would need escaped.
QVRemoteKevraMeta metaModifiedAt(const char* when)
{
    Json::Value json;
    Json::Reader().parse(std::string(R"({"id":"m1","owner_id":5,"public":true,"showcase_prohibited":false,"copyright":0,"modified_at":")") + when + "\"}",
        json);
    auto meta = QVRemoteKevraMeta::modelFromJSONDictionary(json);
    EXPECT_TRUE(meta.hasValue());
    return *meta;
}

// Everything but the date and the title is fixed, so two kevras made here differ in the sheet by
// those two alone.
std::shared_ptr<const QVKevra> kevraModifiedAt(Date when, const std::string& title = "Plan")
{
    PropertyDictionary fields { { "localID", "k1" }, { "ownerUserID", 7 }, { "currentVersion", 3 }, { "xmlSchemaVersion", "0" },
        { "title", title }, { "storageID", "s-k1" }, { "oid", "abcdefghijkl" }, { "lastModifyDate", when } };
    return kevraFrom(fields, 1, 4, 0);
}

// Holds one window with the list's view in it, the stub commands and a controller built over them.
// The commands and hooks write into the vectors below, so these must outlive the controller;
// TearDown sees to that by resetting the controller itself.
class ConflictSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UI state outlives a single test, so it is cleared here as well as in TearDown.
        ui::testing::resetUI();
        // Set on the class rather than on one formatter, and done before the formatter is made.
        // Entries with a list of two hold the singular first and the plural second.
        QVRelativeTimeFormatter::setLocalizedFormats({
            { "justNow", std::string("just now") },
            { "minutesAgo", std::vector<std::string> { "%d minute ago", "%d minutes ago" } },
            { "hoursAgo", std::vector<std::string> { "%d hour ago", "%d hours ago" } },
            { "yesterday", std::string("yesterday") },
            { "onThisYearDate", std::string("on %@") },
            { "onPastYearDate", std::string("in %@") },
        });
        window = ui::Window::create({ 100, 100, 900, 700 });
        window->makeKeyAndOrderFront();
        // The controller is handed this view and no window; the tests then look for its sheets on
        // the window the view is put into here.
        window->contentView()->addSubview(listView);
        // The defaults live in the temporary folder, so language settings stored by the user
        // running the test do not leak in.
        auto localizer = std::make_shared<QVLocalizer>(platform::foundation::UserDefaults::create(dir / "defaults.json"),
            platform::foundation::Bundle::main(), std::vector<std::string> { "en" });
        formatter = std::make_shared<QVRelativeTimeFormatter>(localizer, "UTC");
        // The strategy is noted before the error is considered, so a resolution that fails still
        // counts as one attempt. Without a preset error the signal completes and carries no kevra.
        resolve = QVListAlertController::ResolveConflictCommand::create([this](const QVListCommandFactoryProtocol::ResolveConflictInput& input) {
            resolved.push_back(static_cast<long>(std::get<1>(input)));
            if (failWith)
                return platform::reactive::Signal<std::shared_ptr<const QVKevra>>::error(*failWith);
            return platform::reactive::Signal<std::shared_ptr<const QVKevra>>::empty();
        });
        remove = QVListAlertController::RemoveCommand::create([this](const std::shared_ptr<const QVKevra>&) {
            return removeFailsWith ? platform::reactive::Signal<std::monostate>::error(*removeFailsWith)
                                   : platform::reactive::Signal<std::monostate>::empty();
        });
        alerts = std::make_unique<QVListAlertController>(listView, remove, resolve, formatter, std::make_shared<QVURLOpener>("https://127.0.0.1"));
        // The hooks run after the named methods and append in call order, which lets a test
        // compare the whole sequence, including steps that must be absent.
        for (const char* hook : { "willShowConflictResolutionDialogForKevra:", "didCancelConflictResolutionForKevra:",
                 "didInvokeConflictResolutionForKevra:withStrategy:" })
            alerts->qv_hookAfterSelector(hook, [this, hook](const platform::base::HookArguments&) { hooks.push_back(hook); });
    }
    void TearDown() override
    {
        // A check that failed midway can leave a sheet open. It is ended while the controller
        // still exists, and the drain below then runs queued work while the fixture's members are
        // still alive.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet, -1);
        alerts.reset();
        ::testing::support::drainMain();
        ui::testing::resetUI();
    }
    // Shows the sheet for a local and a remote date and returns the controller from the static
    // accessor, which is expected to be null again once a choice has been made.
    std::shared_ptr<QVConflictWindowController> show(Date local, const char* remote = "2026-12-20T10:00:00", const std::string& title = "Plan")
    {
        alerts->showResolveConflictDialogForKevraAndRemoteKevraMeta(kevraModifiedAt(local, title), metaModifiedAt(remote));
        return QVListAlertController::conflictWindowController();
    }
    // Parses the same text that show() uses by default for the remote side. An offset of 0 from
    // this date therefore gives two equal dates, whatever time zone the parser assumes.
    static Date remoteDate() { return metaModifiedAt("2026-12-20T10:00:00").lastModifyDate().value(); }

    // Declared first and so destroyed last, after the members that may still use files in it.
    testing::support::TempDir dir;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> listView = ui::View::create({ 0, 0, 900, 700 });
    std::shared_ptr<QVRelativeTimeFormatter> formatter;
    std::shared_ptr<QVListAlertController::ResolveConflictCommand> resolve;
    std::shared_ptr<QVListAlertController::RemoveCommand> remove;
    std::unique_ptr<QVListAlertController> alerts;
    std::vector<long> resolved;
    // Read when the command runs, not when it is made, so a test may set or reset it between two
    // resolutions.
    std::optional<platform::base::Error> failWith;
    std::optional<platform::base::Error> removeFailsWith;
    std::vector<std::string> hooks;
};

// Keeps the items of a folder from being removed, as a folder the user may not change does, for
// root too (who ignores permissions): an immutable file in it where the file system allows one,
// otherwise a folder without write permission.
class UnremovableFolder final {
public:
    // The folder must exist already. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before its flags are touched.
    explicit UnremovableFolder(std::filesystem::path folder) : m_folder(std::move(folder)), m_file(m_folder / "kept")
    {
        std::ofstream(m_file) << "kept";
        m_immutable = setImmutable(true);
        // A chmod that succeeds proves nothing for root, who can write all the same. The access
        // call asks for the real effect, and if writing is still possible neither flag is set and
        // holds() is false.
        if (!m_immutable && ::chmod(m_folder.c_str(), 0555) == 0)
            m_readOnly = ::access(m_folder.c_str(), W_OK) != 0;
    }
    // The immutable flag has to come off first, or the temporary folder around it could not be
    // deleted. An object of this class must therefore go before that folder does.
    ~UnremovableFolder()
    {
        if (m_immutable)
            setImmutable(false);
        ::chmod(m_folder.c_str(), 0755);
    }
    // A copy would lift the protection in its destructor while the first object still reports that
    // it holds.
    UnremovableFolder(const UnremovableFolder&) = delete;
    UnremovableFolder& operator=(const UnremovableFolder&) = delete;
    // Ask this before relying on the protection, since both ways of setting it up can fail without
    // an exception.
    bool holds() const { return m_immutable || m_readOnly; }

private:
    // Reads the flags, changes one bit and writes them back, so the file's other flags survive.
    // Opening for reading is enough, and is needed for the way back, because an immutable file
    // cannot be opened for writing.
    bool setImmutable(bool on)
    {
        int fd = ::open(m_file.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        // The short circuit matters: if reading the flags failed, flags was built from 0, and
        // writing it would wipe the others.
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    // Declared before m_file, whose initializer reads it.
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    bool m_immutable = false;
    bool m_readOnly = false;
};

// The list's remove through the real library over a real folder, with the list's alerts.
class FailedRemoveTest : public ConflictSheetTest {
protected:
    void SetUp() override
    {
        // Must come first, because the window, the list's view and the formatter made there are
        // used below.
        ConflictSheetTest::SetUp();
        storage = QVKevraStorageUtils::create(std::make_shared<TestStorageLocator>(root()), QVFileManager::defaultManager());
        auto stored = QVKevraDescriptor::modelWithDictionary({ { "localID", "L-plan" }, { "storageID", "s-plan" }, { "title", "Plan" },
            { "xmlSchemaVersion", "0" }, { "currentVersion", 1 }, { "ownerUserID", 7 } });
        ASSERT_TRUE(stored);
        // The kevra is put on disk before the library is created and is not handed to it; the
        // library has to find it in the folder.
        ASSERT_TRUE(storage->descriptorUtils()->writeDescriptor(*stored));
        auto presentations = QVPresentationService::create(std::make_shared<IdleNetworkSession>(), *QVHost::hostWithString("https://127.0.0.1"),
            *QVHost::hostWithString("https://127.0.0.1"));
        library = QVKevraManager::create(login, presentations, rig.connection, storage, std::make_shared<TestStorageLocator>(root()),
            QVFileManager::defaultManager(), std::make_shared<QVKevraPureMerger>(std::make_shared<QVQDConflictChecker>()),
            std::make_shared<QVPureKevraManager>(), QVKevraManagerCommandFactory::create(rig.connection, presentations, storage));
        // The connection is reported as down before the account is published, so work set off by
        // the login starts offline.
        rig.connection->reachable->sendNext(false);
        // User 7 is the ownerUserID of the descriptor written above, so the stored kevra belongs
        // to the account that logs in.
        login->publish(*QVUserAccount::modelWithDictionary({ { "userID", std::int64_t(7) }, { "email", "a@b.c" } }));
        // Takes the library made above instead of the rig's fake kevra manager, so its remove
        // command acts on the files under root().
        factory = QVListCommandFactory::create(rig.syncManager, rig.connection, library, rig.folderManager, rig.loginManager, rig.networkSession,
            storage, rig.thumbnailCache, rig.thumbnailManager, rig.ioManager, std::string("0"), rig.uploadGuard, rig.documentController,
            [] { return 1u; });
        // A second controller on the same view as the base fixture's. They listen to different
        // commands: this one to the factory's, the other to the stubs.
        listAlerts = std::make_unique<QVListAlertController>(listView, factory->removeKevraCommand(), factory->resolveConflictCommand(), formatter,
            std::make_shared<QVURLOpener>("https://127.0.0.1"));
    }
    void TearDown() override
    {
        // The order counts: with the controller gone, late errors no longer raise alerts; settle()
        // still needs the library; and the base fixture closes the window only after the library's
        // work has run out.
        listAlerts.reset();
        settle();
        factory.reset();
        library.reset();
        ConflictSheetTest::TearDown();
    }
    // Work on one scheduler can queue more on another or on the main queue, so a single pass could
    // return too early. Three rounds let such short chains run to their end.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            ::testing::support::drainMain();
            waitForScheduler(library->scheduler());
            waitForScheduler(library->fileOperationScheduler());
            waitForScheduler(library->kvoScheduler());
        }
    }
    std::filesystem::path root() const { return dir.path() / "content"; }

    FactoryRig rig;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVKevraStorageUtils> storage;
    std::shared_ptr<QVKevraManager> library;
    std::shared_ptr<QVListCommandFactory> factory;
    std::unique_ptr<QVListAlertController> listAlerts;
};

TEST_F(ConflictSheetTest, TheTickedBoxesChooseTheStrategy)
{
    struct Case {
        bool desktop, online;
        long strategy;
    };
    // Both boxes give 0, online alone 1, desktop alone 2. The fourth combination has no strategy,
    // since the keep button is disabled while nothing is ticked.
    for (const auto& c : { Case { true, true, 0 }, Case { false, true, 1 }, Case { true, false, 2 } }) {
        resolved.clear();
        hooks.clear();
        auto sheet = show(remoteDate());
        ASSERT_TRUE(sheet);
        // A reference into the controller, valid because the local pointer keeps the controller
        // alive after the accessor has dropped it.
        auto& o = sheet->outlets();
        // The outlets are weak; locking the button once keeps it alive across its own click, which
        // closes the sheet.
        auto keep = o.keepButton.lock();
        EXPECT_FALSE(keep->isEnabled()) << "nothing ticked yet";
        EXPECT_EQ(keep->keyEquivalent(), "\r");
        if (c.desktop)
            ui::testing::click(*o.keepDesktopCheckBox.lock());
        if (c.online)
            ui::testing::click(*o.keepOnlineCheckBox.lock());
        EXPECT_TRUE(keep->isEnabled());
        ui::testing::click(*keep);
        ::testing::support::drainMain();
        EXPECT_EQ(resolved, std::vector<long> { c.strategy }) << c.desktop << c.online;
        EXPECT_EQ(hooks, (std::vector<std::string> { "willShowConflictResolutionDialogForKevra:", "didInvokeConflictResolutionForKevra:withStrategy:" }));
        EXPECT_EQ(QVListAlertController::conflictWindowController(), nullptr);
        EXPECT_EQ(window->attachedSheet(), nullptr);
    }
}

// A resolution that fails tells the user why, in an alert on the list's window; the next
// resolution can be chosen again.
TEST_F(ConflictSheetTest, AFailedResolutionIsShownInAnAlert)
{
    // The message rides in the error's user info, from where it has to reach the alert's
    // informative text unchanged.
    failWith = platform::base::Error("QVUploadOperationErrorDomain", -3,
        platform::base::ErrorUserInfo { { platform::base::kLocalizedDescriptionKey, platform::base::ErrorValue(std::string("The server refused the upload.")) } });
    auto sheet = show(remoteDate());
    ASSERT_TRUE(sheet);
    ui::testing::click(*sheet->outlets().keepDesktopCheckBox.lock());
    ui::testing::click(*sheet->outlets().keepButton.lock());
    ::testing::support::drainMain();
    // Desktop alone was ticked, hence 2, and the attempt is recorded although it failed.
    EXPECT_EQ(resolved, std::vector<long> { 2 });
    auto alert = qv_activeAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "Resolve the sync conflict");
    EXPECT_EQ(alert->informativeText(), "The server refused the upload.");
    ASSERT_TRUE(window->attachedSheet());
    // The alert is itself a sheet on the list's window, so it has to be ended before another
    // conflict sheet can be shown there.
    window->endSheet(window->attachedSheet(), 1000);
    ::testing::support::drainMain();

    failWith.reset();
    sheet = show(remoteDate());
    ASSERT_TRUE(sheet);
    ui::testing::click(*sheet->outlets().keepOnlineCheckBox.lock());
    ui::testing::click(*sheet->outlets().keepButton.lock());
    ::testing::support::drainMain();
    // The list was not cleared in between: 2 is the failed attempt and 1 the new one, which shows
    // that an error does not leave the command blocked.
    EXPECT_EQ(resolved, (std::vector<long> { 2, 1 }));
    EXPECT_EQ(window->attachedSheet(), nullptr) << "a resolution that ends well shows nothing";
}

TEST_F(ConflictSheetTest, UntickingBothDisablesKeepAndCancelRunsNoCommand)
{
    auto sheet = show(remoteDate());
    auto& o = sheet->outlets();
    ui::testing::click(*o.keepOnlineCheckBox.lock());
    // The second click takes the tick away again, and the keep button must follow the boxes back
    // to disabled.
    ui::testing::click(*o.keepOnlineCheckBox.lock());
    EXPECT_FALSE(o.keepButton.lock()->isEnabled());
    ui::testing::click(*o.cancelButton.lock());
    ::testing::support::drainMain();
    EXPECT_TRUE(resolved.empty());
    // The whole sequence is compared, so an invoke hook would fail the test even if no command had
    // run.
    EXPECT_EQ(hooks, (std::vector<std::string> { "willShowConflictResolutionDialogForKevra:", "didCancelConflictResolutionForKevra:" }));
}

TEST_F(ConflictSheetTest, OnlyAStrictlyLaterLocalChangeMarksTheDesktopCopy)
{
    struct Case {
        // Seconds added to the remote date to get the local one.
        double offset;
        bool desktopLatest;
    };
    // An hour later marks the desktop copy, and three days earlier the online one. Equal dates are
    // the edge case: with offset 0 the mark goes to the online copy.
    for (const auto& c : { Case { 3600, true }, Case { 0, false }, Case { -3 * 86400, false } }) {
        auto sheet = show(Date::fromTimeIntervalSinceReferenceDate(remoteDate().timeIntervalSinceReferenceDate() + c.offset));
        auto& o = sheet->outlets();
        EXPECT_EQ(!o.latestVersionDesktopButton.lock()->isHidden(), c.desktopLatest) << c.offset;
        // Together with the check above this demands exactly one visible mark in each case.
        EXPECT_EQ(!o.latestVersionOnlineButton.lock()->isHidden(), !c.desktopLatest) << c.offset;
        if (c.offset < 0) {
            EXPECT_NE(o.modifedDesktopLabel.lock()->stringValue(), o.modifiedOnlineLabel.lock()->stringValue());
            EXPECT_EQ(o.infoLabel.lock()->stringValue().find("Plan") != std::string::npos, true);
        }
        // Closes the sheet without a choice so that the next round can show its own.
        window->endSheet(window->attachedSheet(), -1);
    }
}

// The question is shown whole, however long the kevra's title, and above the choices.
TEST_F(ConflictSheetTest, TheQuestionIsShownWhole)
{
    // The titles grow from one word to more than a line, so the question wraps differently each
    // time and a fixed label height would not do for all of them.
    for (const std::string title : { "Plan", "Quarterly review of the northern region", "A very long title for a kevra that fills a line of its own and more" }) {
        SCOPED_TRACE(title);
        auto controller = show(Date::fromTimeIntervalSinceReferenceDate(remoteDate().timeIntervalSinceReferenceDate() - 60), "2026-12-20T10:00:00", title);
        ASSERT_TRUE(controller);
        auto info = controller->outlets().infoLabel.lock();
        ASSERT_TRUE(info);
        EXPECT_NE(info->stringValue().find("want to keep?"), std::string::npos);
        // Measures the text at the label's present width, with a height limit far beyond what it
        // needs, so the result is the full wrapped height.
        const double needed = info->cell()->cellSizeForBounds({ 0, 0, info->frame().width(), 10000 }).height;
        // Half a point of slack absorbs rounding between the layout and the measurement.
        EXPECT_GE(info->frame().height() + 0.5, needed) << "every line of the question fits";
        EXPECT_TRUE(info->cell()->wraps());
        auto content = controller->window()->contentView()->bounds();
        EXPECT_LE(info->frame().maxY(), content.maxY());
        auto heading = controller->outlets().titleLabel.lock();
        // The y axis points up here, so "above" means a larger y. A question reaching from 100 to
        // 140 needs a title that starts at 140 or higher, and choices that end at 100 or lower.
        EXPECT_GE(heading->frame().minY(), info->frame().maxY()) << "the title stays above the question";
        EXPECT_LE(heading->frame().maxY(), content.maxY());
        auto desktop = controller->outlets().keepDesktopCheckBox.lock();
        EXPECT_LE(desktop->frame().maxY(), info->frame().minY()) << "the choices stay below it";
        window->endSheet(window->attachedSheet(), -1);
        ::testing::support::drainMain();
    }
}

TEST_F(ConflictSheetTest, MissingArgumentsArePreconditionFailures)
{
    // Returns the text of the failed assertion, or an empty string if nothing was thrown.
    // Searching an empty string finds nothing, so a missing assertion fails the checks below just
    // as a wrong one does.
    auto failure = [](const std::function<void()>& body) -> std::string {
        try {
            body();
        } catch (const platform::base::AssertionFailure& f) {
            return f.loggedMessage();
        }
        return {};
    };
    auto opener = std::make_shared<QVURLOpener>("https://127.0.0.1");
    // Each call leaves out one argument and passes valid ones for the rest, so the name found in
    // the message shows which precondition fired.
    EXPECT_NE(failure([&] { QVListAlertController(nullptr, remove, resolve, formatter, opener); }).find("aView"), std::string::npos);
    EXPECT_NE(failure([&] { QVListAlertController(listView, nullptr, resolve, formatter, opener); }).find("aRemoveKevraCommand"), std::string::npos);
    EXPECT_NE(failure([&] { QVListAlertController(listView, remove, nullptr, formatter, opener); }).find("aResolveConflictCommand"), std::string::npos);
    EXPECT_NE(failure([&] { QVListAlertController(listView, remove, resolve, nullptr, opener); }).find("aRelativeTimeFormatter"), std::string::npos);
    EXPECT_NE(failure([&] { QVListAlertController(listView, remove, resolve, formatter, nullptr); }).find("urlOpener"), std::string::npos);
    EXPECT_NE(failure([&] { alerts->showResolveConflictDialogForKevraAndRemoteKevraMeta(nullptr, metaModifiedAt("2026-12-20T10:00:00")); })
                  .find("aKevra"),
        std::string::npos);
    EXPECT_NE(failure([&] { alerts->showResolveConflictDialogForKevraAndRemoteKevraMeta(makeKevra({}), std::nullopt); }).find("aKevraRemoteMeta"),
        std::string::npos);
}

// A remove whose files stay on this computer tells the user so, in words, on the list's window;
// the kevra stays listed. A failure of the server's half alone (noted, sent again) shows nothing.
TEST_F(FailedRemoveTest, ARemoveWhoseFilesCannotBeRemovedIsToldInAnAlert)
{
    auto kevra = library->kevraForLocalID("L-plan");
    ASSERT_TRUE(kevra);
    // Lives until the test body ends, so the folder can be changed again by the time TearDown and
    // the temporary folder's removal run.
    UnremovableFolder kept(root() / "s-plan");
    // Without working protection the remove would succeed and there would be no failure to look
    // at, so the test is skipped rather than failed.
    if (!kept.holds())
        GTEST_SKIP() << "this file system lets every item be removed";
    auto removal = receive(factory->removeKevraCommand()->execute(kevra));
    ASSERT_TRUE(removal.error) << "the files were removed after all";
    // The command's error can arrive before the alert is up, so the main queue is run until the
    // alert appears.
    ASSERT_TRUE(::testing::support::runMainUntil([] { return qv_activeAlert() != nullptr; })) << "nothing told the user";
    auto alert = qv_activeAlert();
    EXPECT_EQ(alert->messageText(), "“Plan” could not be deleted from this computer");
    EXPECT_EQ(alert->informativeText(), "Its files could not be removed. Check that you may change the folder they are in, then delete it again.");
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->title(), "OK");
    // Disk and library have to agree after the failure: the file is still there and the kevra is
    // still listed.
    EXPECT_TRUE(std::filesystem::exists(root() / "s-plan" / "kept"));
    EXPECT_TRUE(library->kevraForLocalID("L-plan")) << "still listed";
    window->endSheet(window->attachedSheet(), 1000);
    ::testing::support::drainMain();

    // From here on the stub command of the base fixture is used, and with it that fixture's
    // controller. The error reaches the caller of the command but must not become an alert.
    removeFailsWith = platform::base::Error("NSURLErrorDomain", -1009);
    EXPECT_TRUE(receive(remove->execute(kevra)).error);
    ::testing::support::drainMain();
    EXPECT_EQ(qv_activeAlert(), nullptr) << "the server's half is sent again later";
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

} // namespace
