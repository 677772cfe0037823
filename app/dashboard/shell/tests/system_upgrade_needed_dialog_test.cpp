/*
 * Checks what the upgrade alert does for each way of closing it: launch an application, open a
 * support page, or nothing. Two recorders stand in for the browser and the launcher, so the tests
 * compare lists of pages and names. A test either builds the controller directly on the recorders,
 * or calls the class operation, which finds its services through the global DIContainer. The main
 * queue is drained after each showing and each answer, before results are read.
 */
#include <app/dashboard/shell/system_upgrade_needed_dialog_controller.h>

#include <app/container/di_container.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/ui/button.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;
namespace ui = platform::ui;

namespace {

// Records the pages asked for instead of starting a browser.
class RecordingOpener final : public QVURLOpenerProtocol {
public:
    // Page URLs and tracking parameters come from the real opener, so these answers are the real
    // ones; the calls that would open something are replaced.
    pf::URL urlForKevraWebPage(const KevraWebPage& page) const override { return m_real.urlForKevraWebPage(page); }
    bool openKevraWebPage(const KevraWebPage& page) const override
    {
        pages.push_back(page);
        return false;
    }
    bool openURL(const pf::URL&) const override { return false; }
    bool openURL(const pf::URL&, const QVURLParameters&) const override { return false; }
    QVURLParameters defaultTrackingParameters() const override { return m_real.defaultTrackingParameters(); }
    QVURLParameters trackingParameterWithUserID(std::int64_t id) const override { return m_real.trackingParameterWithUserID(id); }
    QVURLParameters defaultTrackingParametersWithUserID(std::int64_t id) const override
    {
        return m_real.defaultTrackingParametersWithUserID(id);
    }
    // Mutable because openKevraWebPage is const in the protocol and still has to record.
    mutable std::vector<KevraWebPage> pages;

private:
    QVURLOpener m_real { "http://127.0.0.1:8080" };
};

// Records launches and fails them, as the workspace does.
class RecordingLauncher final : public ApplicationLauncherProtocol {
public:
    bool launchApplication(const std::string& name) override
    {
        // Recorded before the call is passed on, so the request is in the list whatever the
        // workspace launcher returns.
        launched.push_back(name);
        return QVWorkspaceApplicationLauncher().launchApplication(name);
    }
    std::vector<std::string> launched;
};

// Supplies the class operation with just the services these tests need. A null launcher leaves the
// protocol unregistered instead of registering a null, which is how a test sets up the
// missing-launcher case. The factories capture the shared pointers by value, so the container
// keeps the recorders alive.
class Dependencies final : public AppDependenciesProtocol {
public:
    Dependencies(std::shared_ptr<QVURLOpenerProtocol> opener, std::shared_ptr<ApplicationLauncherProtocol> launcher)
        : m_registrar(Registrar::create())
        , m_assembler(di::Assembler::create({}, di::Container::create()))
    {
        m_assembler->container()->registerService<QVURLOpenerProtocol>([opener](di::Resolver&) { return opener; });
        if (launcher)
            m_assembler->container()->registerService<ApplicationLauncherProtocol>([launcher](di::Resolver&) { return launcher; });
    }
    std::shared_ptr<di::Assembler> assembler() const override { return m_assembler; }
    std::shared_ptr<Registrar> registrar() const override { return m_registrar; }

private:
    std::shared_ptr<Registrar> m_registrar;
    std::shared_ptr<di::Assembler> m_assembler;
};

class SystemUpgradeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        window = ui::Window::create({ 100, 100, 500, 400 });
        window->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // A test that stopped early can leave its sheet up. Ending it and draining lets its
        // handler run while the dependencies are still set.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        testing::support::drainMain();
        // The dependencies are global, so without this the next test would find this test's
        // recorders.
        DIContainer::setDependencies(nullptr);
    }
    // Each call makes a new controller on the same recorders, so their lists grow across dialogs
    // until a test clears them.
    std::shared_ptr<SystemUpgradeNeededDialogController> dialog(bool isBrio = false)
    {
        return std::make_shared<SystemUpgradeNeededDialogController>(opener, launcher, isBrio);
    }
    void show(const std::shared_ptr<SystemUpgradeNeededDialogController>& controller)
    {
        qv_showForWindow(controller->alert(), window, controller->makeHandler());
        testing::support::drainMain();
    }
    // Ends the sheet with a code instead of pressing a button, so codes that belong to no button,
    // such as Stop, can be tried as well.
    void answer(long response)
    {
        ASSERT_TRUE(window->attachedSheet());
        window->endSheet(window->attachedSheet(), response);
        testing::support::drainMain();
    }

    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<ui::Window> window;
};

TEST_F(SystemUpgradeDialogTest, TheAlertIsCriticalWithThreeButtonsAndEscapeOnSupport)
{
    auto controller = dialog();
    const auto& alert = controller->alert();
    EXPECT_EQ(alert->alertStyle(), ui::AlertStyle::Critical);
    ASSERT_EQ(alert->buttons().size(), 3u);
    // "\r" is Return and "\033" is Escape (octal 33, decimal 27). The middle button is checked
    // too, because two buttons with the same key would leave it unclear which one Escape presses.
    EXPECT_EQ(alert->buttons()[0]->keyEquivalent(), "\r");
    EXPECT_EQ(alert->buttons()[2]->keyEquivalent(), "\033");
    EXPECT_NE(alert->buttons()[1]->keyEquivalent(), "\033");
}

TEST_F(SystemUpgradeDialogTest, EachResponseDoesItsOneThing)
{
    struct Case {
        long response;
        bool isBrio;
        std::vector<std::string> launched;
        std::vector<KevraWebPage> pages;
    };
    for (const auto& c : {
             // For the third button the flag picks the page: false expects the support ticket
             // page, true the business one, and neither launches anything. Stop ends the sheet
             // without a button and must leave both lists empty.
             Case { ui::ModalResponse::AlertFirstButton, false, {}, {} },
             Case { ui::ModalResponse::AlertSecondButton, false, { "App Store" }, {} },
             Case { ui::ModalResponse::AlertThirdButton, false, {}, { "/support/ticket/?source=learnsupport_page" } },
             Case { ui::ModalResponse::AlertThirdButton, true, {}, { "/business/support/" } },
             Case { ui::ModalResponse::Stop, false, {}, {} },
         }) {
        SCOPED_TRACE(testing::Message() << c.response << (c.isBrio ? " brio" : ""));
        // Without clearing, the "App Store" entry from the second case would still be there when
        // the third expects no launches.
        opener->pages.clear();
        launcher->launched.clear();
        show(dialog(c.isBrio));
        answer(c.response);
        EXPECT_EQ(launcher->launched, c.launched);
        EXPECT_EQ(opener->pages, c.pages);
        EXPECT_FALSE(window->attachedSheet());
    }
}

TEST_F(SystemUpgradeDialogTest, EscapeContactsSupportAndReturnDismisses)
{
    auto controller = dialog();
    show(controller);
    // Goes through the key equivalent instead of a response code, so it also proves that Escape
    // reaches the support button.
    ui::testing::pressKey("\033");
    testing::support::drainMain();
    EXPECT_FALSE(window->attachedSheet());
    EXPECT_EQ(opener->pages, (std::vector<KevraWebPage> { kQVKevraWebPageKevraDesktopSupport }));

    // The same instance shows its one alert again.
    show(controller);
    ui::testing::pressKey("\r");
    testing::support::drainMain();
    EXPECT_FALSE(window->attachedSheet());
    // The list was not cleared after the Escape pass, so a size still at 1 shows that Return
    // opened no page.
    EXPECT_EQ(opener->pages.size(), 1u);
    EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(SystemUpgradeDialogTest, TheClassOperationBuildsANewDialogEachTimeAndEndsTheShownAlertFirst)
{
    DIContainer::setDependencies(std::make_shared<Dependencies>(opener, launcher));
    SystemUpgradeNeededDialogController::showAsSheetForWindow(window);
    testing::support::drainMain();
    auto first = qv_activeAlert();
    ASSERT_TRUE(first);
    ASSERT_TRUE(window->attachedSheet());

    // Called while the first sheet is still up, so the window has to give up one alert before it
    // can show the next.
    SystemUpgradeNeededDialogController::showAsSheetForWindow(window);
    testing::support::drainMain();
    auto second = qv_activeAlert();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);

    // One answer has to be enough: if the first alert were still attached or waiting its turn, the
    // last check would find a sheet.
    answer(ui::ModalResponse::AlertSecondButton);
    EXPECT_EQ(launcher->launched, (std::vector<std::string> { "App Store" }));
    EXPECT_FALSE(window->attachedSheet());
}

TEST_F(SystemUpgradeDialogTest, NoWindowOrNoLauncherIsABrokenPrecondition)
{
    // Each half breaks one condition and keeps the other. Here the window is valid and the
    // launcher is missing; below, the launcher is registered again, so the null window is what has
    // to cause the throw.
    DIContainer::setDependencies(std::make_shared<Dependencies>(opener, nullptr));
    EXPECT_THROW(SystemUpgradeNeededDialogController::showAsSheetForWindow(window), platform::base::AssertionFailure);
    DIContainer::setDependencies(std::make_shared<Dependencies>(opener, launcher));
    EXPECT_THROW(SystemUpgradeNeededDialogController::showAsSheetForWindow(nullptr), platform::base::AssertionFailure);
}

} // namespace
