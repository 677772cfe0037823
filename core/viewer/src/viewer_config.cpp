/*
 * Fills two configuration structs from a ConfigHolder by means of tables that pair each key with a
 * pointer to a member. Each LoadFromConfiguration passes its table and itself to one shared
 * template, which walks the rows and hands key and member to FillIf. A new setting needs a row
 * here, and a new value type also needs another alternative in the variant.
 */
#include <kevra/viewer/viewer_config.h>

#include <kevra/engine/config_holder.h>

#include <array>
#include <variant>

namespace kevra::viewer {

namespace {

// One row per key, in the order the keys are read: the key and the member it fills.
template <typename Config>
struct Setting {
    // Not owned; the tables point to string literals, which live as long as the program.
    const char* key;
    // The alternative held also records the value type, so a row needs no separate type tag.
    std::variant<float Config::*, int32_t Config::*, bool Config::*, std::string Config::*> member;
};

// The count is written out and must match the rows. Too many rows do not compile, but too few
// leave rows with a null key and a null member pointer, which Load would still visit.
constexpr std::array<Setting<ViewerConfig>, 28> VIEWER_SETTINGS { {
    { "viewer.camera.pan.spring_factor", &ViewerConfig::pan_spring_factor },
    { "viewer.camera.pan.brio.bounds_ratio", &ViewerConfig::brio_pan_bounds_ratio },
    { "viewer.camera.rotate.snap_threshold", &ViewerConfig::rotate_snap_threshold },
    { "viewer.camera.zoom.min_spring_factor", &ViewerConfig::zoom_min_spring_factor },
    { "viewer.camera.zoom.max_spring_factor", &ViewerConfig::zoom_max_spring_factor },
    { "viewer.camera.zoom.brio.max_size_ratio", &ViewerConfig::brio_max_size_ratio },
    { "viewer.gestures.drag.minimum_distance", &ViewerConfig::drag_minimum_distance },
    { "viewer.gestures.rotate.minimum_angle", &ViewerConfig::rotate_minimum_angle },
    { "viewer.gestures.pinch.minimum_distance", &ViewerConfig::pinch_minimum_distance },
    { "viewer.assets.disable_download", &ViewerConfig::disable_download },
    { "viewer.assets.disable_video_download", &ViewerConfig::disable_video_download },
    { "viewer.assets.use_cloudfront", &ViewerConfig::use_cloudfront },
    { "viewer.assets.force_https", &ViewerConfig::force_https },
    { "viewer.assets.enable_streaming", &ViewerConfig::enable_streaming },
    { "viewer.assets.use_youtube_proxy", &ViewerConfig::use_youtube_proxy },
    { "viewer.assets.use_mipmap_service", &ViewerConfig::use_mipmap_service },
    { "viewer.assets.mipmap_service_url", &ViewerConfig::mipmap_service_url },
    { "viewer.animation.fade_in_duration", &ViewerConfig::fade_in_duration },
    { "viewer.animation.fade_out_duration", &ViewerConfig::fade_out_duration },
    { "viewer.navigation.fly_to_speed", &ViewerConfig::fly_to_speed },
    { "viewer.navigation.path_step_speed", &ViewerConfig::path_step_speed },
    { "viewer.navigation.fly_on_single_tap", &ViewerConfig::fly_on_single_tap },
    { "viewer.navigation.brio.enable_parent_selection", &ViewerConfig::brio_enable_parent_selection },
    { "viewer.navigation.brio.zoom_in_snap_ratio", &ViewerConfig::brio_zoom_in_snap_ratio },
    { "viewer.navigation.brio.zoom_out_snap_ratio", &ViewerConfig::brio_zoom_out_snap_ratio },
    { "viewer.navigation.brio.zoom_snap_center_distance_ratio", &ViewerConfig::brio_zoom_snap_center_distance_ratio },
    { "viewer.navigation.core.overview_zoom", &ViewerConfig::core_overview_zoom },
    { "viewer.view.video.show_play_button", &ViewerConfig::show_video_play_button },
} };

// The struct that owns the member decides the table, not the key's prefix: "viewer.assets." occurs
// in both.
constexpr std::array<Setting<ViewerAppConfig>, 3> APP_SETTINGS { {
    { "viewer.state.expires", &ViewerAppConfig::state_expires },
    { "viewer.state.expire_time", &ViewerAppConfig::state_expire_time },
    { "viewer.assets.use_shared_assets", &ViewerAppConfig::use_shared_assets },
} };

template <typename Config, std::size_t N>
void Load(const std::array<Setting<Config>, N>& settings, const ConfigHolder& holder, Config& config)
{
    // The generic lambda is compiled once per alternative, so FillIf receives a reference to the
    // real float, integer, bool or string. A member that FillIf leaves alone keeps its earlier
    // value.
    for (const Setting<Config>& setting : settings)
        std::visit([&](auto member) { holder.FillIf(setting.key, config.*member); }, setting.member);
}

} // namespace

void ViewerConfig::LoadFromConfiguration(const ConfigHolder& config)
{
    Load(VIEWER_SETTINGS, config, *this);
}

void ViewerAppConfig::LoadFromConfiguration(const ConfigHolder& config)
{
    Load(APP_SETTINGS, config, *this);
}

} // namespace kevra::viewer
