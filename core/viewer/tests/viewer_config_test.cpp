/*
 * Checks how JSON settings reach the viewer's configuration structs, and how transition types
 * print. Holding parses a text into a ConfigHolder and Loaded applies it to a fresh ViewerConfig,
 * so whatever the text leaves out shows its default. Tests that load several times keep one config
 * object instead, since what an earlier load set has to survive. The rule being checked is that a
 * key changes its member only when it is present and its value has a fitting type.
 */
#include <kevra/engine/config_holder.h>
#include <kevra/viewer/transition_type.h>
#include <kevra/viewer/viewer_config.h>

#include <gtest/gtest.h>

#include <sstream>

using kevra::ConfigHolder;
using kevra::viewer::TransitionType;
using kevra::viewer::UrlPolicy;
using kevra::viewer::ViewerAppConfig;
using kevra::viewer::ViewerConfig;

namespace {

// Uses EXPECT because ASSERT returns without a value and so will not compile in a function that
// has a result.
ConfigHolder Holding(const std::string& text)
{
    ConfigHolder holder;
    EXPECT_TRUE(holder.ReadConfigString(text)) << text;
    return holder;
}

// Loading works on the config as it stands, so starting from a new one keeps the calls independent
// of each other.
ViewerConfig Loaded(const std::string& text)
{
    ViewerConfig config;
    config.LoadFromConfiguration(Holding(text));
    return config;
}

// Comparing with ViewerConfig() alone would pass for whatever defaults the struct has; the checks
// after it pin some of the values themselves. The unrelated key shares the viewer prefix and must
// still be ignored.
TEST(ViewerConfig, WithoutKeysKeepsTheDefaults)
{
    ViewerConfig config = Loaded(R"({"viewer.unrelated": 3})");
    EXPECT_EQ(config, ViewerConfig());
    EXPECT_FLOAT_EQ(config.pan_spring_factor, 0.2f);
    EXPECT_EQ(config.drag_minimum_distance, 15);
    EXPECT_FLOAT_EQ(config.scroll_end_delay, 100.0f);
    EXPECT_TRUE(config.force_https);
    EXPECT_TRUE(config.show_video_play_button);
    EXPECT_EQ(config.mipmap_service_url, "https://kevra.com/api/");
}

// Every key set to a value unlike its default must land in its own member.
TEST(ViewerConfig, EveryKeyFillsItsMember)
{
    // The numbers differ from one another, so two swapped float members would show. They are whole
    // or end in .5, which float holds exactly, and that allows the exact comparison at the end.
    ViewerConfig config = Loaded(R"({
        "viewer.camera.pan.spring_factor": 0.5,
        "viewer.camera.pan.brio.bounds_ratio": 2.5,
        "viewer.camera.rotate.snap_threshold": 3.5,
        "viewer.camera.zoom.min_spring_factor": 4.5,
        "viewer.camera.zoom.max_spring_factor": 5.5,
        "viewer.camera.zoom.brio.max_size_ratio": 6.5,
        "viewer.gestures.drag.minimum_distance": 20,
        "viewer.gestures.rotate.minimum_angle": 7.5,
        "viewer.gestures.pinch.minimum_distance": 8.5,
        "viewer.assets.disable_download": true,
        "viewer.assets.disable_video_download": true,
        "viewer.assets.use_cloudfront": true,
        "viewer.assets.force_https": false,
        "viewer.assets.enable_streaming": true,
        "viewer.assets.use_youtube_proxy": true,
        "viewer.assets.use_mipmap_service": true,
        "viewer.assets.mipmap_service_url": "https://127.0.0.1:9/api/",
        "viewer.animation.fade_in_duration": 9.5,
        "viewer.animation.fade_out_duration": 10.5,
        "viewer.navigation.fly_to_speed": 11.5,
        "viewer.navigation.path_step_speed": 12.5,
        "viewer.navigation.fly_on_single_tap": true,
        "viewer.navigation.brio.enable_parent_selection": true,
        "viewer.navigation.brio.zoom_in_snap_ratio": 13.5,
        "viewer.navigation.brio.zoom_out_snap_ratio": 14.5,
        "viewer.navigation.brio.zoom_snap_center_distance_ratio": 15.5,
        "viewer.navigation.core.overview_zoom": 16.5,
        "viewer.view.video.show_play_button": false
    })");
    // Designated initialisers have to follow the order of the struct's members. scroll_end_delay
    // has no key in the text above, so its default of 100 is expected.
    ViewerConfig expected {
        .pan_spring_factor = 0.5f,
        .brio_pan_bounds_ratio = 2.5f,
        .rotate_snap_threshold = 3.5f,
        .zoom_min_spring_factor = 4.5f,
        .zoom_max_spring_factor = 5.5f,
        .brio_max_size_ratio = 6.5f,
        .drag_minimum_distance = 20,
        .rotate_minimum_angle = 7.5f,
        .pinch_minimum_distance = 8.5f,
        .scroll_end_delay = 100.0f,
        .disable_download = true,
        .disable_video_download = true,
        .use_cloudfront = true,
        .force_https = false,
        .enable_streaming = true,
        .use_youtube_proxy = true,
        .use_mipmap_service = true,
        .mipmap_service_url = "https://127.0.0.1:9/api/",
        .fade_in_duration = 9.5f,
        .fade_out_duration = 10.5f,
        .fly_to_speed = 11.5f,
        .path_step_speed = 12.5f,
        .fly_on_single_tap = true,
        .brio_enable_parent_selection = true,
        .brio_zoom_in_snap_ratio = 13.5f,
        .brio_zoom_out_snap_ratio = 14.5f,
        .brio_zoom_snap_center_distance_ratio = 15.5f,
        .core_overview_zoom = 16.5f,
        .show_video_play_button = false,
    };
    EXPECT_EQ(config, expected);
}

// The int member takes 20 but keeps 15 for 20.5 and for "20": nothing is rounded or parsed from
// text. The float member takes the whole number 1, but not a string, null or true. The booleans do
// not take 0 or 1, and the string member does not take a number.
TEST(ViewerConfig, TakesOnlyValuesOfTheMembersType)
{
    EXPECT_EQ(Loaded(R"({"viewer.gestures.drag.minimum_distance": 20.5})").drag_minimum_distance, 15);
    EXPECT_EQ(Loaded(R"({"viewer.gestures.drag.minimum_distance": 20})").drag_minimum_distance, 20);
    EXPECT_EQ(Loaded(R"({"viewer.gestures.drag.minimum_distance": "20"})").drag_minimum_distance, 15);
    EXPECT_FLOAT_EQ(Loaded(R"({"viewer.camera.pan.spring_factor": 1})").pan_spring_factor, 1.0f);
    EXPECT_FLOAT_EQ(Loaded(R"({"viewer.camera.pan.spring_factor": "1"})").pan_spring_factor, 0.2f);
    EXPECT_FLOAT_EQ(Loaded(R"({"viewer.camera.pan.spring_factor": null})").pan_spring_factor, 0.2f);
    EXPECT_FLOAT_EQ(Loaded(R"({"viewer.camera.pan.spring_factor": true})").pan_spring_factor, 0.2f);
    EXPECT_TRUE(Loaded(R"({"viewer.assets.force_https": 0})").force_https);
    EXPECT_FALSE(Loaded(R"({"viewer.assets.use_cloudfront": 1})").use_cloudfront);
    EXPECT_EQ(Loaded(R"({"viewer.assets.mipmap_service_url": 7})").mipmap_service_url, "https://kevra.com/api/");
}

// The second text says nothing of fly_to_speed, so 2 has to stay; a load that began by restoring
// defaults would lose it.
TEST(ViewerConfig, LoadingAgainOverwritesOnlyPresentKeys)
{
    ViewerConfig config;
    config.LoadFromConfiguration(Holding(R"({"viewer.navigation.fly_to_speed": 2})"));
    config.LoadFromConfiguration(Holding(R"({"viewer.navigation.path_step_speed": 3})"));
    EXPECT_FLOAT_EQ(config.fly_to_speed, 2.0f);
    EXPECT_FLOAT_EQ(config.path_step_speed, 3.0f);
}

// The flags stand in the order force_https, use_cloudfront, use_youtube_proxy, so the first text
// yields false, false, true.
TEST(ViewerConfig, UrlPolicyComesFromTheThreeAssetSwitches)
{
    ViewerConfig config = Loaded(R"({"viewer.assets.force_https": false, "viewer.assets.use_youtube_proxy": true})");
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(config.GetUrlPolicy(), (UrlPolicy { false, false, true }));
    EXPECT_EQ(ViewerConfig().GetUrlPolicy(), (UrlPolicy { true, false, false }));
    EXPECT_EQ(Loaded(R"({"viewer.assets.use_cloudfront": true})").GetUrlPolicy(), (UrlPolicy { true, true, false }));
}

TEST(ViewerAppConfig, ReadsStateAndSharedAssets)
{
    ViewerAppConfig config;
    config.LoadFromConfiguration(Holding("{}"));
    EXPECT_EQ(config, (ViewerAppConfig { false, 20000.0f, false }));
    config.LoadFromConfiguration(Holding(R"({"viewer.state.expires": true, "viewer.state.expire_time": 500, "viewer.assets.use_shared_assets": true})"));
    EXPECT_EQ(config, (ViewerAppConfig { true, 500.0f, true }));
    // Values of the wrong type are skipped, so the 500 and both true flags from the load before
    // stay: 0 does not count as false here, nor "1" as a number.
    config.LoadFromConfiguration(Holding(R"({"viewer.state.expires": 0, "viewer.state.expire_time": "1"})"));
    EXPECT_EQ(config, (ViewerAppConfig { true, 500.0f, true }));
}

std::string Printed(TransitionType type)
{
    std::ostringstream out;
    out << type;
    return out.str();
}

TEST(TransitionType, PrintsItsNameOrNothing)
{
    EXPECT_EQ(Printed(TransitionType::PathEagle), "pathEagle");
    EXPECT_EQ(Printed(TransitionType::FreeEagle), "freeEagle");
    EXPECT_EQ(Printed(static_cast<TransitionType>(2)), "instant");
    // Numbers outside the named values, above or below, print nothing; the 2 just before is a
    // named one.
    EXPECT_EQ(Printed(static_cast<TransitionType>(7)), "");
    EXPECT_EQ(Printed(static_cast<TransitionType>(-1)), "");
}

} // namespace
