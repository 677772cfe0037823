/*
 * Exercises a list item as a set of readable, observable values, from its derived states down to
 * the single value holder they rest on. The item tests feed in a kevra, hover, a sync flag or
 * cards coming and going, then read the results through value() or a subscription. Two things hold
 * throughout: a subscriber gets the current value at once, and reading with value() works whether
 * or not anything observes. Showing and leaving must be paired, since the last card to leave can
 * end the observers and loosen the hold on the thumbnail.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/list_item.h>

#include <gtest/gtest.h>

namespace {

// Gathers the derived flags so that one comparison checks a whole table row. The fields are all
// bool and filled by position, so statesOf and the rows below must keep this order; a swap would
// still compile.
struct States {
    bool enabled, interaction, offline, downloading, exporting, contextMenu;
    bool operator==(const States&) const = default;
};

States statesOf(const QVListItem& item)
{
    return { item.isEnabled().value(), item.isInteractionEnabled().value(), item.isOfflineAndNotAvailable().value(),
        item.isDownloadingFirstTime().value(), item.isExporting().value(), item.isContextMenuEnabled().value() };
}

// Each row sets the inputs on a fresh item and compares all flags together. The connection flag
// matters only when nothing is stored: with localState 0 and syncState left at its default,
// canBeSynced false gives offline true, while the stored and idle row stays enabled without a
// connection. syncState 2 counts as a first download only together with localState 0; on a stored
// kevra it just takes the context menu away.
TEST(QVListItem, DerivedStatesFollowTheKevraAndTheConnection)
{
    struct Case {
        const char* name;
        std::optional<KevraSpec> kevra;
        bool canBeSynced;
        States states;
    };
    const Case cases[] = {
        { "placeholder", std::nullopt, true, { false, false, false, false, false, false } },
        { "stored and idle", KevraSpec {}, false, { true, true, false, false, false, true } },
        { "first download", KevraSpec { .localState = 0, .syncState = 2 }, true, { true, false, false, true, false, false } },
        { "not stored, offline", KevraSpec { .localState = 0 }, false, { false, false, true, false, false, false } },
        { "not stored, online", KevraSpec { .localState = 0 }, true, { false, false, false, false, false, false } },
        { "export state 1 is no export", KevraSpec { .exportState = 1 }, true, { true, true, false, false, false, true } },
        { "snapshot running", KevraSpec { .exportState = 4 }, true, { false, false, false, false, true, true } },
        { "uploading", KevraSpec { .syncState = 2 }, true, { true, true, false, false, false, false } },
    };
    for (const auto& c : cases) {
        // The placeholder row has no kevra at all, so setKevra is skipped and the states must come
        // out false from an item that never held one.
        auto item = QVListItem::create(c.kevra ? QVListItemKindKevra : QVListItemKindSearchPlaceholder);
        item->setCanBeSynced(c.canBeSynced);
        if (c.kevra)
            item->setKevra(makeKevra(*c.kevra));
        EXPECT_EQ(statesOf(*item), c.states) << c.name;
    }
}

TEST(QVListItem, ObserversHearOfEveryInputOfADerivedState)
{
    auto item = QVListItem::create();
    item->setKevra(makeKevra({}));
    std::vector<bool> dropdown, enabled;
    // Subscribing delivers the present value, so front() is the state before any change: no
    // dropdown, but enabled.
    auto a = item->isDropdownEnabled().signal().subscribe([&](bool v) { dropdown.push_back(v); });
    auto b = item->isEnabled().signal().subscribe([&](bool v) { enabled.push_back(v); });
    item->setIsHovered(true);
    // Arrives while the pointer is still over the item, so enabled turns false through the kevra
    // alone and not through hovering.
    item->setKevra(makeKevra({ .exportState = 2 }));
    item->setIsHovered(false);
    EXPECT_EQ(dropdown.front(), false);
    EXPECT_EQ(dropdown.back(), false);
    // Looks for a true anywhere in the sequence rather than at a fixed index, so repeated
    // deliveries in between do not break the test.
    EXPECT_NE(std::find(dropdown.begin(), dropdown.end(), true), dropdown.end());
    EXPECT_EQ(enabled.front(), true);
    EXPECT_EQ(enabled.back(), false) << "a new snapshot reaches every state that reads it";
    a.dispose();
    b.dispose();
}

TEST(QVListItem, ACopySharesOnlyTheThumbnail)
{
    auto item = QVListItem::create();
    item->setTitle("Plan");
    item->setImage(platform::ui::Image::create({ 2, 2 }, 1));
    item->setKevra(makeKevra({}));
    item->setHasRenameRights(FeatureStatus::disabled);
    item->setProgress(0.25);
    auto copy = item->copy();
    EXPECT_EQ(copy->image().value(), item->image().value());
    // The pointers must differ while the contents are equal, which the next check proves with
    // isEqual. The image above is compared by pointer because both items hold the same object.
    EXPECT_NE(copy->kevra().value(), item->kevra().value());
    EXPECT_TRUE(copy->kevra().value()->isEqual(*item->kevra().value()));
    EXPECT_EQ(copy->hasRenameRights().value(), FeatureStatus::disabled);
    EXPECT_EQ(copy->progress().value(), 0.25);
    copy->setTitle("Other");
    copy->setKevra(makeKevra({ .localID = "k2" }));
    EXPECT_EQ(item->title().value(), "Plan");
    EXPECT_EQ(item->localID(), "k1");
}

// Cards come and go as the grid scrolls: an item keeps its observers while a card shows it and
// is plain values again once none does, unless the pointer or a title edit still holds it.
TEST(QVListItem, AnItemNoCardShowsIsPlainValuesKeepingWhatWasSet)
{
    struct Case {
        const char* name;
        int cards;
        bool hovered, editing;
        // Also decides whether the progress subscription ends: it completes exactly in the rows
        // where this is false.
        bool observable; // after one card left
    };
    const Case cases[] = {
        { "its only card left", 1, false, false, false },
        { "another card still shows it", 2, false, false, true },
        { "hovered", 1, true, false, true },
        { "its title edited", 1, false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = QVListItem::create();
        item->setKevra(makeKevra({}));
        item->setIsHovered(c.hovered);
        item->setIsInEditing(c.editing);
        for (int card = 0; card < c.cards; ++card)
            item->cardDidShow();
        bool ended = false;
        std::vector<double> progress;
        // The third callback runs on completion, which is how the test tells a released value from
        // one that merely stayed quiet.
        auto follows = item->progress().signal().subscribe([&](double value) { progress.push_back(value); }, nullptr, [&] { ended = true; });
        auto states = item->isEnabled().signal().subscribe([](bool) {});
        ASSERT_TRUE(item->isObservable());

        // One card leaves, whatever the count: two cards go down to one and the item stays
        // observed, one goes down to none and only hover or editing can hold it.
        item->cardDidLeave();
        EXPECT_EQ(item->isObservable(), c.observable);
        EXPECT_EQ(ended, !c.observable) << "an observer left is told the values ended";
        item->setProgress(0.5);
        item->setTitle("Later");
        EXPECT_EQ(item->progress().value(), 0.5);
        EXPECT_EQ(item->title().value(), "Later");
        EXPECT_TRUE(item->isEnabled().value());
        // A released item stores 0.5 without telling the old observer, whose last value stays the
        // 0.0 received on subscribing.
        EXPECT_EQ(progress.back(), c.observable ? 0.5 : 0.0);

        // Shown again, it is observed as before.
        item->cardDidShow();
        std::vector<std::string> titles;
        auto again = item->title().signal().subscribe([&](const std::string& title) { titles.push_back(title); });
        item->setTitle("Again");
        EXPECT_EQ(titles, (std::vector<std::string> { "Later", "Again" }));
        follows.dispose();
        states.dispose();
        again.dispose();
    }
}

// A card's thumbnail is most of what it weighs: an item its cards left keeps it only while the
// configurator's memo does, and takes it back at once when a card shows it again.
TEST(QVListItem, AnItemNoCardShowsLetsItsThumbnailGoUntilACardShowsItAgain)
{
    struct Case {
        const char* name;
        // Decides how firmly the item holds its image. One that was never shown keeps it by
        // itself, so the first row still has it although keptElsewhere is false.
        bool shownBefore;
        bool setWhileUnshown; // the look-up ended after the card left
        bool keptElsewhere;   // the memo still holds the image
        bool hasImageUnshown, hasImageShown, needsAgainShown;
    };
    const Case cases[] = {
        { "never shown: its own", false, false, false, true, true, false },
        { "left, the memo keeps it", true, false, true, false, true, false },
        { "left, the memo dropped it", true, false, false, false, false, true },
        { "arrived after its card left, kept", true, true, true, false, true, false },
        { "arrived after its card left, dropped", true, true, false, false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = QVListItem::create();
        item->setKevra(makeKevra({}));
        auto image = platform::ui::Image::create({ 2, 2 }, 1);
        // Remembers which image it was without keeping it alive; a second strong pointer here
        // would make the dropped rows pass as kept.
        std::weak_ptr<platform::ui::Image> weakImage = image;
        if (c.shownBefore) {
            item->cardDidShow();
            if (!c.setWhileUnshown)
                item->setImage(image);
            item->cardDidLeave();
            // An image set after the last card left must not be held by the item either, or it
            // would survive the reset below.
            if (c.setWhileUnshown)
                item->setImage(image);
        } else {
            item->setImage(image);
        }
        // The local pointer plays the memo. Resetting it leaves the item as the only possible
        // owner, so the image lives on only if the item owns it.
        if (!c.keptElsewhere)
            image.reset();
        EXPECT_EQ(item->image().value() != nullptr, c.hasImageUnshown);

        item->cardDidShow();
        EXPECT_EQ(item->image().value() != nullptr, c.hasImageShown) << "at once";
        if (c.hasImageShown) {
            EXPECT_EQ(item->image().value(), weakImage.lock());
        }
        // True where an image was set and has since gone, so the card knows to ask for it once
        // more.
        EXPECT_EQ(item->needsThumbnailAgain(), c.needsAgainShown);
    }
}

} // namespace

// A card's values are read before anything observes them and observed after: both agree, and
// a value made plain again keeps what it last held. Each kind of value a card holds.
template <typename T>
struct ListItemValueTest : ::testing::Test {
    // Declared without a general definition, so a type added to the list below needs its own
    // specialization. The test indexes three entries, and neighbours must differ for a lost write
    // to show.
    static std::vector<T> values();
};
template <>
std::vector<std::string> ListItemValueTest<std::string>::values() { return { "first", "second", "third" }; }
template <>
std::vector<bool> ListItemValueTest<bool>::values() { return { true, false, true }; }
template <>
std::vector<FeatureStatus> ListItemValueTest<FeatureStatus>::values() { return { FeatureStatus::hidden, FeatureStatus::disabled, FeatureStatus::available }; }
// These fractions are exact in binary, so they can be compared with EXPECT_EQ and no tolerance.
template <>
std::vector<double> ListItemValueTest<double>::values() { return { 0.25, -1.5, 1.0 }; }
using ListItemValueTypes = ::testing::Types<std::string, bool, FeatureStatus, double>;
TYPED_TEST_SUITE(ListItemValueTest, ListItemValueTypes);

TYPED_TEST(ListItemValueTest, ReadsTheSameBeforeAndAfterItIsObserved)
{
    const auto v = TestFixture::values();
    QVListItemValue<TypeParam> value(v[0]);
    EXPECT_EQ(value.value(), v[0]);
    value.setValue(v[1]);
    EXPECT_EQ(value.value(), v[1]);
    // Neither reading nor setting makes the value observable; that happens only once its signal is
    // subscribed to below.
    EXPECT_FALSE(value.isObservable());
    std::vector<TypeParam> seen;
    bool ended = false;
    auto subscription = value.signal().subscribe([&](const TypeParam& x) { seen.push_back(x); }, [](const Error&) {}, [&] { ended = true; });
    EXPECT_TRUE(value.isObservable());
    value.setValue(v[2]);
    // Setting an equal value again is still delivered. For the strings, seen becomes second,
    // third, third; first is missing because it was replaced before anyone subscribed.
    value.setValue(v[2]);
    EXPECT_EQ(value.value(), v[2]);
    EXPECT_EQ(seen, (std::vector<TypeParam> { v[1], v[2], v[2] })) << "the current value at once, then every value set";
    // Completes the observer but keeps the last value, and later writes go to the plain value
    // again.
    value.release();
    EXPECT_TRUE(ended) << "its observer is told it ended";
    EXPECT_FALSE(value.isObservable());
    EXPECT_EQ(value.value(), v[2]);
    value.setValue(v[0]);
    EXPECT_EQ(value.value(), v[0]);
    subscription.dispose();
}
