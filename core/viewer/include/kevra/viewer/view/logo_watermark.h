#pragma once

#include <kevra/foundation/path.h>
#include <kevra/viewer/assets/asset_manager.h>

#include <memory>

namespace kevra::render {
class ModelManager;
class RendererInterface;
class StaticImage;
} // namespace kevra::render

namespace kevra::viewer {

struct MediaAssetComponent;

// The drawing size of a logo of w × h pixels: a large one scaled into the best box with its
// aspect kept, the built-in watermark then halved; 0 × 0 for an image without pixels.
struct LogoSize {
    float width = 0;
    float height = 0;
    bool operator==(const LogoSize&) const = default;
};
LogoSize ComputeLogoSize(int pixelWidth, int pixelHeight, bool builtIn);

// Where the logo goes: 10 units from the left, 13 above the bottom, all scaled.
struct LogoPlacement {
    float x, y, width, height;
    bool operator==(const LogoPlacement&) const = default;
};
LogoPlacement PlaceLogo(LogoSize size, int viewportHeight, float scale);

// The built-in watermark image, under the resources.
extern const Path kWatermarkImagePath;

// The logo drawn in the bottom-left corner over the canvas: the built-in watermark or the
// document's own logo, a large one scaled down to fit a small box.
class LogoWatermark final {
public:
    static constexpr double kBestHeight = 100.0;
    static constexpr double kBestWidth = 250.0;

    // The built-in watermark; loading starts at once.
    explicit LogoWatermark(render::ModelManager* models = nullptr);
    // The document's logo, loaded once the asset manager has fetched it.
    LogoWatermark(AssetManager& assets, const MediaAssetComponent& logo, render::ModelManager* models = nullptr);
    ~LogoWatermark();
    LogoWatermark(const LogoWatermark&) = delete;
    LogoWatermark& operator=(const LogoWatermark&) = delete;

    void LoadImage(const Path& path);
    void SetupSize();
    // The viewport width is not used: the logo keeps to the left edge.
    void Draw(render::RendererInterface& renderer, int viewportWidth, int viewportHeight, float scale) const;

    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    bool IsBuiltIn() const { return m_builtIn; }

private:
    render::ModelManager* Models() const;

    render::ModelManager* m_models;
    render::StaticImage* m_image = nullptr;
    std::unique_ptr<AssetRequest> m_request;
    float m_width = 0;
    float m_height = 0;
    bool m_builtIn;
};

} // namespace kevra::viewer
