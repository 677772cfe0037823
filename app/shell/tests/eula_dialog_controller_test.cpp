/*
 * Tests the terms notice end to end: when it appears as a sheet, what each way of closing it does,
 * and how its shown flag is kept per user. The fixture puts a real defaults manager on a temporary
 * file and a recording URL opener into a small dependency container for showIfNeededForWindow().
 * Tests then show the notice, end the sheet, and look at the recorded pages and the flag. The main
 * queue is run after these steps, so that deferred work is done before anything is checked.
 */
#include <app/shell/eula_dialog_controller.h>

#include <app/container/di_container.h>
#include <app/foundation/ui/sheets.h>

#include <platform/base/assert.h>
#include <platform/ui/event.h>
#include <platform/ui/testing.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;
namespace ui = platform::ui;

namespace {

// Records the pages asked for instead of starting a browser.
class RecordingOpener final : public QVURLOpenerProtocol {
public:
    // URL building and tracking parameters go to a real opener, so callers get ordinary values;
    // the methods that would open something just report success.
    pf::URL urlForKevraWebPage(const KevraWebPage& page) const override { return m_real.urlForKevraWebPage(page); }
    bool openKevraWebPage(const KevraWebPage& page) const override
    {
        pages.push_back(page);
        return true;
    }
    bool openURL(const pf::URL&) const override { return true; }
    bool openURL(const pf::URL&, const QVURLParameters&) const override { return true; }
    QVURLParameters defaultTrackingParameters() const override { return m_real.defaultTrackingParameters(); }
    QVURLParameters trackingParameterWithUserID(std::int64_t id) const override { return m_real.trackingParameterWithUserID(id); }
    QVURLParameters defaultTrackingParametersWithUserID(std::int64_t id) const override
    {
        return m_real.defaultTrackingParametersWithUserID(id);
    }
    // Mutable because openKevraWebPage() is const and still has to record its argument.
    mutable std::vector<KevraWebPage> pages;

private:
    QVURLOpener m_real { "http://127.0.0.1:8080" };
};

class Dependencies final : public AppDependenciesProtocol {
public:
    Dependencies(std::shared_ptr<QVUserDefaultsManagerProtocol> defaults, std::shared_ptr<QVURLOpenerProtocol> opener)
        : m_registrar(Registrar::create())
        , m_assembler(di::Assembler::create({}, di::Container::create()))
    {
        // The factories hold shared pointers to the fixture's own objects, so the code under test
        // resolves the same manager and opener that the tests inspect.
        m_assembler->container()->registerService<QVUserDefaultsManagerProtocol>([defaults](di::Resolver&) { return defaults; });
        m_assembler->container()->registerService<QVURLOpenerProtocol>([opener](di::Resolver&) { return opener; });
    }
    std::shared_ptr<di::Assembler> assembler() const override { return m_assembler; }
    std::shared_ptr<Registrar> registrar() const override { return m_registrar; }

private:
    std::shared_ptr<Registrar> m_registrar;
    std::shared_ptr<di::Assembler> m_assembler;
};

QVUserAccount userWithID(std::int64_t id)
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
}

class EULADialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        window = ui::Window::create({ 100, 100, 500, 400 });
        window->makeKeyAndOrderFront();
        DIContainer::setDependencies(std::make_shared<Dependencies>(manager, opener));
        login->publish(userWithID(5));
    }
    void TearDown() override
    {
        // A sheet left open by a test is ended first, and the queue is drained while the
        // dependencies are still set, so late work can still resolve them.
        if (auto sheet = window->attachedSheet())
            window->endSheet(sheet);
        testing::support::drainMain();
        DIContainer::setDependencies(nullptr);
    }
    // Shows the notice if needed; whether a sheet is up.
    bool show()
    {
        EULADialogController::showIfNeededForWindow(window);
        testing::support::drainMain();
        return window->attachedSheet() != nullptr;
    }
    // Needs an attached sheet, so tests call it after show() has returned true.
    void answer(long response)
    {
        window->endSheet(window->attachedSheet(), response);
        testing::support::drainMain();
    }

    testing::support::TempDir dir;
    // The order of these members matters: the initialiser of manager uses login and dir, and
    // destruction in reverse keeps the temporary folder until the fixture has released manager.
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVUserDefaultsManager> manager
        = std::make_shared<QVUserDefaultsManager>(login, pf::UserDefaults::create(dir / "defaults.json"));
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<ui::Window> window;
};

} // namespace

TEST_F(EULADialogTest, TheAlertIsInformationalWithTwoButtons)
{
    EULADialogController controller(manager, opener);
    EXPECT_EQ(controller.alert()->alertStyle(), ui::AlertStyle::Informational);
    EXPECT_FALSE(controller.alert()->messageText().empty());
    EXPECT_EQ(controller.alert()->buttons().size(), 2u);
    EXPECT_THROW(EULADialogController(nullptr, opener), platform::base::AssertionFailure);
}

TEST_F(EULADialogTest, ShownOncePerUserWhicheverButton)
{
    ASSERT_TRUE(show());
    // The second button opens no page, yet the notice counts as shown for user 5. User 6 then gets
    // it anew, and the first button records one page.
    answer(ui::ModalResponse::AlertSecondButton);
    EXPECT_TRUE(opener->pages.empty());
    EXPECT_TRUE(manager->didShowTermsOfUseChangeAlert());
    EXPECT_FALSE(show());

    login->publish(userWithID(6));
    ASSERT_TRUE(show());
    answer(ui::ModalResponse::AlertFirstButton);
    EXPECT_EQ(opener->pages, std::vector<KevraWebPage> { kQVKevraWebPageEULA });
    EXPECT_TRUE(manager->didShowTermsOfUseChangeAlert());
    EXPECT_FALSE(show());
    EXPECT_EQ(opener->pages.size(), 1u);
}

TEST_F(EULADialogTest, AnsweredThroughTheTestingAnswers)
{
    // The answer is set before the notice is shown, so no sheet has to be ended by hand.
    ui::testing::answerNextAlert(ui::ModalResponse::AlertFirstButton);
    EULADialogController::showIfNeededForWindow(window);
    testing::support::runMainUntil([&] { return manager->didShowTermsOfUseChangeAlert(); });
    EXPECT_TRUE(manager->didShowTermsOfUseChangeAlert());
    EXPECT_EQ(opener->pages, std::vector<KevraWebPage> { kQVKevraWebPageEULA });
    EXPECT_FALSE(window->attachedSheet());
}

TEST_F(EULADialogTest, UnansweredLeavesTheFlagAndAnOlderAlertIsClosedFirst)
{
    auto older = ui::Alert::create();
    older->setMessageText("older");
    older->addButtonWithTitle("OK");
    std::vector<long> olderEnded;
    qv_showForWindow(older, window, [&](long response) { olderEnded.push_back(response); });

    EULADialogController::showIfNeededForWindow(window);
    testing::support::drainMain();
    // The older alert's handler ran once, so its sheet was ended and not merely covered. The new
    // notice is up but unanswered and the flag is still false: answering sets it, not showing.
    EXPECT_EQ(olderEnded.size(), 1u);
    ASSERT_TRUE(window->attachedSheet());
    EXPECT_NE(qv_activeAlert(), older);
    EXPECT_FALSE(manager->didShowTermsOfUseChangeAlert());

    window->endSheet(window->attachedSheet(), ui::ModalResponse::AlertFirstButton);
    testing::support::drainMain();
    EXPECT_TRUE(manager->didShowTermsOfUseChangeAlert());
    EXPECT_EQ(opener->pages.size(), 1u);
}

TEST_F(EULADialogTest, NoWindowOrNoDependenciesEndTheProgram)
{
    EXPECT_THROW(EULADialogController::showIfNeededForWindow(nullptr), platform::base::AssertionFailure);
    // The window passed next is valid, so that failure comes from the missing dependencies alone.
    DIContainer::setDependencies(nullptr);
    EXPECT_THROW(EULADialogController::showIfNeededForWindow(window), platform::base::AssertionFailure);
}

TEST_F(EULADialogTest, EscapeClosesTheNoticeWithoutOpeningTheTerms)
{
    ASSERT_TRUE(show());
    // Escape counts as an answer: the flag is set although no page is opened.
    ui::testing::pressKey(ui::KeyCharacters::Escape);
    testing::support::drainMain();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_TRUE(opener->pages.empty());
    EXPECT_TRUE(manager->didShowTermsOfUseChangeAlert());
}
