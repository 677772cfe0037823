#pragma once

#include <platform/ui/color.h>
#include <platform/ui/image.h>

#include <memory>
#include <optional>

// Effects on images: a square canvas, a tint of the shape, a blur with an optional veil, and a
// copy with a single bitmap. Main thread; each returns a new image.

// The image on a square of its larger side: a wide one centred vertically, a tall one at the
// left edge. An invalid image is logged and returned as it is.
std::shared_ptr<platform::ui::Image> qv_squareIconByCroppingImage(const std::shared_ptr<platform::ui::Image>& image);
// Every visible pixel takes the colour, keeping its alpha; an unchanged copy without a colour.
std::shared_ptr<platform::ui::Image> qv_imageTintedWithColor(const platform::ui::Image& image,
    const std::optional<platform::ui::Color>& color);
// Blurred, veiled in the colour when given, at the image's size divided by the main screen's
// backing scale.
std::shared_ptr<platform::ui::Image> qv_blurredImageWithRadiusColor(const platform::ui::Image& image, double radius,
    const std::optional<platform::ui::Color>& color);
std::shared_ptr<platform::ui::Image> qv_blurredImageWithRadius(const platform::ui::Image& image, double radius);
// Veiled in black at 0.8, as behind dashboard cards.
std::shared_ptr<platform::ui::Image> qv_darkenBlurredImageWithRadius(const platform::ui::Image& image, double radius);
std::shared_ptr<platform::ui::Image> qv_pngCompatibleImage(const platform::ui::Image& image);
