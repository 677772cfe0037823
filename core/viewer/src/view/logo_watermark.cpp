/*
 * Loads a logo image, works out its display size and draws it near the lower left corner of the
 * viewport. The image is either the built-in watermark, loaded at once, or a custom logo, loaded
 * when its asset request succeeds. Loading sets the image and then the size, and Draw does nothing
 * while there is no image.
 */
#include <kevra/viewer/view/logo_watermark.h>

#include <kevra/foundation/log.h>
#include <kevra/renderer/image/static_image.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/renderer_interface.h>

#include <algorithm>

namespace kevra::viewer {

const Path kWatermarkImagePath(RESOURCES, "images/watermark.png");

LogoWatermark::LogoWatermark(render::ModelManager* models) : m_models(models), m_builtIn(true) { LoadImage(kWatermarkImagePath); }

LogoWatermark::LogoWatermark(AssetManager& assets, const MediaAssetComponent& logo, render::ModelManager* models)
    : m_models(models), m_builtIn(false)
{
    // The callback uses this object, so the request is a member and is released in the destructor.
    // If it fails, no image is loaded.
    m_request = std::make_unique<AssetRequest>([this](const AssetInfo& info, bool success) {
        if (success)
            LoadImage(info.localPath);
    });
    assets.GetImage(logo, *m_request);
}

LogoWatermark::~LogoWatermark()
{
    if (m_image)
        Models()->DeleteStaticImage(m_image);
    m_image = nullptr;
    m_request.reset();
}

// Falls back to the global manager when none was given; creating and deleting both go through
// here, so they use the same choice.
render::ModelManager* LogoWatermark::Models() const { return m_models ? m_models : render::GetModelManager(); }

void LogoWatermark::LoadImage(const Path& path)
{
    if (m_image)
        Models()->DeleteStaticImage(m_image);
    m_image = nullptr;
    m_image = Models()->CreateStaticImage(path, [this](render::StaticImage& image, bool success) {
        if (success) {
            // Set here as well as from the return value, so that SetupSize finds the image even if
            // the callback runs before CreateStaticImage returns.
            m_image = &image;
            SetupSize();
        } else {
            LogError("LogoWatermark::LoadImage: failed to load %s", image.GetFilePath().GetString());
        }
    });
}

LogoSize ComputeLogoSize(int pixelWidth, int pixelHeight, bool builtIn)
{
    float width = float(pixelWidth);
    float height = float(pixelHeight);
    if (!(width > 0) || !(height > 0))
        return {};
    // Only large logos are shrunk, with one factor for both sides to keep the proportions. At 500
    // by 90 the height is its own target, so its factor is 1 and the width decides. A 300 by 150
    // logo passes unchanged, or as 150 by 75 when built in.
    if (pixelHeight > 160 || width > 400.0f) {
        double targetHeight = pixelHeight > 100 ? LogoWatermark::kBestHeight : height;
        double targetWidth = width > 250.0 ? LogoWatermark::kBestWidth : width;
        double factor = std::min(targetWidth / width, targetHeight / height);
        width = float(width * factor);
        height = float(height * factor);
    }
    if (builtIn) {
        width /= 2;
        height /= 2;
    }
    return { width, height };
}

// Leaves 10 units on the left and 13 below, all in unscaled units that are multiplied at the end:
// a 100 by 40 logo in a viewport 600 high at scale 2 lands at (20, 1094) and measures 200 by 80.
LogoPlacement PlaceLogo(LogoSize size, int viewportHeight, float scale)
{
    return { 10 * scale, (float(viewportHeight) - size.height - 13) * scale, size.width * scale, size.height * scale };
}

void LogoWatermark::SetupSize()
{
    if (!m_image)
        return;
    LogoSize size = ComputeLogoSize(m_image->GetWidth(), m_image->GetHeight(), m_builtIn);
    m_width = size.width;
    m_height = size.height;
}

void LogoWatermark::Draw(render::RendererInterface& renderer, int, int viewportHeight, float scale) const
{
    if (!m_image)
        return;
    LogoPlacement at = PlaceLogo({ m_width, m_height }, viewportHeight, scale);
    renderer.DrawImage(*m_image, at.x, at.y, at.width, at.height);
}

} // namespace kevra::viewer
