/*
 * Checks how list item cards are drawn and how the render service delivers them. The drawing tests
 * render cards directly, probe chosen pixels for what a state must show or hide, and compare whole
 * images with reference pictures or with a second rendering. The service tests queue requests, let
 * finish() run the queue and then the main queue, and inspect what the recording delegate
 * received. Both groups build their items with cardItem() and use flat-coloured thumbnails, so
 * that a single pixel tells which thumbnail was drawn and whether it was darkened.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/ui/card_renderer_service.h>

#include <app/controls/editable_text_field.h>

#include <platform/base/assert.h>
#include <platform/ui/graphics_context.h>
#include <platform/ui/testing.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

using Pixel = ui::Image::Pixel;

// Accepts only nearly opaque pixels whose channels each lie within the tolerance. For 0x3060C0 the
// blue channel is 192, so 186 to 198 passes by default.
bool near(Pixel p, std::uint32_t rgb, int tolerance = 6)
{
    auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    return p.a > 250 && close(p.r, (rgb >> 16) & 0xff) && close(p.g, (rgb >> 8) & 0xff) && close(p.b, rgb & 0xff);
}

// Pixels in a card rectangle (points, scale 1) that `test` accepts.
int countPixels(const ui::Image& image, ui::Rect rect, const std::function<bool(Pixel)>& test)
{
    // The right and bottom edges are excluded, so a rectangle of 280 by 4 tests exactly 1120
    // pixels.
    int count = 0;
    for (int y = int(rect.minY()); y < int(rect.maxY()); ++y)
        for (int x = int(rect.minX()); x < int(rect.maxX()); ++x)
            count += test(image.pixelAt(x, y)) ? 1 : 0;
    return count;
}

// The placeholder grey 0xDBDFE5 (219, 223, 229) falls below these limits, but the card background
// 0xF8F8F8 passes them. The count is therefore only meaningful over the thumbnail area.
bool isWhitish(Pixel p) { return p.a > 200 && p.r > 230 && p.g > 230 && p.b > 230; }

// The default size is that of the card's thumbnail rectangle.
std::shared_ptr<ui::Image> solidImage(std::uint32_t rgb, ui::Size size = { 356, 202 })
{
    return ui::Image::drawn(size, true, [rgb](ui::GraphicsContext& context, const ui::Rect& rect) {
        context.setFillColor(ui::Color::fromHex(rgb));
        context.fillRect(rect);
    }, 1);
}

// Gives the item a fixed subtitle and a progress of 0.5, so that cards differ only by the spec,
// the sync flag and the thumbnail. A spec without a title yields an empty one.
std::shared_ptr<QVListItem> cardItem(const KevraSpec& spec, bool canBeSynced = true, std::shared_ptr<ui::Image> thumbnail = nullptr)
{
    auto item = QVListItem::create();
    item->setKevra(makeKevra(spec));
    item->setCanBeSynced(canBeSynced);
    item->setTitle(spec.title.value_or(""));
    item->setSubtitle("EDITED 2 DAYS AGO");
    item->setImage(thumbnail);
    item->setProgress(0.5);
    return item;
}

class CardRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::resetUI(); }
    void TearDown() override
    {
        // Blocks still posted to the main queue run before the reset, so they cannot spill into
        // the next test.
        testing::support::drainMain();
        ui::testing::resetUI();
    }
};

TEST_F(CardRendererTest, GeometryPlacesTheCardsPieces)
{
    struct Case {
        const char* name;
        ui::Rect actual, expected;
    };
    // The info and presenter frames start at 11 and are 356 wide, so they reach 367 and cannot be
    // in the coordinates of the 356 wide card image, unlike the rectangles above them.
    const Case cases[] = {
        { "thumbnail", QVKevraCardRenderer::thumbnailRect(), { 0, 0, 356, 202 } },
        { "overlay", QVKevraCardRenderer::overlayRect(), { 0, 83, 356, 32 } },
        { "title", QVKevraCardRenderer::titleRect(), { 26, 215, 310, 32 } },
        { "title bar", QVKevraCardRenderer::titlePlaceholderRect(), { 26, 215, 310, 15 } },
        { "subtitle", QVKevraCardRenderer::subtitleRect(), { 26, 246, 310, 25 } },
        { "subtitle bar", QVKevraCardRenderer::subtitlePlaceholderRect(), { 26, 246, 155, 12 } },
        { "progress bar", QVKevraCardRenderer::progressBarRect(), { 28, 119, 300, 8 } },
        { "info view", QVKevraCardRenderer::infoViewFrame(), { 11, 11, 356, 48 } },
        { "presenter view", QVKevraCardRenderer::presenterViewFrame(), { 11, 165, 356, 48 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    // The field sizes itself to its text, up to the title's width.
    auto field = QVKevraCardRenderer::titleField();
    EXPECT_EQ(field->frame().origin, (ui::Point { 35, 225 }));
    EXPECT_DOUBLE_EQ(field->frame().size.height, 32);
    EXPECT_EQ(field->identifier(), "kevraTitleField");
    EXPECT_TRUE(field->isEditable());
    EXPECT_DOUBLE_EQ(field->maxWidth(), 310);
    EXPECT_NE(field, QVKevraCardRenderer::titleField()) << "each caller gets a field of its own";
}

// Each state of a card, probed where its drawing must differ, then compared whole with its
// checked-in picture (KEVRA_UPDATE_REFERENCE_IMAGES=1 rewrites them).
TEST_F(CardRendererTest, StateMatrixDrawsWhatEachStateShows)
{
    const std::uint32_t thumbnailBlue = 0x3060C0;
    // The bands lie apart so that one piece's pixels are not counted for another: the overlay band
    // ends at 112, the bar row covers 121 to 124 inside the bar's 119 to 126, and the title band
    // ends at 244, before the subtitle starts at 246.
    const ui::Rect overlayBand { 0, 80, 356, 32 };
    const ui::Rect titleBand { 26, 214, 310, 30 };
    const ui::Rect subtitleBand { 26, 246, 310, 20 };
    const ui::Rect barRow { 40, 121, 280, 4 };
    // The name labels failures and also gives the reference picture its file name. The flags are
    // expectations about the drawn card, not settings of the item.
    struct Case {
        const char* name;
        std::shared_ptr<QVListItem> item;
        std::uint32_t background;
        bool placeholderThumbnail;
        bool darkened;
        bool bar;
        bool overlayText;
        bool offlineIcon;
        bool title;
    };
    auto blue = solidImage(thumbnailBlue);
    // Hover and rename rights are not part of the spec, so these two items are prepared outside
    // the table. They differ in the rename right, and only the one that has it is expected to
    // leave the title undrawn.
    auto hoveredRename = cardItem({ .localID = "k6" }, true, blue);
    hoveredRename->setIsHovered(true);
    hoveredRename->setHasRenameRights(FeatureStatus::available);
    auto hoveredWithoutRights = cardItem({ .localID = "k7" }, true, blue);
    hoveredWithoutRights->setIsHovered(true);
    hoveredWithoutRights->setHasRenameRights(FeatureStatus::disabled);
    // Some rows are pairs that isolate one input. k5 and k8 have the same state, but without sync
    // the bar gives way to the offline icon; k9 and k10 show that a card that is not downloaded is
    // darkened only when it cannot be synced.
    const Case cases[] = {
        { "empty", QVListItem::create(), 0xF8F8F8, true, false, false, false, false, false },
        { "stored", cardItem({ .localID = "k1" }, true, blue), 0xFFFFFF, false, false, false, false, false, true },
        { "save to file", cardItem({ .localID = "k2", .exportState = 2 }, true, blue), 0xF8F8F8, false, true, true, true, false, true },
        { "portable", cardItem({ .localID = "k3", .exportState = 3 }, true, blue), 0xF8F8F8, false, true, true, true, false, true },
        { "export 4", cardItem({ .localID = "k4", .exportState = 4 }, true, blue), 0xF8F8F8, false, true, true, true, false, true },
        { "first download", cardItem({ .localID = "k5", .localState = 0, .syncState = 2 }, true, blue), 0xFFFFFF, false, true, true, true,
            false, true },
        { "offline while downloading", cardItem({ .localID = "k8", .localState = 0, .syncState = 2 }, false, blue), 0xFFFFFF, false, true,
            false, true, true, true },
        { "offline", cardItem({ .localID = "k9", .localState = 0 }, false, blue), 0xF8F8F8, false, true, false, true, true, true },
        { "not downloaded", cardItem({ .localID = "k10", .localState = 0 }, true, blue), 0xF8F8F8, false, false, false, false, false, true },
        { "hovered with rename", hoveredRename, 0xFFFFFF, false, false, false, false, false, false },
        { "hovered without rename", hoveredWithoutRights, 0xFFFFFF, false, false, false, false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scale 1 makes points and pixels the same, so the rectangles above can be used as pixel
        // coordinates.
        auto image = QVKevraCardRenderer::renderCardForListItem(*c.item, 1);
        ASSERT_EQ(image->size(), (ui::Size { 356, 277 }));
        // This point is below the thumbnail, which ends at 202, and left of the texts, which start
        // at 26, so nothing but the background is drawn there.
        EXPECT_TRUE(near(image->pixelAt(5, 270), c.background));
        // Sampled above the overlay and left of the bar, this pixel shows the bare thumbnail and
        // serves as the reference colour for finding the bar.
        Pixel thumbnail = image->pixelAt(5, 20);
        if (c.placeholderThumbnail)
            EXPECT_TRUE(near(thumbnail, 0xDBDFE5));
        else if (c.darkened)
            EXPECT_TRUE(thumbnail.b < 0xC0 - 20 && !near(thumbnail, thumbnailBlue)) << int(thumbnail.b);
        else
            EXPECT_TRUE(near(thumbnail, thumbnailBlue));
        // The thumbnail's top corners are rounded, the card's bottom ones less so.
        EXPECT_LT(image->pixelAt(0, 0).a, 128);

        // Comparing with the sampled thumbnail instead of a fixed colour lets the same test work
        // on plain and darkened cards. More than 100 of the row's 1120 pixels must stand out for a
        // bar to count as drawn.
        const int barPixels = countPixels(*image, barRow, [&](Pixel p) { return std::abs(int(p.b) - int(thumbnail.b)) > 24; });
        EXPECT_EQ(barPixels > 100, c.bar) << barPixels;
        const int overlayWhite = countPixels(*image, overlayBand, isWhitish);
        EXPECT_EQ(overlayWhite > 20, c.overlayText) << overlayWhite;
        // Below the bar's row: the icon's lower half.
        const int iconWhite = countPixels(*image, { 164, 128, 28, 10 }, isWhitish);
        // The probed area spans 164 to 192, centred on 178, the middle of the card.
        EXPECT_EQ(iconWhite > 15, c.offlineIcon) << iconWhite;

        const bool hasKevra = bool(c.item->kevra().value());
        // The wider tolerance of 12 keeps slight deviations from the background from counting as
        // ink.
        const int titleInk = countPixels(*image, titleBand, [&](Pixel p) { return !near(p, c.background, 12); });
        if (hasKevra) {
            EXPECT_EQ(titleInk > 30, c.title) << titleInk;
            EXPECT_GT(countPixels(*image, subtitleBand, [&](Pixel p) { return !near(p, c.background, 12); }), 30)
                << "the subtitle is always drawn";
        } else {
            EXPECT_TRUE(near(image->pixelAt(100, 220), 0xDBDFE5)) << "title bar";
            EXPECT_TRUE(near(image->pixelAt(100, 250), 0xDBDFE5)) << "subtitle bar";
            // The bar runs from 26 to 26 + 155 = 181, so a point at 250 must already show the
            // background.
            EXPECT_TRUE(near(image->pixelAt(250, 250), c.background)) << "the subtitle bar is half the title's";
        }

        std::string name = c.name;
        for (auto& ch : name)
            if (ch == ' ')
                ch = '_';
        const std::filesystem::path reference = std::filesystem::path(KEVRA_TEST_DATA_DIR) / "cards" / (name + ".png");
        // Any value of the variable turns rewriting on, even 0, since only its presence is tested.
        // The picture is written before it is read back, so such a run compares the card with the
        // file it has just made.
        if (std::getenv("KEVRA_UPDATE_REFERENCE_IMAGES")) {
            std::filesystem::create_directories(reference.parent_path());
            ASSERT_TRUE(image->writePNG(reference));
        }
        auto expected = ui::Image::fromFile(reference);
        // The result is dereferenced twice below, so a picture that failed to load has to end the
        // test here.
        ASSERT_TRUE(expected) << "missing " << reference;
        auto difference = uit::compareImages(*image, **expected);
        EXPECT_TRUE(difference.sizesMatch);
        // One percent of the card's 356 by 277 pixels is about 986, which leaves room for small
        // differences in text rendering.
        EXPECT_LT(difference.differingFraction, 0.01) << "max channel delta " << difference.maxChannelDelta;
    }
}

// A downloading card is drawn again for every progress value: its thumbnail is blurred once.
TEST_F(CardRendererTest, AThumbnailIsBlurredOncePerThumbnailAcrossProgressValues)
{
    // The thumbnail as the cards keep it: the file's 712 by 404 points at the drawn pixels.
    auto thumbnail = ui::Image::drawn({ 712, 404 }, true, [](ui::GraphicsContext& context, const ui::Rect& rect) {
        context.setFillColor(ui::Color::fromHex(0x3060C0));
        context.fillRect(rect);
    }, 0.5);
    auto item = cardItem({ .localID = "k5", .localState = 0, .syncState = 2 }, true, thumbnail);
    ASSERT_TRUE(item->isDownloadingFirstTime().value());
    // The counter is shared by the whole renderer and other tests may have raised it, so only its
    // growth from here is checked.
    const auto before = QVKevraCardRenderer::blurredThumbnailsMade();
    std::shared_ptr<ui::Image> first;
    for (double progress : { 0.1, 0.4, 0.8 }) {
        item->setProgress(progress);
        // Each round draws a fresh copy of the item, so the blurred thumbnail has to be found
        // again through the thumbnail and not through the item object.
        auto card = QVKevraCardRenderer::renderCardForListItem(*item->copy(), 1);
        if (!first)
            first = card;
        // The thumbnail band reads the same, darkened, whatever the progress.
        EXPECT_EQ(card->pixelAt(60, 40), first->pixelAt(60, 40)) << progress;
        // The thumbnail's own blue is 0xC0, so this asks for less than half of it.
        EXPECT_LT(card->pixelAt(60, 40).b, 0x60) << "darkened";
    }
    EXPECT_EQ(QVKevraCardRenderer::blurredThumbnailsMade() - before, 1u);

    // Another thumbnail is blurred for itself.
    item->setImage(solidImage(0xC03030));
    auto card = QVKevraCardRenderer::renderCardForListItem(*item->copy(), 1);
    // The count includes the first thumbnail's blur: one more for the new image makes two.
    EXPECT_EQ(QVKevraCardRenderer::blurredThumbnailsMade() - before, 2u);
    EXPECT_GT(card->pixelAt(60, 40).r, card->pixelAt(60, 40).b) << "the new thumbnail's colour";
}

TEST_F(CardRendererTest, DefaultCardIsTheEmptyItemsCard)
{
    auto expected = QVKevraCardRenderer::renderCardForListItem(*QVListItem::create());
    auto image = QVKevraCardRenderer::defaultCardImage();
    // This compares pointers: a second call must return the same image object, not an equal one.
    EXPECT_EQ(image, QVKevraCardRenderer::defaultCardImage()) << "drawn once";
    // Tolerance 0 demands identical pixels, which is possible because both images come from the
    // same drawing code in the same run.
    auto difference = uit::compareImages(*image, *expected, 0);
    EXPECT_TRUE(difference.sizesMatch);
    EXPECT_EQ(difference.differingFraction, 0);
}

// ---- render service ----

class RecordingDelegate final : public QVQDKevraCardRendererDelegate {
public:
    void didRenderCardImage(const std::shared_ptr<ui::Image>& image, const std::string& localID) override
    {
        // The list below is filled without a lock, which holds only as long as deliveries arrive
        // on the main queue.
        EXPECT_TRUE(platform::dispatch::mainQueue()->isCurrent());
        deliveries.emplace_back(localID, image);
    }
    std::vector<std::pair<std::string, std::shared_ptr<ui::Image>>> deliveries;
};

class CardRendererServiceTest : public CardRendererTest {
protected:
    // Runs what was asked and every delivery it posts.
    void finish()
    {
        // The order matters: waiting on a suspended queue with pending requests would not end, and
        // draining the main queue before the renders are done would miss the deliveries they post.
        service.queue()->setSuspended(false);
        service.queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
    }
    QVQDKevraCardRendererService service;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(CardRendererServiceTest, OnlyTheLatestRequestPerKevraDelivers)
{
    // While the queue is suspended no render can start, so the second request for k1 is certain to
    // find the first one still pending.
    service.queue()->setSuspended(true);
    auto item = cardItem({ .localID = "k1" }, true, solidImage(0xC03030));
    service.renderCardWithListItem(item, delegate);
    // The request took a copy: changing the item now only shows in the next request.
    item->setImage(solidImage(0x30C030));
    service.renderCardWithListItem(item, delegate);
    service.renderCardWithListItem(cardItem({ .localID = "k2" }, true, solidImage(0x3030C0)), delegate);
    finish();

    std::map<std::string, std::vector<std::shared_ptr<ui::Image>>> byKevra;
    for (const auto& [localID, image] : delegate->deliveries)
        byKevra[localID].push_back(image);
    // The images are grouped by kevra because k1 and k2 may be delivered in either order. The
    // check stops the test before front() is called on an empty list.
    ASSERT_EQ(byKevra["k1"].size(), 1u);
    ASSERT_EQ(byKevra["k2"].size(), 1u) << "another kevra's request is not cancelled";
    const auto& latest = *byKevra["k1"].front();
    EXPECT_DOUBLE_EQ(latest.scale(), ui::Image::defaultScale());
    // The service draws at the default scale, so the point (5, 20) has to be converted: at scale 2
    // it is the pixel (10, 40).
    Pixel p = latest.pixelAt(int(5 * latest.scale()), int(20 * latest.scale()));
    // Green is the colour set between the two requests; red would mean that the outdated one was
    // delivered.
    EXPECT_TRUE(near(p, 0x30C030)) << int(p.r) << "," << int(p.g) << "," << int(p.b);
}

TEST_F(CardRendererServiceTest, NothingReachesADelegateThatIsGone)
{
    service.queue()->setSuspended(true);
    service.renderCardWithListItem(cardItem({ .localID = "k1" }), delegate);
    auto gone = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> watch = gone;
    service.renderCardWithListItem(cardItem({ .localID = "k2" }), gone);
    // This drops the test's only strong reference before the queue resumes, so the weak pointer
    // can stay alive only if something in the service holds the delegate.
    gone.reset();
    finish();
    EXPECT_TRUE(watch.expired()) << "the service does not keep its delegates";
    // The request for k1 shows that the queue did run, so the absence of k2 is due to its delegate
    // being gone.
    ASSERT_EQ(delegate->deliveries.size(), 1u);
    EXPECT_EQ(delegate->deliveries[0].first, "k1");
}

TEST_F(CardRendererServiceTest, ConcurrentRendersMatchDrawingOnTheMainThread)
{
    std::vector<std::shared_ptr<QVListItem>> items;
    for (int i = 0; i < 12; ++i) {
        // Every third card, i = 0, 3, 6 and 9, gets export state 2, so that darkened cards with a
        // bar are rendered among plain ones. The colour factor grows to 12, and 0x102030 times 12
        // is 0xC18240, which still fits in 24 bits, so each card has its own colour.
        auto item = cardItem({ .localID = "k" + std::to_string(i), .title = "Kevra " + std::to_string(i), .exportState = unsigned(i % 3 == 0 ? 2 : 0) },
            true, solidImage(0x102030u * unsigned(i + 1)));
        items.push_back(item);
        service.renderCardWithListItem(item, delegate);
    }
    finish();
    ASSERT_EQ(delegate->deliveries.size(), items.size());
    for (const auto& [localID, image] : delegate->deliveries) {
        SCOPED_TRACE(localID);
        // Deliveries may come in any order, so the index is read back from the identifier: "k7"
        // gives 7.
        const auto& item = items[std::stoul(localID.substr(1))];
        // Drawing again at the delivered image's own scale makes an exact comparison possible;
        // state shared between concurrent renders would show up as differing pixels.
        auto expected = QVKevraCardRenderer::renderCardForListItem(*item, image->scale());
        auto difference = uit::compareImages(*image, *expected, 0);
        EXPECT_TRUE(difference.sizesMatch);
        EXPECT_EQ(difference.differingFraction, 0);
    }
}

TEST_F(CardRendererServiceTest, ARequestNeedsAnItem)
{
    try {
        service.renderCardWithListItem(nullptr, delegate);
        // Reached only if the call returns normally. The failure is expected to be thrown to the
        // caller at once, so the queue is not run here.
        FAIL() << "no precondition failure";
    } catch (const platform::base::AssertionFailure& failure) {
        EXPECT_NE(failure.loggedMessage().find("aListItem"), std::string::npos);
    }
}

} // namespace
