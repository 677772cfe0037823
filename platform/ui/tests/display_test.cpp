#include "ui_fixture.h"

#include <platform/ui/animation.h>
#include <platform/ui/image.h>
#include <platform/ui/layer.h>
#include <platform/ui/scroll_view.h>
#include <platform/ui/text_field.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <functional>
#include <tuple>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Fills its bounds and counts what it was asked to draw.
class Swatch : public View {
public:
    Swatch(Rect frame, Color color) : View(frame), color(color) {}
    void drawRect(GraphicsContext& context, const Rect& dirtyRect) override
    {
        ++draws;
        lastDirty = dirtyRect;
        context.setFillColor(color);
        context.fillRect(bounds());
    }
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override { ++layerUpdates; }
    Color color;
    int draws = 0;
    int layerUpdates = 0;
    Rect lastDirty;
};

// A 200 × 150 window at scale 2 (the headless screen's): two swatches far apart, a layer with
// corners, border and shadow, a half-transparent one, a label and a scrolled column of rows.
struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<Swatch> near, far, rounded, faint;
    std::shared_ptr<ScrollView> scroll;
    std::vector<std::shared_ptr<Swatch>> rows;

    Scene()
    {
        window = Window::create({ 0, 0, 200, 150 });
        auto content = window->contentView();
        near = std::make_shared<Swatch>(Rect { 10, 10, 40, 30 }, Color::fromHex(0xC03030));
        far = std::make_shared<Swatch>(Rect { 150, 110, 40, 30 }, Color::fromHex(0x3030C0));
        near->setWantsLayer(true);
        far->setWantsLayer(true);
        rounded = std::make_shared<Swatch>(Rect { 60, 60, 50, 40 }, Color::fromHex(0x30A030));
        rounded->setWantsLayer(true);
        rounded->layer()->setBackgroundColor(Color::fromHex(0xFFD040));
        rounded->layer()->setCornerRadius(8);
        rounded->layer()->setBorderWidth(2);
        rounded->layer()->setShadowOpacity(0.5);
        faint = std::make_shared<Swatch>(Rect { 40, 20, 30, 30 }, Color::fromHex(0x202020));
        faint->setAlphaValue(0.5);
        auto label = TextField::labelWithString("Redrawn");
        label->setFrame({ 10, 115, 120, 20 });
        scroll = ScrollView::create({ 120, 10, 70, 90 });
        auto document = View::create({ 0, 0, 70, 300 });
        for (int i = 0; i < 10; ++i) {
            rows.push_back(std::make_shared<Swatch>(Rect { 0, i * 30.0, 70, 30 }, Color::fromHex(i % 2 ? 0xE0E0F0 : 0x9090B0)));
            document->addSubview(rows.back());
        }
        scroll->setDocumentView(document);
        for (auto& v : std::vector<std::shared_ptr<View>> { near, far, rounded, faint, label, scroll })
            content->addSubview(v);
        window->makeKeyAndOrderFront();
        window->display();
        near->draws = far->draws = 0;
    }

    std::vector<Swatch*> swatches() const
    {
        std::vector<Swatch*> all { near.get(), far.get(), rounded.get(), faint.get() };
        for (auto& row : rows)
            all.push_back(row.get());
        return all;
    }

    // The kept image, which the last pass presented, is what a whole redraw gives. The whole
    // redraw's drawing is not counted.
    void expectShowsWholeRedraw(const std::string& name) const
    {
        auto shown = uit::presented(*window).image;
        ASSERT_TRUE(shown) << name;
        std::vector<std::pair<int, int>> counts;
        for (auto* s : swatches())
            counts.push_back({ s->draws, s->layerUpdates });
        auto whole = window->renderToImage();
        for (std::size_t i = 0; i < counts.size(); ++i)
            std::tie(swatches()[i]->draws, swatches()[i]->layerUpdates) = counts[i];
        auto difference = uit::compareImages(*shown, *whole, 0);
        EXPECT_TRUE(difference.sizesMatch) << name;
        EXPECT_EQ(difference.differingFraction, 0) << name;
    }
};

// A view's rectangle in the window's pixels (y down), as the pass sends it.
Rect pixelsOf(const Window& window, const View& view)
{
    Rect r = view.convertRectToView(view.bounds(), nullptr);
    double h = window.contentSize().height, s = window.backingScaleFactor();
    return Rect { r.minX() * s, (h - r.maxY()) * s, r.width() * s, r.height() * s }.integral();
}

Rect unionOf(const std::vector<Rect>& rects)
{
    Rect all;
    for (const Rect& r : rects)
        all = all.unionWith(r);
    return all;
}

double areaOf(const std::vector<Rect>& rects)
{
    double total = 0;
    for (const Rect& r : rects)
        total += r.width() * r.height();
    return total;
}

bool covers(const std::vector<Rect>& rects, const Rect& wanted)
{
    // The rectangles do not overlap, so the covered part of `wanted` adds up.
    double covered = 0;
    for (const Rect& r : rects)
        covered += r.intersection(wanted).width() * r.intersection(wanted).height();
    return covered >= wanted.width() * wanted.height() - 1e-6;
}

} // namespace

TEST_F(UITest, APassDrawsAndSendsOnlyTheViewThatChanged)
{
    Scene scene;
    const auto first = uit::presented(*scene.window);
    ASSERT_EQ(first.lastRects.size(), 1u);
    EXPECT_EQ(first.lastRects[0], (Rect { 0, 0, 400, 300 })) << "the first pass sends everything";
    scene.expectShowsWholeRedraw("first pass");

    scene.near->color = Color::fromHex(0x10C010);
    scene.near->setNeedsDisplay(true);
    scene.window->display();
    const auto after = uit::presented(*scene.window);
    EXPECT_EQ(after.count, first.count + 1);
    EXPECT_EQ(unionOf(after.lastRects), pixelsOf(*scene.window, *scene.near));
    EXPECT_EQ(scene.near->draws, 1);
    EXPECT_EQ(scene.near->layerUpdates, 2) << "a view drawn in a pass is asked to update its layer, as before";
    EXPECT_EQ(scene.far->draws, 0);
    EXPECT_EQ(scene.far->layerUpdates, 1) << "a view left out is not";
    EXPECT_EQ(scene.rows[0]->draws, 1) << "only the first pass drew the rows";
    scene.expectShowsWholeRedraw("one swatch drawn again");

    // Part of a view: only that part is drawn, and drawRect hears which.
    scene.near->setNeedsDisplayInRect({ 0, 0, 10, 10 });
    scene.window->display();
    EXPECT_EQ(uit::presented(*scene.window).lastRects, (std::vector<Rect> { { 20, 260, 20, 20 } }));
    EXPECT_EQ(scene.near->lastDirty, (Rect { 0, 0, 10, 10 }));
    scene.expectShowsWholeRedraw("part of a swatch");
}

TEST_F(UITest, APassWithNothingInvalidDrawsAndSendsNothing)
{
    Scene scene;
    const auto before = uit::presented(*scene.window).count;
    scene.window->display();
    scene.window->contentView()->setNeedsLayout(true);
    scene.window->display();
    scene.near->setNeedsDisplay(true);
    scene.near->setHidden(true);
    scene.near->setHidden(false);
    scene.near->removeFromSuperview();
    scene.window->display();
    // The removed swatch was the only change: its rectangle is sent once, without it.
    EXPECT_EQ(uit::presented(*scene.window).count, before + 1);
    scene.window->display();
    EXPECT_EQ(uit::presented(*scene.window).count, before + 1);
    EXPECT_EQ(scene.far->draws, 0);
    scene.expectShowsWholeRedraw("after a removal");
}

// Each change is drawn where the changed view showed and shows now, and nowhere near the far
// swatch; the kept image then equals a whole redraw, which catches a pixel left stale.
TEST_F(UITest, EachKindOfChangeRedrawsWhereItWasAndIsAndLeavesNothingStale)
{
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        // What the pass must draw at least, worked out before the change.
        std::function<std::vector<Rect>(Scene&)> mustCover;
    };
    auto of = [](auto member) {
        return [member](Scene& s) { return std::vector<Rect> { pixelsOf(*s.window, *(s.*member)) }; };
    };
    const std::vector<Case> cases = {
        { "a moved view", [](Scene& s) { s.near->setFrameOrigin({ 20, 60 }); },
            [](Scene& s) { return std::vector<Rect> { pixelsOf(*s.window, *s.near), Rect { 40, 120, 80, 60 } }; } },
        { "a hidden view", [](Scene& s) { s.near->setHidden(true); }, of(&Scene::near) },
        { "a view made faint", [](Scene& s) { s.near->setAlphaValue(0.3); }, of(&Scene::near) },
        { "a removed view", [](Scene& s) { s.near->removeFromSuperview(); }, of(&Scene::near) },
        { "an added view", [](Scene& s) { s.window->contentView()->addSubview(std::make_shared<Swatch>(Rect { 15, 70, 20, 20 }, Color::black())); },
            [](Scene&) { return std::vector<Rect> { { 30, 120, 40, 40 } }; } },
        { "a view put in front", [](Scene& s) { s.window->contentView()->addSubview(s.near); }, of(&Scene::near) },
        { "a layer's new contents", [](Scene& s) {
             s.rounded->layer()->setContents(Image::drawn({ 10, 10 }, false, [](GraphicsContext& c, const Rect& r) {
                 c.setFillColor(Color::fromHex(0x8040C0));
                 c.fillRect(r);
             }));
         }, of(&Scene::rounded) },
        { "a layer's look", [](Scene& s) { s.rounded->layer()->setBorderColor(Color::fromHex(0x00A0FF)); }, of(&Scene::rounded) },
        { "a shadow moved", [](Scene& s) { s.rounded->layer()->setShadowOffset({ 6, -6 }); }, of(&Scene::rounded) },
        { "a layer turned", [](Scene& s) { s.rounded->layer()->setTransform(LayerTransform::rotationZ(0.4)); }, of(&Scene::rounded) },
        { "a faint view's colour", [](Scene& s) {
             s.faint->color = Color::fromHex(0xFF00FF);
             s.faint->setNeedsDisplay(true);
         }, of(&Scene::faint) },
        { "a scrolled column", [](Scene& s) { s.scroll->contentView()->scrollToPoint({ 0, 45 }); },
            [](Scene& s) { return std::vector<Rect> { pixelsOf(*s.window, *s.scroll->contentView()) }; } },
        { "a scrolled row changing", [](Scene& s) {
             s.scroll->contentView()->scrollToPoint({ 0, 45 });
             s.window->display();
             s.rows[2]->color = Color::white();
             s.rows[2]->setNeedsDisplay(true);
         }, [](Scene&) { return std::vector<Rect> {}; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto wanted = c.mustCover(scene);
        c.change(scene);
        scene.window->display();
        const auto sent = uit::presented(*scene.window).lastRects;
        for (const Rect& r : wanted)
            EXPECT_TRUE(covers(sent, r)) << stringFromRect(r) << " in " << stringFromRect(unionOf(sent));
        EXPECT_LT(areaOf(sent), 400.0 * 300 / 2) << "far less than the window";
        EXPECT_EQ(scene.far->draws, 0);
        scene.expectShowsWholeRedraw(c.name);
    }
}

namespace {

// A view that sets one property of its layer each time it is asked to update it.
class LayerSetter final : public View {
public:
    LayerSetter(Rect frame, std::function<void(Layer&)> set)
        : View(frame)
        , m_set(std::move(set))
    {
    }
    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override { m_set(*layer()); }

private:
    std::function<void(Layer&)> m_set;
};

} // namespace

// Setting a layer's property to the value it has is no change: a view that sets its layer up
// on each pass lets the window rest after the pass that set the values.
TEST_F(UITest, ALayerSetToTheValuesItHasAsksForNoFurtherPass)
{
    auto mask = Layer::create();
    struct Case {
        const char* name;
        std::function<void(Layer&)> set;
    };
    const std::vector<Case> cases = {
        { "background colour", [](Layer& l) { l.setBackgroundColor(Color::white()); } },
        { "corner radius", [](Layer& l) { l.setCornerRadius(3); } },
        { "border width", [](Layer& l) { l.setBorderWidth(1); } },
        { "border colour", [](Layer& l) { l.setBorderColor(Color::fromHex(0x00A0FF)); } },
        { "shadow colour", [](Layer& l) { l.setShadowColor(Color::black()); } },
        { "shadow opacity", [](Layer& l) { l.setShadowOpacity(0.5); } },
        { "shadow offset",
            [](Layer& l) {
                l.setShadowOffset({ 0, 1 });
            } },
        { "shadow radius", [](Layer& l) { l.setShadowRadius(3); } },
        { "opacity", [](Layer& l) { l.setOpacity(0.8); } },
        { "masks to bounds", [](Layer& l) { l.setMasksToBounds(false); } },
        { "mask", [&mask](Layer& l) { l.setMask(mask); } },
        { "contents scale", [](Layer& l) { l.setContentsScale(2); } },
        { "contents gravity", [](Layer& l) { l.setContentsGravity("center"); } },
        { "z position", [](Layer& l) { l.setZPosition(1); } },
        { "geometry flipped", [](Layer& l) { l.setGeometryFlipped(true); } },
        { "transform", [](Layer& l) { l.setTransform(LayerTransform::rotationZ(0.1)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Window::create({ 0, 0, 100, 80 });
        auto view = std::make_shared<LayerSetter>(Rect { 10, 10, 40, 30 }, c.set);
        view->setWantsLayer(true);
        window->contentView()->addSubview(view);
        window->makeKeyAndOrderFront();
        // The first pass sets the value, which asks for one pass more.
        window->display();
        window->display();
        EXPECT_FALSE(window->viewsNeedDisplay());
        const auto shown = uit::presented(*window).count;
        for (int pass = 0; pass < 3; ++pass)
            window->displayIfNeeded();
        EXPECT_EQ(uit::presented(*window).count, shown);
    }
}

TEST_F(UITest, AResizedOrRescaledWindowIsDrawnWhole)
{
    Scene scene;
    scene.window->setContentSize({ 260, 150 });
    scene.window->display();
    EXPECT_EQ(uit::presented(*scene.window).lastRects, (std::vector<Rect> { { 0, 0, 520, 300 } }));
    EXPECT_EQ(scene.far->draws, 1);
    scene.expectShowsWholeRedraw("resized");

    scene.window->backendDidChangeScale();
    scene.window->display();
    EXPECT_EQ(uit::presented(*scene.window).lastRects, (std::vector<Rect> { { 0, 0, 520, 300 } }));
    EXPECT_EQ(scene.far->draws, 2);
}

// A layer animation changes what its view shows without a property being set: each pass
// while it runs draws the view where it was and where it is now.
TEST_F(UITest, ARunningLayerAnimationIsDrawnWhereItWasAndIsOnEachPass)
{
    Scene scene;
    auto slide = BasicAnimation::withKeyPath("position");
    slide->setFromValue(Point { 60, 60 });
    slide->setToValue(Point { 100, 20 });
    slide->setDuration(1.0);
    scene.rounded->layer()->addAnimation(slide, "slide");
    for (double t : { 0.0, 0.25, 0.5, 0.75, 1.0, 1.5 }) {
        SCOPED_TRACE(t);
        advanceSeconds(t == 0 ? 0 : 0.25);
        const Rect was = scene.rounded->shownRectInternal();
        scene.window->display();
        const auto sent = uit::presented(*scene.window).lastRects;
        EXPECT_TRUE(covers(sent, was));
        EXPECT_TRUE(covers(sent, scene.rounded->shownRectInternal()));
        EXPECT_EQ(scene.far->draws, 0);
        scene.expectShowsWholeRedraw("animating");
    }
    EXPECT_FALSE(scene.rounded->layer()->hasAnimations());
    const auto count = uit::presented(*scene.window).count;
    scene.window->display();
    EXPECT_EQ(uit::presented(*scene.window).count, count) << "an ended animation draws nothing more";
}

// Behind an editor the dashboard's window is hidden while its cards are remade: a hidden window
// keeps no list of what to draw, since it is drawn whole once shown, and a view asked for again
// after that is queued as usual.
TEST_F(UITest, AHiddenWindowQueuesNothingAndIsDrawnWholeOnceShown)
{
    Scene scene;
    scene.far->setNeedsDisplay(true);
    scene.window->orderOut();
    auto content = scene.window->contentView();
    for (int i = 0; i < 500; ++i) {
        auto card = std::make_shared<Swatch>(
            Rect { double(i % 20) * 10, double(i / 20) * 5, 10, 5 }, Color::fromHex(0x808080));
        content->addSubview(card);
        card->setNeedsDisplay(true);
        card->setNeedsDisplayInRect({ 0, 0, 2, 2 });
        card->removeFromSuperview();
    }
    scene.near->setNeedsDisplay(true);
    scene.far->setNeedsDisplayInRect({ 0, 0, 5, 5 });
    EXPECT_EQ(scene.window->queuedForDisplayInternal(), 0u);

    scene.near->color = Color::fromHex(0x10C010);
    const auto before = uit::presented(*scene.window).count;
    scene.window->makeKeyAndOrderFront();
    scene.window->displayIfNeeded();
    const auto shown = uit::presented(*scene.window);
    EXPECT_EQ(shown.count, before + 1);
    EXPECT_EQ(shown.lastRects, (std::vector<Rect> { { 0, 0, 400, 300 } })) << "shown again, the whole window is drawn";
    scene.expectShowsWholeRedraw("shown again");

    // Shown, the views that asked while hidden, or before it, are queued again when they ask.
    scene.near->color = Color::fromHex(0x1010C0);
    scene.far->color = Color::fromHex(0xC0C010);
    scene.near->setNeedsDisplay(true);
    scene.far->setNeedsDisplay(true);
    EXPECT_EQ(scene.window->queuedForDisplayInternal(), 2u);
    scene.window->display();
    EXPECT_EQ(unionOf(uit::presented(*scene.window).lastRects),
        pixelsOf(*scene.window, *scene.near).unionWith(pixelsOf(*scene.window, *scene.far)));
    scene.expectShowsWholeRedraw("a view changed after showing");
}
