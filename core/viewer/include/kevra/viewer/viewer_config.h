#pragma once

#include <kevra/viewer/url_policy.h>

#include <cstdint>
#include <string>

namespace kevra {
class ConfigHolder;
}

namespace kevra::viewer {

// The tuning of camera, gestures, assets, animation, navigation and video views. Loading
// overwrites a member only when its key holds a value of the member's type (a float takes
// any number, an int only an integral one, a bool only true or false).
struct ViewerConfig final {
    float pan_spring_factor = 0.2f;
    float brio_pan_bounds_ratio = 1.1f;
    float rotate_snap_threshold = 1.0f;
    float zoom_min_spring_factor = 1.0f;
    float zoom_max_spring_factor = 1.0f;
    float brio_max_size_ratio = 1.05f;
    int32_t drag_minimum_distance = 15; // points
    float rotate_minimum_angle = 10.0f;
    float pinch_minimum_distance = 0.05f;
    float scroll_end_delay = 100.0f; // ms after the last wheel notch; no key
    bool disable_download = false;
    bool disable_video_download = false;
    bool use_cloudfront = false;
    // On by default: off, media, SWF movies and fonts would be fetched in the clear.
    bool force_https = true;
    bool enable_streaming = false;
    bool use_youtube_proxy = false;
    bool use_mipmap_service = false;
    std::string mipmap_service_url = "https://kevra.com/api/";
    float fade_in_duration = 300.0f;
    float fade_out_duration = 1.0f;
    float fly_to_speed = 1.0f;
    float path_step_speed = 1.0f;
    bool fly_on_single_tap = false;
    bool brio_enable_parent_selection = false;
    float brio_zoom_in_snap_ratio = 0.6f;
    float brio_zoom_out_snap_ratio = 1.6f;
    float brio_zoom_snap_center_distance_ratio = 0.2f;
    float core_overview_zoom = 0.9f;
    bool show_video_play_button = true;

    void LoadFromConfiguration(const ConfigHolder& config);

    UrlPolicy GetUrlPolicy() const { return UrlPolicy { force_https, use_cloudfront, use_youtube_proxy }; }

    bool operator==(const ViewerConfig&) const = default;
};

// The viewer application's own settings: how long saved state lives, and shared assets.
struct ViewerAppConfig final {
    bool state_expires = false;
    float state_expire_time = 20000.0f; // ms
    bool use_shared_assets = false;

    void LoadFromConfiguration(const ConfigHolder& config);

    bool operator==(const ViewerAppConfig&) const = default;
};

} // namespace kevra::viewer
