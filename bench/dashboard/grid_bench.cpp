/*
 * Scrolls a grid of 10,000 cards in a window of 1200 × 800 and compares that with merely computing
 * the rectangles of the items in view. The grid asks its data source for cards, and the source
 * hands back retired ones before it makes new ones. Both benchmarks step through the same offsets,
 * half a row past each row's top and finally back to zero.
 */
#include <app/dashboard/list/ui/card_geometry.h>
#include <app/dashboard/list/ui/grid_view.h>

#include <platform/dispatch/queue.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ui = platform::ui;

namespace {

constexpr std::uint64_t kCards = 10000;
constexpr int kRowsPerPass = 200;

class Card final : public QVGridViewItemBase {
public:
    bool allowsCursorChangeOnHover() const override { return true; }
};

class Source final : public QVGridViewDataSource {
public:
    std::uint64_t numberOfItemsInGridView(QVGridView&) override { return kCards; }
    std::shared_ptr<QVGridViewItemBase> gridViewItemAtIndex(QVGridView& grid, std::int64_t) override
    {
        // A new card is made only when the reuse queue has none. The index is ignored, as the
        // cards carry no content of their own.
        if (auto item = grid.dequeueReusableItemWithIdentifier(m_identifier))
            return item;
        return std::make_shared<Card>();
    }

private:
    // Taken from a throwaway card, so the name asked of the queue is the one the cards themselves
    // report.
    std::string m_identifier = Card().reuseIdentifier();
};

// Scrolling the list row by row: each step retires and adds a row of cards through the reuse
// queues and re-evaluates the hover under a resting pointer.
void gridScroll_ours(benchmark::State& state)
{
    platform::dispatch::mainQueue()->bindToCurrentThread();
    ui::testing::resetUI();
    auto window = ui::Window::create({ 0, 0, 1200, 800 });
    window->makeKeyAndOrderFront(nullptr);
    auto scrollView = ui::ScrollView::create(window->contentView()->bounds());
    window->contentView()->addSubview(scrollView);
    auto grid = QVGridView::create({ 0, 0, 1200, 0 });
    grid->setAutoresizingMask(ui::AutoresizingMask::WidthSizable);
    scrollView->setDocumentView(grid);
    // The data source and the item size are both set before reloadData().
    auto source = std::make_shared<Source>();
    grid->setDataSource(source);
    grid->setItemSize(QVListItemCellGetSize());
    grid->awakeFromBuild();
    grid->reloadData();
    // The pointer rests at the middle of the window; only the content moves beneath it from here
    // on.
    ui::testing::moveMouse(window, { 600, 400 });
    auto clip = scrollView->contentView();
    const double rowHeight = QVListItemCellGetSize().height;
    for (auto _ : state) {
        for (int row = 0; row < kRowsPerPass; ++row)
            clip->setBoundsOrigin({ 0, row * rowHeight + rowHeight / 2 });
        // Back to the top, so every iteration starts from the same place. This move is not among
        // the 200 rows counted as items.
        clip->setBoundsOrigin({ 0, 0 });
        benchmark::DoNotOptimize(grid->hoveredIndex());
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerPass);
    grid.reset();
    scrollView.reset();
    window.reset();
    ui::testing::resetUI();
}
BENCHMARK(gridScroll_ours)->Name("scrolling a 10,000-card grid row by row/ours");

// The visible item rectangles of the same scroll positions, computed alone.
void gridScroll_reference(benchmark::State& state)
{
    const ui::Size item = QVListItemCellGetSize();
    const double width = 1200, height = 800;
    // At least one column, even for an item wider than the view. Items 356 wide would give 3
    // columns and a gap of (1200 - 1068) / 4 = 33.
    const double columns = std::max(1.0, std::floor(width / item.width));
    const double gap = (width - columns * item.width) / (columns + 1);
    std::vector<ui::Rect> rects;
    for (auto _ : state) {
        for (int row = 0; row < kRowsPerPass + 1; ++row) {
            // The extra last step stands for the return to the top.
            double y = row < kRowsPerPass ? row * item.height + item.height / 2 : 0;
            // From the first item of the topmost row in view up to, not including, the end of the
            // lowest, capped at the number of cards. With 3 columns and a height of 277, row 0
            // gives y = 138.5, first = 0 and end = ceil(938.5 / 277) × 3 = 12.
            auto first = static_cast<std::uint64_t>(std::floor(y / item.height) * columns);
            auto end = std::min<std::uint64_t>(kCards, static_cast<std::uint64_t>(std::ceil((y + height) / item.height) * columns));
            // Clearing keeps the capacity, so later positions seldom need to allocate.
            rects.clear();
            for (std::uint64_t i = first; i < end; ++i) {
                // With 3 columns, item 7 is in column 1 of row 2.
                auto c = static_cast<double>(i % static_cast<std::uint64_t>(columns));
                auto r = static_cast<double>(i / static_cast<std::uint64_t>(columns));
                rects.push_back({ gap + c * (item.width + gap), r * item.height, item.width, item.height });
            }
            benchmark::DoNotOptimize(rects.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerPass);
    state.counters["goal"] = 20; // the largest ratio of our time to this one's
}
BENCHMARK(gridScroll_reference)->Name("scrolling a 10,000-card grid row by row/reference:visible item rectangles alone");

} // namespace
