/*
 * Checks small pieces of dashboard state through plain calls, with no window on screen. A context
 * starts on the synced kind and hands out a shared toolbar context, whose setters call back the
 * observers still registered. The template updater and onboarding holder are then driven through
 * their whole interface as used here, to show that nothing happens beyond the first value or the
 * stored object. Callbacks append to local vectors by reference, so those vectors are declared
 * before the subscriptions that write to them.
 */
#include <app/dashboard/shell/dashboard_context.h>
#include <app/dashboard/shell/template_update_controller.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <thread>

namespace ui = platform::ui;

namespace {

TEST(DashboardContext, StartsOnTheSyncedKevrasWithAnEmptyToolbar)
{
    DashboardContext context;
    EXPECT_EQ(context.viewKind(), DashboardContext::ViewKind::syncedKevras());
    EXPECT_EQ(context.toolbarContext()->searchTerm(), "");
    EXPECT_FALSE(context.toolbarContext()->isSearchActive());
    EXPECT_FALSE(context.toolbarContext()->isLocalViewActive());
    using Kind = DashboardContext::ViewKind;
    EXPECT_EQ(Kind::folder("a1"), Kind::folder("a1"));
    EXPECT_NE(Kind::folder("a1"), Kind::folder("A1")) << "letter case counts";
    // A folder with an empty UUID is still a folder, so an empty id cannot stand for the synced
    // kind.
    EXPECT_NE(Kind::folder(""), Kind::syncedKevras());
    EXPECT_NE(Kind::syncedKevras(), Kind::localKevras());
    EXPECT_EQ(Kind::folder("a1").folderUUID(), "a1");
    context.setViewKind(Kind::localKevras());
    EXPECT_TRUE(context.viewKind().isLocalKevras());
}

TEST(DashboardContext, TheToolbarContextTellsItsLivingObserversOfEachChangeInOrder)
{
    DashboardContext context;
    auto toolbar = context.toolbarContext();
    std::vector<std::string> heard;
    auto a = toolbar->observe([&](ToolbarContextProtocol& c) { heard.push_back("A " + c.searchTerm()); });
    auto b = toolbar->observe([&](ToolbarContextProtocol& c) { heard.push_back("B " + c.searchTerm()); });
    toolbar->setSearchTerm("");
    EXPECT_TRUE(heard.empty()) << "no change";
    toolbar->setSearchTerm("plan");
    toolbar->setSearchTerm("plan");
    // Two setter calls and two observers give two entries, not four, because the second "plan"
    // equals the stored term. A comes first, as it registered first.
    EXPECT_EQ(heard, std::vector<std::string>({ "A plan", "B plan" }));
    heard.clear();
    // Dropping what observe returned ends A's observation, so a caller must hold it for as long as
    // it wants to be told.
    a.reset();
    toolbar->setIsLocalViewActive(true);
    toolbar->setIsLocalViewActive(true);
    toolbar->setIsSearchActive(true);
    EXPECT_EQ(heard, std::vector<std::string>({ "B plan", "B plan" }));
}

TEST(DashboardStubs, TemplateUpdatesNeverRunAndOnboardingKeepsOnlyWhatIsStored)
{
    TemplateUpdateController templates;
    std::vector<bool> updating;
    auto watching = templates.isUpdating().signal().subscribe([&](bool value) { updating.push_back(value); });
    auto observer = std::make_shared<TemplateUpdateObserver>();
    const auto first = templates.addObserver(observer), second = templates.addObserver(observer);
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(first, second) << "a fresh token each time";
    templates.removeObserverFor(first);
    templates.removeObserverFor("unknown");
    templates.startForOrgTemplatesOnly(true);
    templates.cancel();
    templates.clearTemplateCache();
    // The single false is the current value, delivered on subscribing; starting, cancelling and
    // clearing the cache add nothing to it.
    EXPECT_EQ(updating, std::vector<bool> { false }) << "false and nothing after it";
    EXPECT_FALSE(templates.hasFoundOrgTemplateChanges());
    watching.dispose();

    OnboardingManager onboarding;
    EXPECT_EQ(onboarding.onboardingStatus().value(), nullptr);
    auto status = std::make_shared<const OnboardingStatus>(true, false, true, false, true, false);
    onboarding.setOnboardingStatus(status);
    onboarding.dismissDashboardWelcomeOnboarding();
    onboarding.dismissDashboardMoreOnboarding();
    onboarding.refreshFor(nullptr);
    EXPECT_EQ(onboarding.onboardingStatus().value(), status) << "the same object";
}

} // namespace
