#include "../src/invalid_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace platform::ui;

namespace {

const Rect WindowPixels { 0, 0, 1600, 1000 };

// A region that loops for ever would stall the whole run: when one add takes past the bound,
// the program ends naming the add that hung, so the test fails instead.
class HangGuard {
public:
    HangGuard()
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_finished) {
                std::size_t step = m_step;
                if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_finished || m_step != step; })) {
                    std::fprintf(stderr, "InvalidRegion::add did not return: %s\n", m_what.c_str());
                    std::abort();
                }
            }
        });
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }
    void starting(std::string what)
    {
        {
            std::lock_guard lock(m_mutex);
            m_what = std::move(what);
            ++m_step;
        }
        m_changed.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_what;
    std::size_t m_step = 0;
    bool m_finished = false;
    std::thread m_thread;
};

Rect clampedToWholePixels(const Rect& r)
{
    double x0 = std::max(r.minX(), WindowPixels.minX()), y0 = std::max(r.minY(), WindowPixels.minY());
    double x1 = std::min(r.maxX(), WindowPixels.maxX()), y1 = std::min(r.maxY(), WindowPixels.maxY());
    if (x1 <= x0 || y1 <= y0)
        return {};
    x0 = std::floor(x0), y0 = std::floor(y0), x1 = std::ceil(x1), y1 = std::ceil(y1);
    return { x0, y0, x1 - x0, y1 - y0 };
}

double pixelArea(const Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

// What the region promises after every add: whole pixels inside the window, no two rectangles
// overlapping, at most MaxRects, and every rectangle added so far covered whole.
std::string brokenPromise(const InvalidRegion& region, const std::vector<Rect>& added)
{
    const auto& rects = region.rects();
    if (rects.size() > InvalidRegion::MaxRects)
        return std::to_string(rects.size()) + " rectangles";
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        if (r.isEmpty() || !WindowPixels.contains(r) || r.integral() != r)
            return "rectangle " + stringFromRect(r) + " is empty, outside or not whole";
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            if (pixelArea(r.intersection(rects[j])) > 0)
                return stringFromRect(r) + " overlaps " + stringFromRect(rects[j]);
    }
    // The rectangles do not overlap, so the parts of one added rectangle inside them add up to
    // its area exactly when it is covered.
    for (const Rect& a : added) {
        Rect want = clampedToWholePixels(a);
        double covered = 0;
        for (const Rect& r : rects)
            covered += pixelArea(want.intersection(r));
        if (covered != pixelArea(want))
            return stringFromRect(a) + " is not covered";
    }
    return {};
}

// The area the union of `rects` covers: slab by slab between their left and right edges, the
// height of the rectangles across the slab, overlaps counted once.
double unionArea(const std::vector<Rect>& rects)
{
    std::vector<double> edges;
    for (const Rect& r : rects)
        if (!r.isEmpty())
            edges.insert(edges.end(), { r.minX(), r.maxX() });
    std::sort(edges.begin(), edges.end());
    double total = 0;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double left = edges[i], right = edges[i + 1];
        if (right <= left)
            continue;
        std::vector<std::pair<double, double>> spans;
        for (const Rect& r : rects)
            if (!r.isEmpty() && r.minX() <= left && r.maxX() >= right)
                spans.push_back({ r.minY(), r.maxY() });
        std::sort(spans.begin(), spans.end());
        double height = 0, top = 0, bottom = 0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (k == 0 || spans[k].first > bottom) {
                height += bottom - top;
                top = spans[k].first, bottom = spans[k].second;
            } else {
                bottom = std::max(bottom, spans[k].second);
            }
        }
        total += (height + bottom - top) * (right - left);
    }
    return total;
}

// What a region drew beyond what it was asked to over a pass: after each add, its area over the
// union of the rectangles added so far, less one.
struct Waste {
    double worst = 0;
    double mean = 0;
};

// Adds a pass's rectangles one by one, checking the promises after each, and weighs the waste.
Waste addPass(HangGuard& guard, const std::vector<Rect>& pass, const std::string& name)
{
    InvalidRegion region;
    std::vector<Rect> added, wanted;
    Waste waste;
    int weighed = 0;
    for (const Rect& r : pass) {
        guard.starting(name + ", adding " + stringFromRect(r));
        region.add(r, WindowPixels);
        added.push_back(r);
        wanted.push_back(clampedToWholePixels(r));
        std::string fault = brokenPromise(region, added);
        EXPECT_EQ(fault, "") << name << ", after adding " << stringFromRect(r);
        if (!fault.empty())
            break;
        if (const double covered = unionArea(wanted); covered > 0) {
            const double share = region.area() / covered - 1;
            waste.worst = std::max(waste.worst, share);
            waste.mean += share;
            ++weighed;
        }
    }
    waste.mean = weighed ? waste.mean / weighed : 0;
    return waste;
}

} // namespace

TEST(InvalidRegion, CardsAndStripsThatOnceLoopedEnd)
{
    // Two rows of cards, then a card between them and a progress strip on either side of it:
    // the least-wasting join used to be cut back into the same two pieces for ever.
    std::vector<Rect> pass;
    for (int row : { 20, 800 })
        for (int i = 0; i < 7; ++i)
            pass.push_back({ 20.0 + 220 * i, double(row), 180, 140 });
    pass.push_back({ 420, 370, 180, 140 });
    pass.push_back({ 230, 480, 160, 20 });
    pass.push_back({ 630, 480, 160, 20 });
    HangGuard guard;
    addPass(guard, pass, "two rows, a card and two strips");
}

// While no more than MaxRects rectangles are asked for and none overlap, none is joined to
// another: the region's area is theirs, so a display pass draws nothing it was not asked to.
TEST(InvalidRegion, KeepsDisjointRectanglesUpToItsCapApart)
{
    struct Case {
        std::string what;
        std::vector<Rect> rects;
    };
    std::vector<Case> cases {
        { "two badges far apart", { { 190, 12, 24, 24 }, { 1510, 812, 24, 24 } } },
        { "a card and its strip, edge to edge", { { 20, 20, 180, 140 }, { 20, 160, 180, 20 } } },
        { "cards side by side, edge to edge", { { 20, 20, 180, 140 }, { 200, 20, 180, 140 }, { 380, 20, 180, 140 } } },
        { "fractional edges that round out apart", { { 10.2, 10.7, 30.1, 20.5 }, { 41, 10, 5.5, 5.5 }, { 10.9, 32.5, 9, 9 } } },
        { "a strip along an edge, partly outside", { { -20, 300, 60, 200 }, { 100, 300, 60, 200 } } },
    };
    Case grid { "a grid of cards, as many as the cap", {} };
    for (int i = 0; i < int(InvalidRegion::MaxRects); ++i)
        grid.rects.push_back({ 20.0 + 220 * (i % 7), 20.0 + 200 * (i / 7), 180, 140 });
    cases.push_back(grid);
    // Random whole-pixel rectangles, each kept only if it misses those before it.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        Case c { "random, seed " + std::to_string(seed), {} };
        const std::size_t count = std::size_t(pick(2, int(InvalidRegion::MaxRects)));
        for (int tries = 0; c.rects.size() < count && tries < 1000; ++tries) {
            const Rect r { double(pick(0, 1500)), double(pick(0, 900)), double(pick(1, 300)), double(pick(1, 200)) };
            if (std::none_of(c.rects.begin(), c.rects.end(), [&](const Rect& e) { return pixelArea(clampedToWholePixels(e).intersection(clampedToWholePixels(r))) > 0; }))
                c.rects.push_back(r);
        }
        cases.push_back(c);
    }
    HangGuard guard;
    for (const Case& c : cases) {
        InvalidRegion region;
        double sum = 0;
        for (const Rect& r : c.rects) {
            guard.starting(c.what + ", adding " + stringFromRect(r));
            region.add(r, WindowPixels);
            sum += pixelArea(clampedToWholePixels(r));
            EXPECT_EQ(region.area(), sum) << c.what << ", after adding " << stringFromRect(r);
            if (region.area() != sum)
                break;
        }
        EXPECT_EQ(brokenPromise(region, c.rects), "") << c.what;
    }
}

TEST(InvalidRegion, KeepsItsPromisesOverRandomDisplayPasses)
{
    // Passes as a card grid makes them: whole cards, progress strips and badges inside cards,
    // badges across a card's corner, free rectangles with fractional edges, and rectangles past
    // the window's edges.
    // The joins waste: past MaxRects rectangles the least wasteful pair still spans what lies
    // between them, and a joined box grows over all it meets. The waste is what the region's
    // area holds beyond the union of what was added, as a share of that union. Over these 400
    // passes it came to 3.53 at most after an add (where far-apart cards and badges force joins
    // across the grid) and to 1.13 at most on average over a pass's adds; one bounding box of
    // everything wastes 4.65 at the least after some add of every pass, and 2.53 at the least
    // on average.
    constexpr double kMostWaste = 4.5, kMostMeanWaste = 1.75;
    HangGuard guard;
    Waste worst;
    const double cellW = 220, cellH = 200, cardW = 180, cardH = 140;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        int count = 17 + pick(40);
        std::vector<Rect> pass;
        for (int k = 0; k < count; ++k) {
            double cx = 20 + cellW * pick(7), cy = 20 + cellH * pick(5);
            switch (pick(6)) {
            case 0:
            case 1: pass.push_back({ cx, cy, cardW, cardH }); break;
            case 2: pass.push_back({ cx + 10, cy + cardH - 30, cardW - 20, 20 }); break;
            case 3: pass.push_back({ cx + cardW - 12, cy - 8, 24, 24 }); break;
            case 4: pass.push_back({ uniform(-50, 1600), uniform(-50, 1000), uniform(0.5, 400), uniform(0.5, 300) }); break;
            default: {
                // Along an edge of the window, partly outside it.
                bool vertical = pick(2);
                double along = uniform(-100, 1600);
                pass.push_back(vertical ? Rect { pick(2) ? -20.0 : 1580.0, along, 60, uniform(5, 500) }
                                        : Rect { along, pick(2) ? -20.0 : 980.0, uniform(5, 500), 60 });
            }
            }
        }
        const Waste waste = addPass(guard, pass, "seed " + std::to_string(seed));
        if (HasFailure())
            return;
        EXPECT_LE(waste.worst, kMostWaste) << "seed " << seed << ": after an add, the region wasted " << waste.worst << " times what it covers";
        EXPECT_LE(waste.mean, kMostMeanWaste) << "seed " << seed << ": the region wasted " << waste.mean
                                              << " times what it covers on average over the pass";
        worst.worst = std::max(worst.worst, waste.worst);
        worst.mean = std::max(worst.mean, waste.mean);
    }
    std::printf("[ waste ] the most the region wasted: %.2f times what it covers after an add, %.2f on average over a pass\n", worst.worst, worst.mean);
}
