#pragma once

#include <platform/ui/bezier_path.h>
#include <platform/ui/geometry.h>
#include <platform/ui/image.h>

#include <memory>

// The card image and its cell, in points.
inline constexpr double kQVKevraCardWidth = 356;
inline constexpr double kQVKevraCardHeight = 277;
inline constexpr double kQVKevraCardMargin = 11;
inline constexpr double kQVDefaultRoundedRectRadius = 3;

// The card image plus the margin on every side: 378 x 299.
inline platform::ui::Size QVListItemCellGetSize()
{
    return { kQVKevraCardWidth + 2 * kQVKevraCardMargin, kQVKevraCardHeight + 2 * kQVKevraCardMargin };
}

// The fixed places of a card image (flipped, card-image coordinates), shared by the card's
// drawing, its overlay and its animations.
class QVKevraCardRenderer final {
public:
    // The top 356 x 202 of the card.
    static platform::ui::Rect thumbnailRect() { return { 0, 0, 356, 202 }; }
    // The thumbnail's outline: square bottom corners, top corners rounded with radius 6.
    static const platform::ui::BezierPath& thumbnailPath();
    // The band of the overlay's text.
    static platform::ui::Rect overlayRect() { return { 0, 83, 356, 32 }; }
    // The icon's size, centred horizontally, its top at y = 110.
    static platform::ui::Rect iconFrameForIcon(const std::shared_ptr<platform::ui::Image>& icon);
    // The image of a card without a kevra, drawn once.
    static std::shared_ptr<platform::ui::Image> defaultCardImage();
};

inline platform::ui::Rect QVKevraCardThumbnailRect() { return QVKevraCardRenderer::thumbnailRect(); }
