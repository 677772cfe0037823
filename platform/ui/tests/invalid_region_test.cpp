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

void addPass(HangGuard& guard, const std::vector<Rect>& pass, const std::string& name)
{
    InvalidRegion region;
    std::vector<Rect> added;
    for (const Rect& r : pass) {
        guard.starting(name + ", adding " + stringFromRect(r));
        region.add(r, WindowPixels);
        added.push_back(r);
        std::string fault = brokenPromise(region, added);
        ASSERT_EQ(fault, "") << name << ", after adding " << stringFromRect(r);
    }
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

TEST(InvalidRegion, KeepsItsPromisesOverRandomDisplayPasses)
{
    // Passes as a card grid makes them: whole cards, progress strips and badges inside cards,
    // badges across a card's corner, free rectangles with fractional edges, and rectangles past
    // the window's edges.
    HangGuard guard;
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
        addPass(guard, pass, "seed " + std::to_string(seed));
        if (HasFatalFailure())
            return;
    }
}
