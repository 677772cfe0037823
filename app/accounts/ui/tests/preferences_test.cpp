/*
 * Drives the real general preferences pane and the window that hosts it, with the login, the
 * opening of links and the event delegate replaced by recording or scripted objects. The fixture
 * keeps its defaults and a small language bundle in a temporary directory. A test calls makePane()
 * for the pane alone or showWindow() for pane and window, acts through the outlets or the login
 * manager, then checks widgets, stored defaults and recorded calls. Virtual time is moved on by
 * hand, while account changes pass through the authorizer's own scheduler and so have to be
 * awaited on the main queue.
 */
#include "login_fakes.h"

#include <app/accounts/ui/general_preferences_view_controller.h>
#include <app/accounts/ui/preferences_window_controller.h>

#include <app/accounts/authorizer.h>

#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>
#include <platform/foundation/locale.h>
#include <platform/ui/image.h>
#include <platform/ui/screen.h>
#include <platform/ui/testing.h>

#include <json/value.h>

#include <filesystem>
#include <functional>

namespace ui = platform::ui;
namespace pf = platform::foundation;

namespace {

// Builds the account from JSON, as the model is built from a dictionary. The result is
// dereferenced at once, so the JSON here has to stay acceptable to the model. The user id is the
// same for each email, so two accounts made here differ in their address alone.
QVUserAccount account(const std::string& email)
{
    Json::Value json;
    json["user_id"] = 4711;
    json["email"] = email;
    return *QVUserAccount::modelFromJSONDictionary(json);
}

// Records what the pane reports. The fixture's relaunch handler appends to the same order list as
// the delegate call, which is what lets a test compare the sequence of the two.
class RecordingEvents final : public QVGeneralPreferencesViewControllerEventDelegate {
public:
    struct Selection {
        std::string code;
        bool isSystemDefault;
        // Lets a whole vector of selections be compared in one expectation, which checks the
        // number of reports as well as their content.
        bool operator==(const Selection&) const = default;
    };
    void preferencesViewDidSelectLanguageCodeIsSystemDefault(QVGeneralPreferencesViewController&, const std::string& code, bool isSystemDefault) override
    {
        selections.push_back({ code, isSystemDefault });
    }
    void preferencesViewWillRelaunchApplication(QVGeneralPreferencesViewController&) override { order.push_back("will relaunch"); }

    std::vector<Selection> selections;
    std::vector<std::string> order;
};

// A pane of a given size and resizing, for the window's own rules.
class PlainPane final : public ui::ViewController, public QVPreferencesViewControllerProtocol {
public:
    // The autoresizing mask on the view is the only thing that tells one pane's resizing from
    // another's; the size becomes the view's frame at the origin.
    static std::shared_ptr<PlainPane> make(std::string identifier, ui::Size size, unsigned mask)
    {
        auto pane = std::make_shared<PlainPane>(std::move(identifier));
        auto view = std::make_shared<ui::View>(ui::Rect { { 0, 0 }, size });
        view->setAutoresizingMask(mask);
        pane->setView(view);
        return pane;
    }
    explicit PlainPane(std::string identifier) : m_identifier(std::move(identifier)) {}
    // No key view and no image: the size tests need neither, and the window has to cope with a
    // pane that offers none.
    std::shared_ptr<ui::View> initialKeyView() override { return nullptr; }
    std::string identifier() const override { return m_identifier; }
    std::shared_ptr<ui::Image> toolbarItemImage() const override { return nullptr; }
    std::string toolbarItemLabel() const override { return m_identifier + " label"; }
    std::shared_ptr<ui::View> paneView() override { return view(); }

private:
    std::string m_identifier;
};

// Owns everything a test touches. SetUp() creates the bundle, the defaults and the authorizer, but
// neither pane nor window, so a test can prepare defaults or publish an account before it builds
// them.
class PreferencesTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        ui::testing::resetUI();
        // The folders alone define the languages: "en" and "de" become choices in the popup, while
        // "Base" is there to prove that it is left out.
        for (const char* localization : { "Base", "en", "de" })
            ASSERT_TRUE(pf::createDirectory(temp.path() / "bundle" / (std::string(localization) + ".lproj")));
        defaults = pf::UserDefaults::create(temp.path() / "defaults.json");
        authorizer = QVAuthorizer::create(login, platform::reactive::Scheduler::serial("test.authorizer"));
    }
    void TearDown() override
    {
        // The window goes before the pane it shows, and both go before the UI state is reset and
        // the base class ends the virtual clock.
        window.reset();
        pane.reset();
        ui::testing::resetUI();
        VirtualClockTest::TearDown();
    }
    // Makes a new localizer on each call. They share the defaults, so a language stored through
    // one is found by those created later; the last argument gives "en" as the system's language
    // list.
    std::shared_ptr<QVLocalizer> localizer() const
    {
        return std::make_shared<QVLocalizer>(defaults, pf::Bundle::create(temp.path() / "bundle"), std::vector<std::string> { "en" });
    }
    // Replaces the pane with a new one. View model and controller each get their own localizer
    // over the same defaults. The relaunch handler only records, so the test process is not
    // restarted; it captures the fixture, which therefore has to outlive the pane's use of it.
    void makePane()
    {
        auto model = QVGeneralPreferencesViewModel::create(authorizer, localizer(), opener);
        pane = QVGeneralPreferencesViewController::create(localizer(), model);
        pane->setEventDelegate(events);
        pane->setRelaunchHandler([this] { events->order.push_back("relaunch"); });
    }
    // Calls makePane() itself, so a pane made earlier in the test is replaced and outlets taken
    // from it no longer belong to the window. The second of virtual time lets timed work after
    // showing run out before anything is measured.
    void showWindow()
    {
        makePane();
        window = QVPreferencesWindowController::create(defaults);
        window->setViewControllers({ pane });
        window->showWindow();
        advance(std::chrono::seconds(1));
    }
    // Selects by item index, where 0 is the system default, then calls update() so that the pane
    // acts on the popup's new selection.
    void choose(long index)
    {
        pane->outlets().languagePopupButton->selectItemAtIndex(index);
        pane->update();
    }
    // Waits until the view model and the view agree, since the value can change before the details
    // view is shown or hidden. The result says whether that happened, so callers assert on it
    // before reading labels.
    bool waitForAccount(bool has)
    {
        return testing::support::runMainUntil([&] {
            return pane->viewModel()->hasUserAccount().value() == has && pane->outlets().userDetailsView->isHidden() == !has;
        });
    }
    // Button and label belong together: a difference between them fails the test here, whatever
    // the caller expects of the returned value.
    bool restartControlsShown() const
    {
        auto& o = pane->outlets();
        EXPECT_EQ(o.restartNowButton->isHidden(), o.needToRestartLabel->isHidden());
        return !o.restartNowButton->isHidden();
    }

    // Declared first and so destroyed last, after the objects that use files below it.
    testing::support::TempDir temp;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::shared_ptr<QVGeneralPreferencesViewController> pane;
    std::shared_ptr<QVPreferencesWindowController> window;
};

// Starts from a stored identifier that matches no pane in the window. The window has to fall back
// to the pane it has and overwrite the stored value with that pane's identifier.
TEST_F(PreferencesTest, TheGeneralPaneAloneHidesTheToolbarAndIsRemembered)
{
    defaults->setObjectForKey(std::string("AccountPreferences"), QVPreferencesWindowController::kSelectedViewKey);
    showWindow();
    EXPECT_EQ(window->selectedViewController(), pane);
    EXPECT_FALSE(window->toolbar()->isVisible());
    EXPECT_EQ(window->window()->title(), pane->toolbarItemLabel());
    EXPECT_EQ(defaults->stringForKey(QVPreferencesWindowController::kSelectedViewKey), "GeneralPreferences");
    auto frame = window->window()->frame();
    auto visible = window->window()->screen()->visibleFrame();
    // The tolerance of one unit allows for rounding when the difference in widths is halved.
    EXPECT_NEAR(frame.midX(), visible.midX(), 1) << "first shown centred on its screen";
    EXPECT_GT(frame.minY(), visible.minY());
    EXPECT_EQ(window->toolbarItemIdentifiers(), std::vector<std::string> { "GeneralPreferences" });
    EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), "GeneralPreferences");
    EXPECT_EQ(pane->initialKeyView(), pane->outlets().languagePopupButton);
    EXPECT_TRUE(pane->toolbarItemImage());

    // Showing the pane again writes nothing.
    defaults->removeObjectForKey(QVPreferencesWindowController::kSelectedViewKey);
    // The key was removed just before, so even writing the same identifier again would show up.
    window->setSelectedViewController(pane);
    EXPECT_FALSE(defaults->stringForKey(QVPreferencesWindowController::kSelectedViewKey));
}

// The mask under test and the dimensions it should leave fixed. A dimension without its sizable
// bit counts as fixed.
struct PaneSizeCase {
    const char* name;
    unsigned mask;
    bool fixedWidth;
    bool fixedHeight;
};

class PaneSizeTest : public PreferencesTest, public ::testing::WithParamInterface<PaneSizeCase> {};

// Switches from a 400 by 200 pane to one of 520 by 310, so both dimensions change and a size kept
// from the first pane cannot pass.
TEST_P(PaneSizeTest, AFixedDimensionOfThePaneFixesTheWindow)
{
    const auto& c = GetParam();
    window = QVPreferencesWindowController::create(defaults);
    auto first = PlainPane::make("first", { 400, 200 }, 0);
    auto second = PlainPane::make("second", { 520, 310 }, c.mask);
    window->setViewControllers({ first, second });
    window->showWindow();
    advance(std::chrono::seconds(1));
    // The origin is the lower left corner, so the top is y plus height. With the content 110
    // taller and the same decoration, y has to drop by 110 for the top to stay where it was.
    auto topBefore = window->window()->frame().origin.y + window->window()->frame().size.height;
    auto leftBefore = window->window()->frame().origin.x;
    window->setSelectedViewController(second);
    advance(std::chrono::seconds(1));
    auto w = window->window();
    EXPECT_EQ(w->contentSize(), (ui::Size { 520, 310 }));
    EXPECT_DOUBLE_EQ(w->frame().origin.y + w->frame().size.height, topBefore) << "the top edge stays";
    EXPECT_DOUBLE_EQ(w->frame().origin.x, leftBefore);
    // The pane's size is the minimum whether it can grow or not; only the maximum depends on the
    // mask.
    EXPECT_EQ(w->contentMinSize(), (ui::Size { 520, 310 }));
    // Compared as a yes or no, since a flexible dimension only has to differ from the pane's own.
    // With "flexible_width" the maximum height is 310 but the maximum width is not 520.
    EXPECT_EQ(w->contentMaxSize().width == 520, c.fixedWidth);
    EXPECT_EQ(w->contentMaxSize().height == 310, c.fixedHeight);
    EXPECT_EQ(window->showsResizeIndicator(), !c.fixedWidth || !c.fixedHeight);
    EXPECT_EQ(defaults->stringForKey(QVPreferencesWindowController::kSelectedViewKey), "second");
    EXPECT_EQ(w->title(), "second label");
}

INSTANTIATE_TEST_SUITE_P(Preferences, PaneSizeTest,
    ::testing::Values(PaneSizeCase { "fixed", 0, true, true }, PaneSizeCase { "flexible_width", ui::AutoresizingMask::WidthSizable, false, true },
        PaneSizeCase { "flexible_both", ui::AutoresizingMask::WidthSizable | ui::AutoresizingMask::HeightSizable, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

// One choice in the popup. The override is the language stored before the pane exists, and a
// negative choice stands for the item of reportedCode, whose position depends on the order of the
// available languages. storedAfter is empty when no language list may remain in the defaults.
struct LanguageCase {
    const char* name;
    std::optional<std::string> override;
    long choice;
    std::string reportedCode;
    bool reportedSystemDefault;
    bool restartShown;
    std::optional<std::string> storedAfter;
};

class LanguageTest : public PreferencesTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, ChoicesAreStoredForTheNextStartAndReported)
{
    const auto& c = GetParam();
    // Has to come before makePane(): the pane's localizers are created there and take the stored
    // override as the running language.
    if (c.override)
        localizer()->setLanguageDeferred(*c.override);
    makePane();
    pane->loadViewIfNeeded();
    // The expected order is taken from the localizer rather than written down, so the test does
    // not depend on how the bundle lists its folders.
    std::vector<std::string> expectedCodes;
    for (const auto& code : localizer()->availableLanguages())
        if (code != "Base")
            expectedCodes.push_back(code);
    ASSERT_EQ(pane->languageCodes(), expectedCodes);
    auto& popup = *pane->outlets().languagePopupButton;
    // The system default plus "en" and "de". The assertion also guards the index calculations that
    // follow.
    ASSERT_EQ(popup.numberOfItems(), 3);
    EXPECT_EQ(popup.itemTitles()[0], qv_localizedStringForKey(*pf::Bundle::main(), "preferencesView.general.languages.systemDefault", ""));
    long original = 0;
    // Item 0 is the system default, so a code's item is its position plus one: if "de" is first in
    // the list, it is item 1. Without an override the original stays 0.
    if (c.override)
        original = (std::find(expectedCodes.begin(), expectedCodes.end(), *c.override) - expectedCodes.begin()) + 1;
    EXPECT_EQ(pane->originalIndex(), original);
    EXPECT_EQ(popup.indexOfSelectedItem(), original);
    EXPECT_FALSE(restartControlsShown());

    long choice = c.choice;
    if (choice < 0) // the item of the language named in the case
        choice = (std::find(expectedCodes.begin(), expectedCodes.end(), c.reportedCode) - expectedCodes.begin()) + 1;
    choose(choice);
    EXPECT_EQ(events->selections, (std::vector<RecordingEvents::Selection> { { c.reportedCode, c.reportedSystemDefault } }));
    // The restart controls depend on whether the choice differs from the item selected at the
    // start: picking "de" over the default shows them, picking the stored "de" again does not.
    EXPECT_EQ(restartControlsShown(), c.restartShown);
    auto stored = defaults->stringArrayForKey("AppleLanguages");
    // Only the first entry is compared, being the preferred language; a missing list maps to an
    // empty optional, the result expected after going back to the system default.
    EXPECT_EQ(stored ? std::optional<std::string>(stored->front()) : std::nullopt, c.storedAfter);
    EXPECT_EQ(defaults->boolForKey("QVIsOverridingLanguage"), c.storedAfter.has_value());
    EXPECT_EQ(pane->localizer()->languageCode(), c.override.value_or("en")) << "the running language does not change";
}

INSTANTIATE_TEST_SUITE_P(Preferences, LanguageTest,
    ::testing::Values(LanguageCase { "pick_german", std::nullopt, -1, "de", false, true, "de" },
        LanguageCase { "system_default_again", std::nullopt, 0, "en", true, false, std::nullopt },
        LanguageCase { "back_to_the_system_default", "de", 0, "de", true, true, std::nullopt },
        LanguageCase { "the_override_again", "de", -1, "de", false, false, "de" }),
    [](const auto& info) { return std::string(info.param.name); });

// A title has the form "Deutsch - German" in an English locale: the language's own name, then its
// name in the current locale.
TEST_F(PreferencesTest, TitlesNameTheLanguageInItselfAndInTheCurrentLocale)
{
    makePane();
    auto current = pf::currentLocaleIdentifier();
    auto german = pf::languageDisplayName("de", current);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // title begins with this text.
    EXPECT_EQ(pane->languageTitleForLanguageCode("de").rfind("Deutsch - ", 0), 0u) << pane->languageTitleForLanguageCode("de");
    EXPECT_EQ(pane->languageTitleForLanguageCode("en").rfind("English - ", 0), 0u);
    auto title = pane->languageTitleForLanguageCode("de");
    auto second = title.substr(std::string("Deutsch - ").size());
    // Compared without case because the title capitalises its second part, while a locale may
    // write language names in lower case, as French does with "allemand". The next check covers
    // the capital itself.
    EXPECT_EQ(pf::lowercased(second), pf::lowercased(german));
    EXPECT_EQ(second.substr(0, 1), pf::uppercased(second.substr(0, 1)));
}

// Both the button and the command are triggered, yet the expected list holds a single pair. The
// test thus fixes the order and also that the two triggers together lead to one relaunch.
TEST_F(PreferencesTest, TheRestartIsReportedBeforeItStarts)
{
    makePane();
    pane->loadViewIfNeeded();
    ui::testing::click(*pane->outlets().restartNowButton);
    pane->restartCommand()->execute();
    EXPECT_EQ(events->order, (std::vector<std::string> { "will relaunch", "relaunch" }));
}

TEST_F(PreferencesTest, TheAccountAreaFollowsSignInAndSignOut)
{
    login->publish(account("ada@example.com"));
    showWindow();
    ASSERT_TRUE(waitForAccount(true));
    EXPECT_EQ(pane->outlets().emailLabel->stringValue(), "ada@example.com");
    // Visibility alone would not be enough: the area also has to take up space when shown and give
    // it back when hidden, as the height of 0 after signing out checks.
    EXPECT_GT(pane->outlets().userDetailsView->frame().size.height, 0);

    login->publish(std::nullopt);
    ASSERT_TRUE(waitForAccount(false));
    EXPECT_EQ(pane->outlets().userDetailsView->frame().size.height, 0) << "collapsed";

    // A second address proves that the label is filled anew and does not keep the text from before
    // the sign-out.
    login->publish(account("grace@example.com"));
    ASSERT_TRUE(waitForAccount(true));
    EXPECT_EQ(pane->outlets().emailLabel->stringValue(), "grace@example.com");
}

TEST_F(PreferencesTest, LinksLeadToTheSettingsAndTheDashboard)
{
    makePane();
    auto settings = pane->viewModel()->manageSettingsTitle();
    auto dashboard = pane->viewModel()->viewKevrasOnlineTitle();
    EXPECT_EQ(settings.attributesAt(0).link, "https://kevra.example/settings/");
    EXPECT_EQ(dashboard.attributesAt(0).link, "https://kevra.example/dashboard/");
    EXPECT_EQ(settings.string(), qv_localizedStringForKey(*pf::Bundle::main(), "preferencesView.toolBar.general.manageAccountLabel.title", ""));

    // Builds a new pane, so the clicks go to labels inside a window. The opener belongs to the
    // fixture and is shared, and its list also proves that reading the titles above opened
    // nothing.
    showWindow();
    ui::testing::click(*pane->outlets().manageSettingsLabel);
    ui::testing::click(*pane->outlets().viewSyncedKevrasLabel);
    // The opened addresses carry a query that the link attributes of the titles do not, so the two
    // must not be compared with each other.
    EXPECT_EQ(opener->urls, (std::vector<std::string> { "https://kevra.example/settings/?utm_source=kevra_desktop",
                                "https://kevra.example/dashboard/?utm_source=kevra_desktop" }));
}

// However the window was closed, Preferences… shows it again, with its pane and the keyboard.
TEST_F(PreferencesTest, TheWindowOpensAgainAfterEveryWayOfClosingIt)
{
    struct Case {
        const char* name;
        std::function<void(ui::Window&)> close;
    };
    const Case cases[] = {
        // The window manager's close button and Alt+F4 arrive as a close request.
        { "by the window manager", [](ui::Window& w) { w.performClose(); } },
        { "by Escape", [](ui::Window&) { ui::testing::pressKey(ui::KeyCharacters::Escape); } },
    };
    showWindow();
    // Holding the window keeps it alive after closing, so the pointer comparison at the end truly
    // tells the same window from a new one.
    auto shown = window->window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Escape case names no window, so it relies on this one having the keyboard. Each
        // round also depends on the previous one having reopened the window.
        ASSERT_TRUE(shown->isKeyWindow());
        c.close(*shown);
        EXPECT_TRUE(shown->isClosed());
        EXPECT_FALSE(shown->isVisible());
        window->showWindow();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(shown->isKeyWindow());
        EXPECT_EQ(shown->contentView(), pane->view());
        EXPECT_EQ(window->window(), shown) << "the same window, not a second one";
    }
}

// Compares the rendered window with a stored image. The account is published first so that the
// details area is part of the picture.
TEST_F(PreferencesTest, LooksAsDrawnBefore)
{
    login->publish(account("ada@example.com"));
    showWindow();
    ASSERT_TRUE(waitForAccount(true));
    // Lets timed changes after the account's arrival finish, so that the picture does not catch an
    // intermediate state.
    advance(std::chrono::seconds(1));
    auto image = window->window()->renderToImage();
    ASSERT_TRUE(image);
    auto reference = std::filesystem::path(KEVRA_TEST_DATA_DIR) / "preferences_window.png";
    // Being set is enough, whatever the value. The run then writes the new reference and goes on
    // to compare against it.
    if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
        ASSERT_TRUE(image->writePNG(reference));
    }
    auto expected = ui::Image::fromFile(reference);
    ASSERT_TRUE(expected) << "missing " << reference;
    // The reference is dereferenced twice: once for the result of loading and once for the image
    // pointer inside it.
    auto difference = ui::testing::compareImages(*image, **expected);
    EXPECT_TRUE(difference.sizesMatch);
    // Allows small drawing differences: 0.5 percent of differing pixels passes, 1 percent does
    // not.
    EXPECT_LT(difference.differingFraction, 0.01);
}

} // namespace
