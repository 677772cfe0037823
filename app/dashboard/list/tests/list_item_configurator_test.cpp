/*
 * Checks how list items get their title, subtitle, thumbnail and presenter avatar. An update
 * queues the thumbnail work on the configurator's own queue, where cached bytes or a stored
 * preview are read and decoded; the image then reaches the item on the main queue, and when
 * neither source serves, the thumbnail manager is asked for a download. The tests therefore
 * suspend or drain that queue, pump the main queue, and read the cache's decode and memo counts
 * and the manager's recorded requests. Configurators made in one test share the fixture's cache
 * and manager, so counts carry over unless a test clears or swaps them.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/list_item_configurator.h>
#include <app/dashboard/list/ui/card_geometry.h>

#include <app/library/preview_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/user_defaults.h>
#include <platform/ui/graphics_context.h>

#include <testing/support/main_queue_pump.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <fstream>

namespace {

// A complete PNG for tests that need bytes which decode and do not look at the picture.
platform::foundation::Data pngBytes()
{
    auto png = platform::ui::Image::create({ 2, 2 }, 1)->pngData();
    return platform::foundation::Data(png.begin(), png.end());
}

// A localizer whose interface language is `language`, with the thumbnail cache, the thumbnail
// manager and the storage folders of FactoryRig.
class ListItemConfiguratorTest : public ::testing::Test {
protected:
    // The rig's members are read at the time of the call, so a test that wants another cache has
    // to swap it before. Calling this again in one test writes the same bundle and defaults files
    // anew and gives a configurator with nothing kept from the earlier one.
    std::shared_ptr<QVListItemConfigurator> configuratorIn(const std::string& language)
    {
        auto bundle = m_dir / "bundle";
        // The tables are empty, so the texts stay English in both languages; only rules that
        // depend on the language, such as upper-casing, tell the two apart.
        for (const char* localisation : { "en", "tr" }) {
            std::filesystem::create_directories(bundle / (std::string(localisation) + ".lproj"));
            std::ofstream(bundle / (std::string(localisation) + ".lproj") / "Localizable.json") << "{}";
        }
        // The user's own choice of language, which also makes the localizer's locale.
        auto defaults = platform::foundation::UserDefaults::create(m_dir / "defaults.json");
        defaults->setBoolForKey(true, "QVIsOverridingLanguage");
        defaults->setObjectForKey(platform::foundation::PropertyArray { language }, "AppleLanguages");
        auto localizer = std::make_shared<QVLocalizer>(defaults, platform::foundation::Bundle::create(bundle), std::vector<std::string> {});
        return QVListItemConfigurator::create(std::make_shared<QVRelativeTimeFormatter>(localizer, "UTC"), localizer, rig.thumbnailCache,
            rig.thumbnailManager, rig.storageUtils);
    }
    // A title of nullopt makes a kevra without a title, which is not the same as an empty one. The
    // address doubles as the key in the thumbnail cache.
    KevraPtr kevraWithThumbnail(std::optional<std::string> title = std::string("Plan"))
    {
        return makeKevra({ .title = std::move(title), .thumbnailURL = "https://127.0.0.1/t/k1.png" });
    }
    void storePreview(const platform::foundation::Data& bytes)
    {
        // The folders have to exist before the preview is written. A failed ASSERT leaves only
        // this helper; the calling test goes on.
        ASSERT_TRUE(rig.storageUtils->createDirectoryStructureForStorageID("s-k1"));
        rig.storageUtils->previewStorageUtilsWithStorageID("s-k1")->setPreviewContentsForType(bytes, 3);
    }
    // Until the decode queue is idle and its results reached the main queue.
    void settle(QVListItemConfigurator& configurator)
    {
        // The order matters: work on the queue posts its result to the main queue, so pumping
        // first would miss it. One call covers one such round; work that a result starts in turn
        // needs another call, which is why the fetch tests below settle in a loop.
        configurator.queue()->waitUntilAllOperationsAreFinished();
        testing::support::drainMain();
    }

    testing::support::TempDir m_dir;
    FactoryRig rig;
};

TEST_F(ListItemConfiguratorTest, TitleAndSubtitleOfACard)
{
    auto configurator = configuratorIn("en");
    struct Case {
        std::optional<std::string> title;
        std::string shown;
    };
    // An empty title is shown as "Untitled", while a missing one leaves the text empty.
    for (const auto& c : { Case { std::string("Plan"), "Plan" }, Case { std::string(""), "Untitled" }, Case { std::nullopt, "" } }) {
        auto item = configurator->createItem();
        configurator->updateItemWithKevra(item, kevraWithThumbnail(c.title));
        EXPECT_EQ(item->title().value(), c.shown) << c.title.value_or("(none)");
        // rfind with position 0 matches at the start only. The rest of the subtitle depends on the
        // current time and is not compared.
        EXPECT_EQ(item->subtitle().value().rfind("MODIFIED", 0), 0u) << item->subtitle().value();
    }
    EXPECT_EQ(configurator->createPlaceholderItem()->kind(), QVListItemKindSearchPlaceholder);
}

TEST_F(ListItemConfiguratorTest, TheSubtitleIsUpperCasedInTheInterfaceLanguage)
{
    auto configurator = configuratorIn("tr");
    auto item = configurator->createItem();
    configurator->updateItemWithKevra(item, kevraWithThumbnail());
    // Turkish turns i into the dotted İ, so "Modified" becomes "MODİFİED", where English rules
    // would give "MODIFIED".
    EXPECT_EQ(item->subtitle().value().rfind("MODİFİED", 0), 0u) << item->subtitle().value();
}

TEST_F(ListItemConfiguratorTest, ACachedThumbnailArrivesOnTheNextMainTurn)
{
    auto configurator = configuratorIn("en");
    auto image = platform::ui::Image::create({ 2, 2 }, 1);
    rig.thumbnailCache->setObjectForKeyedSubscript(image, "https://127.0.0.1/t/k1.png");
    auto first = configurator->createItem();
    configurator->updateItemWithKevra(first, kevraWithThumbnail());
    settle(*configurator);
    EXPECT_TRUE(first->image().value()) << "read and decoded on the queue";
    // Kept decoded: the next card has it on the next main turn, never during the update.
    auto item = configurator->createItem();
    configurator->updateItemWithKevra(item, kevraWithThumbnail());
    EXPECT_FALSE(item->image().value());
    testing::support::drainMain();
    // The very image of the first card, so it was neither decoded nor downloaded again.
    EXPECT_EQ(item->image().value(), first->image().value());
    EXPECT_TRUE(rig.thumbnailManager->requests.empty());
}

TEST_F(ListItemConfiguratorTest, AStoredPreviewIsUsedOnlyWhenItIsAWholePNG)
{
    auto valid = pngBytes();
    // The first half of the file still begins like a PNG, so a look at its first bytes would not
    // be enough to turn it down.
    auto cut = platform::foundation::Data(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2));
    for (const auto& [bytes, fromPreview] : { std::pair { valid, true }, std::pair { cut, false } }) {
        SCOPED_TRACE(fromPreview);
        FactoryRig fresh;
        // Swapped before the configurator is made. With the old cache the second round would find
        // the first round's image under the same address and never read the cut preview. The cache
        // is shared, so it outlives the rig it came from.
        rig.thumbnailCache = fresh.thumbnailCache;
        rig.thumbnailManager->requests.clear();
        auto configurator = configuratorIn("en");
        storePreview(bytes);
        auto item = configurator->createItem();
        configurator->updateItemWithKevra(item, kevraWithThumbnail());
        settle(*configurator);
        if (fromPreview) {
            EXPECT_TRUE(item->image().value());
            EXPECT_TRUE(rig.thumbnailCache->objectForKeyedSubscript("https://127.0.0.1/t/k1.png")) << "kept in the cache";
            EXPECT_TRUE(rig.thumbnailManager->requests.empty());
        } else {
            ASSERT_EQ(rig.thumbnailManager->requests.size(), 1u);
            // A preview that cannot be used leads to a forced request, whereas the request for an
            // avatar further down is not forced.
            EXPECT_TRUE(rig.thumbnailManager->requests[0].force);
            EXPECT_EQ(rig.thumbnailManager->requests[0].key, "https://127.0.0.1/t/k1.png");
        }
    }
}

// A thumbnail of one colour, by default as the service serves it: 712 by 404.
platform::foundation::Data thumbnailPNG(std::uint32_t rgb, platform::ui::Size size = { 712, 404 })
{
    // Drawn at scale 1, so points and pixels are equal in number. With a single colour, one pixel
    // is enough to tell which bytes a card shows.
    auto image = platform::ui::Image::drawn(size, true, [rgb](platform::ui::GraphicsContext& context, const platform::ui::Rect& rect) {
        context.setFillColor(platform::ui::Color::fromHex(rgb));
        context.fillRect(rect);
    }, 1);
    auto png = image->pngData();
    return platform::foundation::Data(png.begin(), png.end());
}

// Has to equal the address in kevraWithThumbnail, because the tests fill the cache under this key
// and the configurator looks there.
constexpr const char* kThumbnailKey = "https://127.0.0.1/t/k1.png";

TEST_F(ListItemConfiguratorTest, ThumbnailsAreReadAndDecodedOnTheQueueOnly)
{
    auto configurator = configuratorIn("en");
    rig.thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(thumbnailPNG(0xC03030)), kThumbnailKey);
    // Suspended before the update, so nothing queued can start. An image or a decode seen after
    // pumping the main queue would then have to come from the main thread.
    configurator->queue()->setSuspended(true);
    auto item = configurator->createItem();
    configurator->updateItemWithKevra(item, kevraWithThumbnail());
    testing::support::drainMain();
    EXPECT_FALSE(item->image().value());
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), 0u) << "nothing decoded on the main thread";
    configurator->queue()->setSuspended(false);
    settle(*configurator);
    ASSERT_TRUE(item->image().value());
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), 1u);
}

TEST_F(ListItemConfiguratorTest, ADecodeForACardNoLongerListedIsSkipped)
{
    auto configurator = configuratorIn("en");
    storePreview(pngBytes());
    configurator->queue()->setSuspended(true);
    auto item = configurator->createItem();
    configurator->updateItemWithKevra(item, kevraWithThumbnail());
    // Drops the item while its work still waits on the suspended queue. The work must not keep the
    // item alive: once the queue runs, it finds the item gone, decodes nothing and asks for no
    // download.
    item.reset();
    configurator->queue()->setSuspended(false);
    settle(*configurator);
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), 0u);
    EXPECT_TRUE(rig.thumbnailManager->requests.empty());
}

// Cards are made again for every changed kevra, and set up again after each transfer.
TEST_F(ListItemConfiguratorTest, AThumbnailIsDecodedOnceAtTheSizeDrawnUntilItsBytesChange)
{
    auto configurator = configuratorIn("en");
    const auto red = thumbnailPNG(0xC03030);
    rig.thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(red), kThumbnailKey);
    auto kevra = kevraWithThumbnail();
    auto first = configurator->createItem();
    configurator->updateItemWithKevra(first, kevra);
    settle(*configurator);
    auto shown = first->image().value();
    ASSERT_TRUE(shown);
    // A card draws the thumbnail at 356 by 202 points, and the kept image has just the pixels for
    // that. At scale 1 these are 356 by 202, a quarter of the pixels in the 712 by 404 file.
    const double scale = platform::ui::Image::defaultScale();
    EXPECT_EQ(shown->pixelWidth(), static_cast<int>(356 * scale)) << "the drawn width, not the 712 of the file";
    EXPECT_EQ(shown->pixelHeight(), static_cast<int>(202 * scale));
    // The size in points stays that of the file although the pixels are fewer, so code that places
    // the image by its size notices no difference.
    EXPECT_EQ(shown->size(), (platform::ui::Size { 712, 404 })) << "drawn as the whole image was";

    struct Step {
        const char* name;
        std::function<void()> before;
        bool newImage;
    };
    // The steps build on each other. The second stores equal bytes in a new object, so a check by
    // pointer would decode again without need; the third stores other bytes under the same key, so
    // a check by key alone would show the old picture.
    const Step steps[] = {
        { "a card made again for a changed kevra", [] {}, false },
        { "the same bytes stored again at the end of a transfer",
            [&] { rig.thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(red), kThumbnailKey); }, false },
        { "a new thumbnail downloaded",
            [&] {
                rig.thumbnailCache->setObjectForKey(std::make_shared<const platform::foundation::Data>(thumbnailPNG(0x3060C0)), kThumbnailKey);
            },
            true },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        const auto decodes = rig.thumbnailCache->decodeCount();
        // The earlier item and a new one are both set up in each step. When the bytes changed, the
        // first update decodes and the second takes the kept image, hence one more decode and not
        // two.
        for (const auto& item : { first, configurator->createItem() }) {
            configurator->updateItemWithKevra(item, kevra);
            settle(*configurator);
            ASSERT_TRUE(item->image().value());
        }
        EXPECT_EQ(rig.thumbnailCache->decodeCount(), decodes + (step.newImage ? 1 : 0));
        EXPECT_EQ(first->image().value() != shown, step.newImage);
        shown = first->image().value();
        const auto pixel = shown->pixelAt(10, 10);
        // The first thumbnail has more red than blue (C0 against 30), the new one more blue than
        // red (C0 against 30), so comparing the two channels tells them apart.
        EXPECT_EQ(pixel.b > pixel.r, step.newImage) << "the colour of the bytes stored last";
    }
    EXPECT_TRUE(rig.thumbnailManager->requests.empty());
}

TEST_F(ListItemConfiguratorTest, TheKeptThumbnailsStayWithinTheirBoundAsCardsScrollBy)
{
    auto configurator = configuratorIn("en");
    // One buffer serves all 100 addresses. Images are kept by address, so each card still needs
    // its own decode, as the count of 100 at the end shows.
    const auto bytes = std::make_shared<const platform::foundation::Data>(thumbnailPNG(0x30C030));
    std::vector<KevraPtr> kevras;
    for (int i = 0; i < 100; ++i) {
        const std::string url = "https://127.0.0.1/t/k" + std::to_string(i) + ".png";
        rig.thumbnailCache->setObjectForKey(bytes, url);
        kevras.push_back(makeKevra({ .localID = "k" + std::to_string(i), .title = std::string("Plan"), .thumbnailURL = url }));
    }
    // The grid shows a dozen cards at a time; the ones scrolled past are let go.
    std::deque<QVListItemConfigurator::ItemPtr> shown;
    // The bytes of one image at the drawn size, four to a pixel. At scale 1 that is 356 * 202 * 4
    // = 287648.
    const std::uint64_t oneImage = static_cast<std::uint64_t>(356 * platform::ui::Image::defaultScale()) * 202
        * static_cast<std::uint64_t>(platform::ui::Image::defaultScale()) * 4;
    for (const auto& kevra : kevras) {
        auto item = configurator->createItem();
        configurator->updateItemWithKevra(item, kevra);
        settle(*configurator);
        ASSERT_TRUE(item->image().value());
        shown.push_back(item);
        if (shown.size() > 12)
            shown.pop_front();
        // Checked after each card and not just at the end, so going over the bound for a moment
        // fails too.
        EXPECT_LE(rig.thumbnailCache->keptDisplayImageCount(), 64u);
        EXPECT_LE(rig.thumbnailCache->keptDisplayImageBytes(), 64 * oneImage);
    }
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), 100u);
    EXPECT_GE(rig.thumbnailCache->keptDisplayImageCount(), 12u) << "at least the cards on screen";
}

// A list rebuilt again and again before the deferred thumbnails are fetched makes new cards
// each time, and the grid shows some of them: the waiting order holds the cards still waiting,
// not a slot for every card ever made, and fetches each waiting card's thumbnail once.
TEST_F(ListItemConfiguratorTest, TheWaitingOrderLetsGoOfTheCardsThatWent)
{
    struct Case {
        const char* name;
        bool shown; // the grid shows each rebuild's cards before the next
    };
    for (const auto& c : { Case { "released", false }, Case { "shown", true } }) {
        SCOPED_TRACE(c.name);
        rig.thumbnailManager->requests.clear();
        auto configurator = configuratorIn("en");
        configurator->setDefersThumbnailsOfCardsNotShown(true);
        constexpr int kCards = 100, kRebuilds = 50;
        std::vector<QVListItemConfigurator::ItemPtr> cards;
        for (int rebuild = 0; rebuild < kRebuilds; ++rebuild) {
            // Releases the cards of the previous rebuild before new ones are made; from here on
            // their slots in the waiting order are left over.
            cards.clear();
            for (int i = 0; i < kCards; ++i) {
                auto item = configurator->createItem();
                // The address carries the rebuild number, so a thumbnail fetched for an earlier
                // rebuild's card would show up as a different address.
                configurator->updateItemWithKevra(item,
                    makeKevra({ .localID = "k" + std::to_string(i), .title = std::string("Plan"),
                        .thumbnailURL = "https://127.0.0.1/t/" + std::to_string(rebuild) + "-" + std::to_string(i) + ".png" }));
                // The cards of the last rebuild are not shown in either case, so all 100 of them
                // still wait when the counting begins.
                if (c.shown && rebuild + 1 < kRebuilds)
                    configurator->listItemIsShown(item);
                cards.push_back(item);
            }
            settle(*configurator);
            // Allows 2 * 100 + 64 = 264 slots. An order that kept a slot for each card ever made
            // would reach 50 * 100 = 5000.
            EXPECT_LE(configurator->deferredThumbnailSlots(), std::size_t(2 * kCards + 64)) << "after rebuild " << rebuild;
        }
        EXPECT_EQ(configurator->deferredThumbnailCount(), std::size_t(kCards));
        // Showing cards can already have caused requests, so only those from this index on belong
        // to the fetch.
        const auto before = rig.thumbnailManager->requests.size();
        configurator->fetchDeferredThumbnails();
        // Requests come in rounds, as finished work lets more start. The loop ends when all 100
        // are there or when a round brought none, so a missing request fails the checks below
        // instead of hanging the test.
        for (std::size_t fetched = 0; rig.thumbnailManager->requests.size() - before < std::size_t(kCards);) {
            settle(*configurator);
            if (rig.thumbnailManager->requests.size() - before == fetched)
                break;
            fetched = rig.thumbnailManager->requests.size() - before;
        }
        // A set drops repeats: 100 different addresses together with exactly 100 requests mean
        // that none was asked for twice.
        std::set<std::string> urls;
        for (std::size_t i = before; i < rig.thumbnailManager->requests.size(); ++i)
            urls.insert(rig.thumbnailManager->requests[i].url);
        EXPECT_EQ(urls.size(), std::size_t(kCards)) << "the last rebuild's cards, each once";
        EXPECT_EQ(rig.thumbnailManager->requests.size() - before, std::size_t(kCards));
    }
}

// Cards fetched still wait for the grid to decode their thumbnails; new cards set up after a
// fetch join the order behind them, and dropping the slots of those that went keeps apart the
// fetched from the ones still to fetch: the next fetch asks for each new card's thumbnail once.
TEST_F(ListItemConfiguratorTest, CardsSetUpAfterAFetchAreFetchedOnceBehindTheFetchedOnes)
{
    struct Case {
        const char* name;
        std::size_t keptOfTheFetched;
    };
    for (const auto& c : { Case { "the fetched cards kept", 100 }, Case { "half the fetched cards released", 50 },
             Case { "every fetched card released", 0 } }) {
        SCOPED_TRACE(c.name);
        rig.thumbnailManager->requests.clear();
        auto configurator = configuratorIn("en");
        configurator->setDefersThumbnailsOfCardsNotShown(true);
        // Hands the items to the caller, whose vector then decides how long the cards live.
        auto setUp = [&](const std::string& batch, int count) {
            std::vector<QVListItemConfigurator::ItemPtr> cards;
            for (int i = 0; i < count; ++i) {
                auto item = configurator->createItem();
                configurator->updateItemWithKevra(item,
                    makeKevra({ .localID = batch + std::to_string(i), .title = std::string("Plan"),
                        .thumbnailURL = "https://127.0.0.1/t/" + batch + std::to_string(i) + ".png" }));
                cards.push_back(item);
            }
            settle(*configurator);
            return cards;
        };
        // Returns the addresses requested by one fetch, settling until a round brings nothing new.
        // The multiset keeps repeats, so a thumbnail asked for twice makes the comparison with the
        // wanted ones fail.
        auto fetch = [&] {
            const auto before = rig.thumbnailManager->requests.size();
            configurator->fetchDeferredThumbnails();
            for (std::size_t fetched = 0;;) {
                settle(*configurator);
                if (rig.thumbnailManager->requests.size() - before == fetched)
                    break;
                fetched = rig.thumbnailManager->requests.size() - before;
            }
            std::multiset<std::string> urls;
            for (std::size_t i = before; i < rig.thumbnailManager->requests.size(); ++i)
                urls.insert(rig.thumbnailManager->requests[i].url);
            return urls;
        };
        auto first = setUp("a", 100);
        EXPECT_EQ(fetch().size(), 100u);
        EXPECT_EQ(configurator->deferredThumbnailCount(), 100u) << "fetched, still waiting";
        // Releases cards from the end of the batch: with 50 kept, a0 to a49 stay and the slots of
        // a50 to a99 belong to nobody.
        first.resize(c.keptOfTheFetched);
        auto second = setUp("b", 100);
        // Only living cards count, fetched or not: with half of the first batch kept, 50 + 100 =
        // 150.
        EXPECT_EQ(configurator->deferredThumbnailCount(), c.keptOfTheFetched + 100);
        std::multiset<std::string> wanted;
        for (int i = 0; i < 100; ++i)
            wanted.insert("https://127.0.0.1/t/b" + std::to_string(i) + ".png");
        EXPECT_EQ(fetch(), wanted) << "the new cards, each once, none of the fetched";
        // The same bound as in the test before, now on the living cards: with 50 kept, 2 * 150 +
        // 64 = 364 slots.
        EXPECT_LE(configurator->deferredThumbnailSlots(), 2 * (c.keptOfTheFetched + 100) + 64);
    }
}

// A thumbnail no wider than the card (a long strip) is kept whole, at megabytes a piece: a few
// of them reach the memo's bytes far below its count, and those the bytes let go are decoded
// again when their cards come back.
TEST_F(ListItemConfiguratorTest, AFewHeavyThumbnailsAreKeptWithinTheMemosBytes)
{
    // 16777216 bytes. Has to agree with the limit of the memo itself, because the expected count
    // below is worked out from it.
    constexpr std::uint64_t kKeptBytes = 16ull << 20;
    constexpr int kCards = 8;
    auto configurator = configuratorIn("en");
    const auto bytes = std::make_shared<const platform::foundation::Data>(thumbnailPNG(0x30C030, { 356, 8192 }));
    std::vector<KevraPtr> kevras;
    for (int i = 0; i < kCards; ++i) {
        const std::string url = "https://127.0.0.1/t/strip" + std::to_string(i) + ".png";
        rig.thumbnailCache->setObjectForKey(bytes, url);
        kevras.push_back(makeKevra({ .localID = "k" + std::to_string(i), .title = std::string("Plan"), .thumbnailURL = url }));
    }
    // Each card is scrolled past before the next comes: only the memo holds the images.
    auto show = [&](const KevraPtr& kevra) {
        // The item is local, so it is gone when the call returns. The result is the image's weight
        // in bytes, or 0 when no image came.
        auto item = configurator->createItem();
        configurator->updateItemWithKevra(item, kevra);
        settle(*configurator);
        auto image = item->image().value();
        return image ? static_cast<std::uint64_t>(image->pixelWidth()) * static_cast<std::uint64_t>(image->pixelHeight()) * 4 : 0;
    };
    std::uint64_t oneImage = 0;
    for (const auto& kevra : kevras)
        oneImage = show(kevra);
    // Also stops the test when no image came: oneImage would be 0, and the next line divides by
    // it.
    ASSERT_GT(oneImage * kCards, kKeptBytes) << "the thumbnails together weigh less than the memo may hold";
    // Kept whole, a strip weighs 356 * 8192 * 4 = 11665408 bytes, so 16777216 / 11665408 leaves
    // room for one of the eight.
    EXPECT_EQ(rig.thumbnailCache->keptDisplayImageCount(), kKeptBytes / oneImage) << "as many as the bytes allow, no more, no fewer";
    EXPECT_LE(rig.thumbnailCache->keptDisplayImageBytes(), kKeptBytes);
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), static_cast<std::uint64_t>(kCards));

    // The last card has to be asked for first: decoding the front card's strip again needs room in
    // the memo and can push the last one out.
    show(kevras.back());
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), static_cast<std::uint64_t>(kCards)) << "the last card's thumbnail was not kept";
    show(kevras.front());
    EXPECT_EQ(rig.thumbnailCache->decodeCount(), static_cast<std::uint64_t>(kCards) + 1) << "the first card's thumbnail was kept beyond the bytes";
}

TEST_F(ListItemConfiguratorTest, OnlyAPresenterWithAnAvatarGivesTheCardAnAvatar)
{
    auto configurator = configuratorIn("en");
    auto item = configurator->createItem();
    // An avatar set beforehand shows that the update clears it, rather than merely not setting
    // one.
    item->setPresenterAvatar(platform::ui::Image::create({ 1, 1 }, 1));
    Json::Value watcher;
    // The flag is text, so its mere presence does not mean that someone presents.
    watcher["presenting"] = "false";
    watcher["avatar"] = "https://127.0.0.1/a/1.png";
    configurator->updateItemWithParticipants(item, participantsWith(watcher));
    EXPECT_FALSE(item->presenterAvatar().value()) << "nobody presents";
    // The watcher still counts as a participant; only the avatar depends on somebody presenting.
    EXPECT_EQ(item->participants().value()->count(), 1u);
    EXPECT_TRUE(rig.thumbnailManager->requests.empty());

    // The fake answers with bytes that are no image: the avatar stays empty, but it was asked for.
    Json::Value presenter = watcher;
    presenter["presenting"] = "true";
    auto presenting = participantsWith(presenter);
    configurator->updateItemWithParticipants(item, presenting);
    testing::support::drainMain();
    ASSERT_EQ(rig.thumbnailManager->requests.size(), 1u);
    EXPECT_EQ(rig.thumbnailManager->requests[0].key, presenting->presenter()->avatarURL()->absoluteString());
    EXPECT_FALSE(rig.thumbnailManager->requests[0].force);

    // No participants at all clears the earlier list as well as the avatar.
    configurator->updateItemWithParticipants(item, std::nullopt);
    EXPECT_FALSE(item->participants().value());
    EXPECT_FALSE(item->presenterAvatar().value());
}

// The service may list a kevra without a preview address: its card has no image, and the
// program goes on.
TEST_F(ListItemConfiguratorTest, AKevraWithoutThumbnailAddressGetsACardWithoutImage)
{
    auto configurator = configuratorIn("en");
    auto item = configurator->createItem();
    EXPECT_NO_THROW(configurator->updateItemWithKevra(item, makeKevra({ .title = std::string("Plan") })));
    settle(*configurator);
    EXPECT_EQ(item->title().value(), "Plan");
    EXPECT_FALSE(item->image().value());
    EXPECT_TRUE(rig.thumbnailManager->requests.empty());
}

// A kevra moved to the synced kevras is listed by the service without a preview address until
// the service has made its previews: its card shows the preview stored in its folder (the
// file an edit rewrites), and the missing address is logged once per kevra, not per rebuild.
TEST_F(ListItemConfiguratorTest, AKevraListedWithoutThumbnailAddressShowsItsStoredPreview)
{
    auto configurator = configuratorIn("en");
    std::vector<std::string> logged;
    // The sink refers to a local of this test, so it has to be taken off before that local goes.
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view message) { logged.emplace_back(message); });
    auto moved = [](const std::string& localID) {
        return makeKevra({ .localID = localID, .oid = "m-" + localID, .title = std::string("Moved"), .privacy = QVKevraPrivacyPrivate });
    };
    auto storedPreviewOf = [&](const std::string& localID, std::uint32_t rgb) {
        ASSERT_TRUE(rig.storageUtils->createDirectoryStructureForStorageID("s-" + localID));
        ASSERT_TRUE(rig.storageUtils->previewStorageUtilsWithStorageID("s-" + localID)->setPreviewContentsForType(thumbnailPNG(rgb), 3));
    };
    // The colour the card's thumbnail shows, or the grey of a card without an image.
    auto thumbnailShown = [&](const KevraPtr& kevra) {
        // A new item for each call, as a rebuild would make. The card is drawn at scale 1 and the
        // pixel packed as red, green and blue from the high byte down, the form in which the cases
        // give their colours.
        auto item = configurator->createItem();
        item->setCanBeSynced(true);
        configurator->updateItemWithKevra(item, kevra);
        settle(*configurator);
        auto card = QVKevraCardRenderer::renderCardForListItem(*item, 1);
        auto pixel = card->pixelAt(60, 40);
        return (std::uint32_t(pixel.r) << 16) | (std::uint32_t(pixel.g) << 8) | pixel.b;
    };
    // Compares channel by channel and allows a difference of 6 in each, so slight changes from
    // scaling and drawing pass while the blue, red and grey of the cases stay apart.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : { 0, 8, 16 })
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 6)
                return false;
        return true;
    };
    struct Case {
        const char* name;
        std::string localID;
        std::optional<std::uint32_t> stored;
        std::uint32_t shown;
    };
    // The cases run in order on the same folders. The second stores nothing and must find the
    // preview of the first; the third overwrites that preview, so an image remembered by its
    // folder alone would still show the old blue.
    const Case cases[] = {
        { "its stored preview", "k1", 0x3060C0, 0x3060C0 },
        { "shown again after a sync and a change of section", "k1", std::nullopt, 0x3060C0 },
        { "the preview an edit wrote", "k1", 0xC03030, 0xC03030 },
        { "no preview stored: the empty card", "k2", std::nullopt, 0xDBDFE5 },
        { "a folder whose name makes no address: the empty card", "k 3", std::nullopt, 0xDBDFE5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            storedPreviewOf(c.localID, *c.stored);
        auto shown = thumbnailShown(moved(c.localID));
        EXPECT_TRUE(near(shown, c.shown)) << std::hex << shown;
    }
    EXPECT_TRUE(rig.thumbnailManager->requests.empty()) << "no address to download from";
    platform::base::setLogSink(nullptr);
    // The card of k1 was made three times and that of k2 once, yet each has a single line in the
    // log.
    for (const char* localID : { "k1", "k2" })
        EXPECT_EQ(std::count(logged.begin(), logged.end(), "listed kevra " + std::string(localID) + " has no thumbnail URL"), 1) << localID;
}

TEST_F(ListItemConfiguratorTest, AnEmptyBlurredAddressIsABrokenPrecondition)
{
    // An empty address throws instead of giving the bare prefix, which would be the same text for
    // every kevra without an address.
    EXPECT_THROW(QVListItemConfigurator::blurredURL(""), platform::base::AssertionFailure);
    EXPECT_EQ(QVListItemConfigurator::blurredURL("x"), "kQVBlurredx");
}

} // namespace

namespace {

// The date is counted back from the moment of the call; a negative age lies ahead, so -3600 means
// an hour from now. The other fields are the same at each call, so only the date can make two
// subtitles differ.
KevraPtr kevraModifiedSecondsAgo(double age)
{
    PropertyDictionary fields { { "localID", "k1" }, { "ownerUserID", 7 }, { "currentVersion", 3 }, { "xmlSchemaVersion", "0" }, { "title", "Plan" },
        { "thumbnailURL", "https://127.0.0.1/t/k1.png" },
        { "lastModifyDate", platform::foundation::Date::fromTimeIntervalSince1970(platform::foundation::Date::now().timeIntervalSince1970() - age) } };
    return kevraFrom(fields, 1, 2, 0);
}

} // namespace

// A configurator keeps the subtitles of older dates; each must still read as a fresh one's.
TEST_F(ListItemConfiguratorTest, AKeptSubtitleReadsAsAFreshlyFormattedOne)
{
    // Used for every age and round below, so whatever it keeps from one date is there to be mixed
    // up with another.
    auto kept = configuratorIn("en");
    // The ages include both sides of the two days from which texts are kept, 47.9 hours and 3
    // days, and a date in the future.
    std::vector<double> ages { 0.0, 1800.0, 5 * 3600.0, 30 * 3600.0, 47.9 * 3600, 3 * 86400.0, 40 * 86400.0, 400 * 86400.0, -3600.0 };
    // Kevras of one library an hour and a half apart, over three days and their midnights.
    for (int i = 0; i < 48; ++i)
        ages.push_back(10 * 86400.0 + i * 5400.0);
    for (double age : ages) {
        auto kevra = kevraModifiedSecondsAgo(age);
        // In the first round the text may have to be formatted, in the second it can come from
        // what was kept; both must agree with the fresh one.
        for (int round = 0; round < 2; ++round) {
            auto item = kept->createItem();
            kept->updateItemWithKevra(item, kevra);
            // One new configurator makes the item and another fills it, so no subtitle kept from
            // an earlier update can reach it.
            auto fresh = configuratorIn("en")->createItem();
            configuratorIn("en")->updateItemWithKevra(fresh, kevra);
            EXPECT_EQ(item->subtitle().value(), fresh->subtitle().value()) << "age " << age << " s, round " << round;
        }
    }
    // The same date in two libraries' rebuilds: the text for a date two days old or more is kept.
    auto old = kevraModifiedSecondsAgo(400 * 86400.0);
    auto first = kept->createItem();
    kept->updateItemWithKevra(first, old);
    EXPECT_EQ(first->subtitle().value().rfind("MODIFIED", 0), 0u) << first->subtitle().value();
}
