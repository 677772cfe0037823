/*
 * Makes altered versions of an image: padded to a square, tinted, blurred with an optional colour
 * wash, or copied. The work is done on copies or freshly drawn images, so the source is left
 * alone. Direct painting happens between lockFocus and unlockFocus, and is skipped when there is
 * no current context.
 */
#include <app/foundation/ui/image_effects.h>

#include <app/foundation/diagnostics/leveled_log.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/screen.h>

#include <algorithm>

using namespace platform::ui;

namespace {

// Both the size and the pixel counts must be above zero; the null test comes first because the
// others read the image.
bool isValid(const std::shared_ptr<Image>& image)
{
    return image && image->size().width > 0 && image->size().height > 0 && image->pixelWidth() > 0 && image->pixelHeight() > 0;
}

std::string describe(const std::shared_ptr<Image>& image)
{
    if (!image)
        return "(null)";
    return "<Image " + stringFromSize(image->size()) + (image->name().empty() ? "" : " \"" + image->name() + "\"") + ">";
}

} // namespace

std::shared_ptr<Image> qv_squareIconByCroppingImage(const std::shared_ptr<Image>& image)
{
    if (!isValid(image)) {
        LeveledLog::shared()->log(false, QVLogFlagError, QVLogFlagError, "Image is " + describe(image) + " invaliad", __FILE__, __func__,
            __LINE__);
        // An unusable image comes back as it was given, null included, after the log entry.
        return image;
    }
    auto size = image->size();
    // The longer side sets the square, so nothing is cut off: 200 by 100 becomes 200 by 200, with
    // the picture drawn at y = (200 - 100) / 2 = 50.
    double side = std::max(size.width, size.height);
    return Image::drawn({ side, side }, false, [&](GraphicsContext& context, const Rect&) {
        image->draw(context, { 0, (side - size.height) / 2, size.width, size.height }, {}, CompositingOperation::SourceOver, 1.0, true);
    });
}

std::shared_ptr<Image> qv_imageTintedWithColor(const Image& image, const std::optional<Color>& color)
{
    auto copy = image.copy();
    if (!color)
        return copy;
    copy->lockFocus();
    if (auto context = GraphicsContext::current()) {
        color->setFill();
        // SourceAtop paints only where the image already has coverage, so transparent parts stay
        // transparent.
        context->fillRect({ { 0, 0 }, image.size() }, CompositingOperation::SourceAtop);
    }
    copy->unlockFocus();
    return copy;
}

std::shared_ptr<Image> qv_blurredImageWithRadiusColor(const Image& image, double radius, const std::optional<Color>& color)
{
    // The result shrinks by the main screen's backing factor: at factor 2, a 400 by 300 image
    // comes out 200 by 150. A main screen has to exist.
    double scale = 1.0 / Screen::mainScreen()->backingScaleFactor();
    Size source = image.size();
    Size output { source.width * scale, source.height * scale };
    auto filtered = image.blurred(radius);
    if (color) {
        filtered->lockFocus();
        if (auto context = GraphicsContext::current()) {
            color->setFill();
            context->fillRect({ { 0, 0 }, source }, CompositingOperation::SourceOver);
        }
        filtered->unlockFocus();
    }
    // At the blurred pixels, neither more nor fewer: a thumbnail kept small stays small.
    const double pixelScale = output.width > 0 ? filtered->pixelWidth() / output.width : 0;
    // In the 400 by 300 example, a blurred bitmap 400 pixels wide gives a pixel scale of 400 / 200
    // = 2.
    return Image::drawn(output, false, [&](GraphicsContext& context, const Rect& bounds) {
        filtered->draw(context, bounds, { { 0, 0 }, source }, CompositingOperation::Copy, 1.0, true);
    }, pixelScale);
}

std::shared_ptr<Image> qv_blurredImageWithRadius(const Image& image, double radius)
{
    return qv_blurredImageWithRadiusColor(image, radius, std::nullopt);
}

std::shared_ptr<Image> qv_darkenBlurredImageWithRadius(const Image& image, double radius)
{
    return qv_blurredImageWithRadiusColor(image, radius, Color::calibratedRGB(0, 0, 0, static_cast<double>(0.8f)));
}

std::shared_ptr<Image> qv_pngCompatibleImage(const Image& image)
{
    auto copy = image.copy();
    copy->setSize(image.size());
    return copy;
}
