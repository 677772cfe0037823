#pragma once

#include <platform/ui/bezier_path.h>
#include <platform/ui/geometry.h>
#include <platform/ui/image.h>

#include <cstdint>
#include <memory>

class QVEditableTextField;
class QVListItem;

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
    // The card drawn for an empty item (no kevra, no image), drawn once.
    static std::shared_ptr<platform::ui::Image> defaultCardImage();

    static platform::ui::Rect titleRect() { return { 26, 215, 310, 32 }; }
    static platform::ui::Rect titlePlaceholderRect() { return { 26, 215, 310, 15 }; }
    static platform::ui::Rect subtitleRect() { return { 26, 246, 310, 25 }; }
    static platform::ui::Rect subtitlePlaceholderRect() { return { 26, 246, 155, 12 }; }
    // 300 x 8 centred in the thumbnail, then two card margins lower.
    static platform::ui::Rect progressBarRect() { return { 28, 119, 300, 8 }; }
    // In the cell's coordinates: the sync-state strip and the presenter overlay.
    static platform::ui::Rect infoViewFrame() { return { kQVKevraCardMargin, kQVKevraCardMargin, kQVKevraCardWidth, 48 }; }
    static platform::ui::Rect presenterViewFrame() { return { kQVKevraCardMargin, 202 + kQVKevraCardMargin - 48, kQVKevraCardWidth, 48 }; }

    // A new card image of the item, at `scale` (0: the screen's). Any thread; the item is only
    // read, so give it a copy no other thread changes.
    static std::shared_ptr<platform::ui::Image> renderCardForListItem(const QVListItem& item, double scale = 0);
    // Draws the card into the current (flipped) context.
    static void drawCardForListItem(const QVListItem& item);
    static void renderOverlayText(const std::string& text);
    // How many darkened blurs of thumbnails the drawing has made in this process: each
    // thumbnail's is made once and kept while the thumbnail lives (the most recent few).
    static std::uint64_t blurredThumbnailsMade();
    // A new inline rename field over the drawn title, in the cell's coordinates.
    static std::shared_ptr<QVEditableTextField> titleField();
};

inline platform::ui::Rect QVKevraCardThumbnailRect() { return QVKevraCardRenderer::thumbnailRect(); }
