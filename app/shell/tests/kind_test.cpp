/*
 * Checks how the shell tells its edition from a bundle's Info.json, how it reads the program's
 * launch arguments and how it reads and sets view states by key. Each test runs at least one table
 * of cases and prints the row's input or name with a failure, so the row can be found. The bundle
 * test goes through a real file in a temporary folder, while the argument tests mostly build their
 * own lists. The accessor test works on live view objects whose state carries over from step to
 * step, so the order of its lines matters.
 */
#include <app/shell/key_value_accessors.h>
#include <app/shell/kind.h>
#include <app/shell/launch_arguments.h>

#include <platform/system/process.h>
#include <platform/ui/button.h>
#include <platform/ui/progress_indicator.h>
#include <platform/ui/view.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>

namespace pf = platform::foundation;
namespace ui = platform::ui;

TEST(Kind, FollowsTheBundleIdentifier)
{
    testing::support::TempDir dir;
    struct Case {
        const char* info;
        unsigned kind;
        const char* otherApplication;
    };
    // The identifier is compared whole and with its case: "com.kevra.kevra" gives kind 0, just as
    // a missing identifier does. Kind 0 still names "Kevra Brio" as the other application, the
    // same answer as kind 1.
    for (const Case& c : std::vector<Case> {
             { R"({"CFBundleIdentifier": "com.kevra.Kevra"})", 1, "Kevra Brio" },
             { R"({"CFBundleIdentifier": "com.kevra.KevraBrio"})", 2, "Kevra" },
             { R"({"CFBundleIdentifier": "com.kevra.Other"})", 0, "Kevra Brio" },
             { R"({"CFBundleIdentifier": "com.kevra.kevra"})", 0, "Kevra Brio" },
             { R"({})", 0, "Kevra Brio" },
         }) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the bundle is created from the folder. Each round overwrites the same file.
        std::ofstream(dir.path() / "Info.json") << c.info;
        auto bundle = pf::Bundle::create(dir.path());
        EXPECT_EQ(qv_kindOfBundle(*bundle), c.kind) << c.info;
        EXPECT_EQ(qv_otherApplicationNameOfBundle(*bundle), c.otherApplication) << c.info;
    }

    // The build's own bundle is the zooming edition unless the build says otherwise.
    EXPECT_EQ(qv_kind(), QVKindClassic);
    EXPECT_TRUE(qv_isClassic());
    EXPECT_FALSE(qv_isBrio());
    EXPECT_EQ(qv_otherApplicationName(), "Kevra Brio");
}

TEST(LaunchArguments, TakeTheArgumentAfterTheFirstExactMatch)
{
    const QVLaunchArguments arguments({ "/opt/kevra", "-key", "first", "-key", "second", "-last" });
    struct Case {
        const char* key;
        std::optional<std::string> value;
    };
    // The program path at index 0 is searched too, so "/opt/kevra" yields "-key". "-key" matches
    // at index 1 and yields index 2, "first"; its second occurrence is never reached. "-last"
    // matches but has nothing after it, which gives no value.
    for (const Case& c : std::vector<Case> {
             { "-key", "first" },
             { "-last", std::nullopt },
             { "/opt/kevra", "-key" },
             { "-KEY", std::nullopt },
             { "-ke", std::nullopt },
             { "", std::nullopt },
         })
        EXPECT_EQ(arguments.launchArgumentForKey(c.key), c.value) << c.key;

    EXPECT_EQ(&QVLaunchArguments::launchArguments(), &QVLaunchArguments::launchArguments());
    // The runner may have been started with or without flags, so the expected value is worked out
    // from the real arguments.
    EXPECT_EQ(QVLaunchArguments::launchArguments().launchArgumentForKey(platform::system::processArguments().front()),
        platform::system::processArguments().size() > 1 ? std::optional(platform::system::processArguments()[1]) : std::nullopt);
}

TEST(LaunchArguments, FilesAreTheArgumentsThatAreNoKeyValueOrURL)
{
    const auto here = std::filesystem::current_path();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> paths;
    };
    // A key takes the argument after it along, so "YES" is no file, while a key at the very end
    // takes nothing. Relative names are resolved against the current folder and normalized:
    // "b/../c.kvb" becomes "c.kvb" directly under it.
    for (const Case& c : std::vector<Case> {
             { "none", { "/opt/kevra" }, {} },
             { "absolute and relative", { "/opt/kevra", "/tmp/a.kvb", "b/../c.kvb" }, { "/tmp/a.kvb", (here / "c.kvb").string() } },
             { "keys and their values", { "/opt/kevra", "-NSDocumentRevisionsDebugMode", "YES", "/tmp/a.kvb", "-last" }, { "/tmp/a.kvb" } },
             { "URLs go elsewhere", { "/opt/kevra", "kevra://open?x=1", "https://kevra.example/k1", "/tmp/b.kvb" }, { "/tmp/b.kvb" } },
             { "a name that starts like a command stays a name", { "/opt/kevra", "./;rm -rf x.kvb" }, { (here / ";rm -rf x.kvb").string() } },
         })
        EXPECT_EQ(QVLaunchArguments(c.arguments).filePaths(), c.paths) << c.name;
}

TEST(KeyValueAccessors, ReadAndSetTheBoundStates)
{
    auto view = ui::View::create();
    auto button = ui::Button::create();
    auto indicator = ui::ProgressIndicator::create();
    // Set through the object because "indeterminate" can be read by key but not set by key, as the
    // last table checks.
    indicator->setIndeterminate(true);

    // Setting uses the key with "is", reading the one without; the tables below check that the
    // swapped forms are refused.
    EXPECT_TRUE(qv_setValueForKey(*view, "isHidden", true));
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(qv_valueForKey(*view, "hidden"), true);
    EXPECT_TRUE(qv_setValueForKey(*button, "isEnabled", false));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(qv_valueForKey(*button, "enabled"), false);
    EXPECT_EQ(qv_valueForKey(*button, "hidden"), false) << "a control is a view";

    EXPECT_TRUE(qv_setValueForKey(*indicator, "animating", true));
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(qv_valueForKey(*indicator, "animating"), false) << "a binding never reads a running animation";
    EXPECT_EQ(qv_valueForKey(*indicator, "indeterminate"), true);
    EXPECT_TRUE(qv_setValueForKey(*indicator, "animating", false));
    EXPECT_FALSE(indicator->isAnimating());

    struct Missing {
        ui::Object* object;
        const char* key;
    };
    // No value means the key is unknown to that object, which differs from a known state that is
    // false, such as the button's "hidden" above.
    for (const Missing& m : std::vector<Missing> {
             { view.get(), "enabled" }, { view.get(), "animating" }, { button.get(), "indeterminate" }, { view.get(), "isHidden" } })
        EXPECT_EQ(qv_valueForKey(*m.object, m.key), std::nullopt) << m.key;
    for (const Missing& m : std::vector<Missing> {
             { view.get(), "isEnabled" }, { button.get(), "animating" }, { view.get(), "hidden" }, { indicator.get(), "indeterminate" } })
        EXPECT_FALSE(qv_setValueForKey(*m.object, m.key, true)) << m.key;
}
