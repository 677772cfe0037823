#pragma once

// Where the dashboard's grid draws its cards, and whether a place holds one, as a user sees
// them: the walks and the benchmarks that drive the real program read the grid this way.
#include <testing/e2e/picture.h>

#include <optional>

namespace testing::e2e {

// The card's fixed geometry in the dashboard's grid, in screen pixels at scale 1: a white
// rounded card of 356 x 277 whose top 202 rows are the thumbnail.
constexpr int kCardWidth = 356;
constexpr int kCardHeight = 277;
constexpr int kThumbnailHeight = 202;
inline const Colour kWhite { 255, 255, 255 };

// The cards' places in the grid. The grid is white and so are the cards (their shadow is a
// one-pixel line under them), so the places come from the grid's layout: cells of 378 x 299
// (the card and its 11-point margin), as many columns as the width holds, the spare width
// shared out as equal gaps before, between and after the columns, rows from the grid's top.
// A place is given as it lies on screen while the grid is scrolled to its top; the rows the
// window does not show come into view with the wheel. A place holds a card when both its
// thumbnail and its title band have something drawn; the grid's labels ("No kevras here yet")
// are a single line.
constexpr int kCellWidth = kCardWidth + 22;
constexpr int kCellHeight = kCardHeight + 22;

inline std::optional<Rect> cardPlace(const Rect& grid, int index)
{
    if (grid.width < kCellWidth || grid.height < kCellHeight)
        return std::nullopt;
    const int columns = grid.width / kCellWidth;
    const double gap = double(grid.width - columns * kCellWidth) / (columns + 1);
    const int column = index % columns, row = index / columns;
    return Rect { grid.x + int(gap + column * (kCellWidth + gap)) + 11, grid.y + row * kCellHeight + 11, kCardWidth, kCardHeight };
}

inline bool holdsCard(const Picture& picture, const Rect& card)
{
    auto inked = [&](const Rect& region) { return picture.count(region, [](Colour c) { return !c.near(kWhite, 6); }); };
    return inked({ card.x, card.y, card.width, kThumbnailHeight }) > 400
        && inked({ card.x + 20, card.y + kThumbnailHeight + 8, card.width - 40, 60 }) > 30;
}

// The grid in `picture` of the main window `area`, whose toolbar holds `searchField`: right of
// the sidebar (whose colour is not white) and under the toolbar (38 points, the search field
// amid it), as far as the window goes; none when no white grid starts there.
inline std::optional<Rect> gridArea(const Picture& picture, const Rect& area, const Rect& searchField)
{
    const int toolbarBottom = searchField.midY() + 19;
    auto white = [&](const Rect& region) { return picture.count(region, [](Colour c) { return !c.near(kWhite, 1); }) == 0; };
    // The sidebar is 250 points wide; the list's header (its own search field and sync
    // state, grey) sits between the toolbar and the grid.
    const int left = area.x + 250;
    int top = -1;
    // Read in the grid's left margin, where no card is drawn however the grid is scrolled.
    for (int y = toolbarBottom - 4; y < toolbarBottom + 80 && top < 0; ++y)
        if (white({ left + 2, y, 20, 1 }))
            top = y;
    if (top < 0)
        return std::nullopt;
    return Rect { left, top, area.right() - left, area.bottom() - top };
}

} // namespace testing::e2e
