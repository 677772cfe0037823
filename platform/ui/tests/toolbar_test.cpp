/*
 * Puts a toolbar with three items into a window and checks where the strip lies, what gets drawn
 * and where clicks go. The toolbar gets the identifiers and the items from its delegate, which
 * keeps its view and a click counter for the tests to read. The content is red, the view item blue
 * and the image item green, so one pixel tells which of them is on top. Points are worked out from
 * the window size, the strip height and a margin of 8.
 */
#include "ui_fixture.h"

#include <platform/ui/box.h>
#include <platform/ui/button.h>
#include <platform/ui/image.h>
#include <platform/ui/toolbar.h>
#include <platform/ui/view.h>
#include <platform/ui/window.h>

#include <map>

using namespace platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Without a border the fill reaches the edges, so any pixel of the box carries the plain colour.
std::shared_ptr<Box> filledBox(Rect frame, const Color& color)
{
    auto box = Box::create(frame);
    box->setBoxType(BoxType::Custom);
    box->setBorderWidth(0);
    box->setFillColor(color);
    return box;
}

// A fixed item, a flexible space and an image item; the views are kept so tests can find them.
class StripItems final : public ToolbarDelegate {
public:
    std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar&) override
    {
        // The order fixes the indexes the tests use: the image item is items()[2]. The flexible
        // space before it takes up the spare width and pushes it to the right edge.
        return { "swatch", ToolbarItemIdentifier::FlexibleSpace, "share" };
    }
    std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(Toolbar&, const std::string& identifier, bool) override
    {
        auto item = ToolbarItem::create(identifier);
        if (identifier == "swatch") {
            // Hands out the one view kept by the delegate, so a test can ask that view which
            // window it is in.
            item->setView(swatch);
        } else {
            item->setImage(Image::drawn({ 32, 32 }, false, [](GraphicsContext& context, const Rect& rect) {
                context.setFillColor(Color::sRGB(0, 0.8, 0, 1));
                context.fillRect(rect);
            }));
            // Captures this, so the delegate has to live as long as its items can be clicked; the
            // fixture holds it.
            item->setOnAction([this](ToolbarItem&) { ++shares; });
        }
        return item;
    }
    std::shared_ptr<Box> swatch = filledBox({ 0, 0, 60, 24 }, Color::sRGB(0, 0, 1, 1));
    int shares = 0;
};

class ToolbarInWindow : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        window = Window::create({ 100, 100, 400, 200 });
        content = filledBox({ 0, 0, 400, 200 }, Color::sRGB(1, 0, 0, 1));
        window->setContentView(content);
        toolbar = Toolbar::create("main");
        toolbar->setDelegate(items);
        window->setToolbar(toolbar);
        window->makeKeyAndOrderFront();
    }

    // The pixel at a point in window coordinates (y up), read from the window's image.
    Image::Pixel pixelAt(const Image& image, Point p) const
    {
        // Pixels per point, so the lookup works at any rendering scale. Image rows count from the
        // top while y counts from the bottom: at scale 2 and height 200, the point (38, 50) is
        // pixel (76, 300).
        double scale = image.pixelWidth() / window->contentSize().width;
        return image.pixelAt(static_cast<int>(p.x * scale), static_cast<int>((window->contentSize().height - p.y) * scale));
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Box> content;
    std::shared_ptr<Toolbar> toolbar;
    std::shared_ptr<StripItems> items = std::make_shared<StripItems>();
};

TEST_F(ToolbarInWindow, ContentShrinksByTheStripWhileItIsShown)
{
    auto strip = toolbar->stripView();
    EXPECT_EQ(content->frame(), (Rect { 0, 0, 400, 200 - Toolbar::Height }));
    EXPECT_EQ(strip->frame(), (Rect { 0, 200 - Toolbar::Height, 400, Toolbar::Height }));
    EXPECT_EQ(strip->window(), window);
    EXPECT_EQ(items->swatch->window(), window);
    EXPECT_EQ(window->contentLayoutRect().height(), 200 - Toolbar::Height);

    // Hidden here through the window and shown again through the toolbar; the content has to
    // follow either way.
    window->toggleToolbarShown();
    EXPECT_EQ(content->frame(), (Rect { 0, 0, 400, 200 }));
    toolbar->setVisible(true);
    EXPECT_EQ(content->frame().height(), 200 - Toolbar::Height);

    // The strip follows the window's width and top; the image item keeps to the right edge.
    window->setContentSize({ 600, 300 });
    EXPECT_EQ(content->frame(), (Rect { 0, 0, 600, 300 - Toolbar::Height }));
    EXPECT_EQ(strip->frame(), (Rect { 0, 300 - Toolbar::Height, 600, Toolbar::Height }));
    EXPECT_EQ(toolbar->items()[2]->displayView()->frame().maxX(), 600 - 8);

    // A full-size content view stays under the strip.
    window->setStyleMask(window->styleMask() | WindowStyleMask::FullSizeContentView);
    EXPECT_EQ(content->frame(), (Rect { {}, window->contentSize() }));
    EXPECT_EQ(strip->frame().maxY(), window->contentSize().height);

    window->setToolbar(nullptr);
    EXPECT_EQ(content->frame(), (Rect { {}, window->contentSize() }));
    EXPECT_EQ(strip->window(), nullptr);
    EXPECT_EQ(items->swatch->window(), nullptr);
}

TEST_F(ToolbarInWindow, ItemsAreDrawnInTheWindowImage)
{
    // Items from the left edge, eight points apart: the swatch at 8…68, centred in the strip.
    auto image = window->renderToImage();
    double stripMid = 200 - Toolbar::Height / 2;
    auto swatch = pixelAt(*image, { 38, stripMid });
    EXPECT_EQ(swatch.b, 255);
    EXPECT_EQ(swatch.r, 0);
    // The image is 32 wide and ends 8 from the right edge, so its middle is at 400 - 8 - 16 = 376.
    auto share = pixelAt(*image, { 400 - 8 - 16, stripMid });
    // Green was drawn at 0.8, about 204 of 255, and the limit of 190 leaves some room below that.
    EXPECT_GT(share.g, 190);
    EXPECT_EQ(share.r, 0);
    auto between = pixelAt(*image, { 200, stripMid });
    EXPECT_LT(between.r, 250) << "the content does not reach under the strip";
    EXPECT_EQ(pixelAt(*image, { 200, 50 }).r, 255);

    window->toggleToolbarShown();
    image = window->renderToImage();
    EXPECT_EQ(pixelAt(*image, { 38, stripMid }).r, 255) << "a hidden toolbar leaves the content its whole rectangle";

    toolbar->setVisible(true);
    window->setStyleMask(window->styleMask() | WindowStyleMask::FullSizeContentView);
    image = window->renderToImage();
    EXPECT_EQ(pixelAt(*image, { 200, stripMid }).r, 255) << "full-size content shows between the items";
    EXPECT_EQ(pixelAt(*image, { 38, stripMid }).b, 255) << "and the items are drawn over it";
}

TEST_F(ToolbarInWindow, ClicksReachTheItems)
{
    Point shareCentre { 400 - 8 - 16, 200 - Toolbar::Height / 2 };
    // The strip is not part of the content view, so the content view's own hit test finds nothing
    // there; the click has to go through the window.
    EXPECT_EQ(window->contentView()->hitTest(shareCentre), nullptr);
    uit::clickAtWindowPoint(window, shareCentre);
    EXPECT_EQ(items->shares, 1);

    // A view item gets its own clicks: a button's action fires.
    int pressed = 0;
    auto button = Button::create({ 0, 0, 50, 24 });
    button->setOnAction([&](const std::shared_ptr<Control>&) { ++pressed; });
    class One final : public ToolbarDelegate {
    public:
        explicit One(std::shared_ptr<Button> b) : button(std::move(b)) {}
        std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar&) override { return { "press" }; }
        std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifierWillBeInsertedIntoToolbar(Toolbar&, const std::string& id, bool) override
        {
            auto made = ToolbarItem::create(id);
            made->setView(button);
            return made;
        }
        std::shared_ptr<Button> button;
    };
    auto one = std::make_shared<One>(button);
    // Changing the delegate makes the toolbar load its items anew, so the button is in the window
    // before the click. It takes the first place, 8 to 58, with its middle at 33.
    toolbar->setDelegate(one);
    ASSERT_EQ(button->window(), window);
    uit::clickAtWindowPoint(window, { 8 + 25, 200 - Toolbar::Height / 2 });
    EXPECT_EQ(pressed, 1);

    // Hidden, the strip takes no clicks: the point belongs to the content again.
    window->toggleToolbarShown();
    uit::clickAtWindowPoint(window, { 8 + 25, 200 - Toolbar::Height / 2 });
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(window->contentView()->hitTest({ 8 + 25, 200 - Toolbar::Height / 2 }), content);
}

TEST_F(ToolbarInWindow, DisabledImageItemIgnoresClicks)
{
    toolbar->items()[2]->setEnabled(false);
    uit::clickAtWindowPoint(window, { 400 - 8 - 16, 200 - Toolbar::Height / 2 });
    EXPECT_EQ(items->shares, 0);
}

} // namespace
