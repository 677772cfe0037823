/*
 * Runs a user-requested check and a background check on the shared updater and compares the calls
 * it makes with exact, ordered lists. Hooks note each request, while a recorder notes the steps
 * that follow. Those steps arrive only once the main queue is drained, so both requests are made
 * first and the results compared afterwards.
 */
#include <platform/system/updater.h>

#include <platform/base/hooks.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::system;

namespace {

// One object takes all three roles, so calls made through different interfaces land in one list
// and their relative order can be compared.
struct Recorder final : UpdaterDelegate, UpdaterStepObserver, UpdaterInterface {
    void showNoUpdateFound() override { steps.push_back("shown: no update"); }
    void updaterDidNotFindUpdate() override { steps.push_back("no update"); }
    // Neither this step nor the download ones are expected; recording them makes an unwanted call
    // fail the list comparison.
    void updaterDidFindValidUpdate(const UpdateItem&) override { steps.push_back("found"); }
    void updaterWillDownloadUpdate(const UpdateItem&, const std::string&) override { steps.push_back("download"); }
    void updaterWillInstallDriver(std::optional<UpdateDriverKind> kind) override
    {
        // An empty kind is recorded as "no driver"; testing it first keeps the dereference valid.
        steps.push_back(!kind ? "no driver" : *kind == UpdateDriverKind::UserInitiated ? "user driver" : "alert driver");
    }
    void driverDidCloseCheckingWindow() override { steps.push_back("window closed"); }
    void driverWillDownloadUpdate() override { steps.push_back("driver download"); }
    std::vector<std::string> steps;
};

} // namespace

TEST(LinuxUpdater, EveryCheckFindsNoUpdateNothingIsDownloadedAndTheUserHearsOfTheirCheck)
{
    auto updater = Updater::shared();
    auto recorder = std::make_shared<Recorder>();
    updater->setDelegate(recorder);
    updater->setStepObserver(recorder);
    updater->setInterface(recorder);
    std::vector<std::string> hooked;
    auto before = platform::base::hooks().before(Updater::kCheckForUpdatesHook, [&](const platform::base::HookArguments& arguments) {
        // A failed ASSERT leaves only this lambda, before the push, so the comparison of `hooked`
        // fails too.
        ASSERT_EQ(arguments.size(), 1u);
        // any_cast needs the exact stored type: an argument held as `Updater*` would throw
        // std::bad_any_cast here.
        EXPECT_EQ(std::any_cast<const void*>(arguments[0]), static_cast<const void*>(updater.get()));
        hooked.push_back("user check");
    });
    auto background = platform::base::hooks().before(Updater::kCheckForUpdatesInBackgroundHook,
        [&](const platform::base::HookArguments&) { hooked.push_back("background check"); });

    updater->checkForUpdates();
    // Requested before the first check has answered, so the expected list also fixes that the
    // first check's five steps precede this one's three.
    updater->checkForUpdatesInBackground();
    EXPECT_TRUE(recorder->steps.empty()) << "the answer comes later, on the main queue";
    testing::support::drainMain();

    EXPECT_EQ(hooked, (std::vector<std::string> { "user check", "background check" }));
    // Only the check the user asked for shows its answer.
    EXPECT_EQ(recorder->steps, (std::vector<std::string> { "user driver", "no update", "window closed", "no driver", "shown: no update",
                                   "alert driver", "no update", "no driver" }));
    updater->setInterface({});
    // Both hook lambdas refer to locals of this test, so they must be removed before it returns.
    platform::base::hooks().remove(before);
    platform::base::hooks().remove(background);
}
