/*
 * Checks the search placeholder cell: how its subtitle is split into prefix label, link button and
 * suffix label, when the link runs its command, and where the layout and the card's shadow fall.
 * The fixture puts a fresh cell into a 400 by 320 window for each test. Tests set texts or a
 * command, then read back strings, frames and attributes, or render to an image and probe the
 * alpha of single pixels. The expected frames are absolute numbers, so a change to the cell's
 * layout has to be carried over here.
 */
#include <app/dashboard/list/ui/search_placeholder_cell.h>

#include <app/shell/kind.h>

#include <platform/ui/image.h>
#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

#include <utility>

namespace ui = platform::ui;

namespace {

class SearchPlaceholderCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The UI state is reset before the window is made, so no window or focus of an earlier
        // test carries over. The cell already exists by now, because its member initializer runs
        // when the fixture is constructed.
        ui::testing::resetUI();
        window = ui::Window::create({ 0, 0, 400, 320 });
        window->makeKeyAndOrderFront();
        window->contentView()->addSubview(cell);
    }
    void TearDown() override
    {
        // The fixture lets go of the cell and then the window before the reset, so it holds no UI
        // object of its own when the state is cleared.
        cell.reset();
        window.reset();
        ui::testing::resetUI();
    }
    struct Row {
        std::string prefix, link, suffix;
        bool operator==(const Row&) const = default;
    };
    // Reads the three parts of the subtitle as plain strings, so that one comparison covers the
    // whole split.
    Row row() const
    {
        return { cell->subtitlePrefixLabel()->attributedStringValue().string(), cell->subtitleLinkButton()->attributedTitle().string(),
            cell->subtitleSuffixLabel()->attributedStringValue().string() };
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<SearchPlaceholderListItemCell> cell = SearchPlaceholderListItemCell::create();
};

TEST_F(SearchPlaceholderCellTest, TheSubtitleLinksTheFirstOccurrenceOfTheOtherApplication)
{
    const std::string name = qv_otherApplicationName();
    struct Case {
        std::string subtitle;
        Row row;
    };
    // The three parts joined give the subtitle back, spaces included. With the name twice, only
    // the first is the link and the second stays in the suffix as plain text. Without the name,
    // the whole sentence is the prefix and the other two parts are empty.
    const Case cases[] = {
        { "Not here? Look in " + name + " too.", { "Not here? Look in ", name, " too." } },
        { name + " may have it", { "", name, " may have it" } },
        { "Try " + name, { "Try ", name, "" } },
        { "Try " + name + " or " + name, { "Try ", name, " or " + name } },
        { "Nothing else", { "Nothing else", "", "" } },
    };
    for (const auto& c : cases) {
        cell->setSubtitle(c.subtitle);
        EXPECT_EQ(row(), c.row) << c.subtitle;
        auto link = cell->subtitleLinkButton()->attributedTitle();
        // attributesAt(0) needs a first character, and the link is empty in the last case, as the
        // prefix is in the second.
        if (!link.string().empty()) {
            EXPECT_EQ(link.attributesAt(0).underlineStyle, ui::UnderlineStyle::Single) << c.subtitle;
        }
        auto prefix = cell->subtitlePrefixLabel()->attributedStringValue();
        if (!prefix.string().empty()) {
            EXPECT_EQ(prefix.attributesAt(0).underlineStyle, ui::UnderlineStyle::None) << c.subtitle;
        }
    }
}

// The link stands in the sentence as its words do: one space from the words before it and
// after it, none before a full stop.
TEST_F(SearchPlaceholderCellTest, TheLinkIsSpacedAsAWordOfTheSentence)
{
    const std::string name = qv_otherApplicationName();
    auto prefixLabel = cell->subtitlePrefixLabel();
    auto link = cell->subtitleLinkButton();
    auto suffixLabel = cell->subtitleSuffixLabel();
    // Fills the prefix label first, since the attributes used for measuring are read from its
    // first character.
    cell->setSubtitle("Look in " + name + ".");
    // Measured in the font the row draws in.
    const ui::TextAttributes attributes = prefixLabel->attributedStringValue().attributesAt(0);
    auto widthOf = [&](const std::string& text) { return ui::AttributedString(text, attributes).size().width; };
    // The width one space adds between two letters. It must be above zero, or a link set with no
    // gap at all would pass the check below.
    const double space = widthOf("x x") - widthOf("xx");
    ASSERT_GT(space, 0);
    // The x where a control's text begins, in the coordinates of its parent: a frame starting at
    // 25 whose title rect is inset by 2 gives 27.
    auto textStart = [](const ui::Control& control) { return control.frame().minX() + control.cell()->titleRectForBounds(control.bounds()).minX(); };
    struct Case {
        std::string subtitle;
        double gapAfterLink; // from the link's last letter to the suffix's first visible one
    };
    for (const auto& c : { Case { "Look in " + name + " too.", space }, Case { "Kevras made for teams are in " + name + ".", 0 } }) {
        SCOPED_TRACE(c.subtitle);
        cell->setSubtitle(c.subtitle);
        const std::string prefix = prefixLabel->stringValue();
        // Cuts the prefix after its last visible character before measuring: "Look in " has its
        // last non-space at index 6, so the first 7 characters, "Look in", are measured and the
        // trailing space counts as part of the gap.
        const double prefixWordsEnd = textStart(*prefixLabel) + widthOf(prefix.substr(0, prefix.find_last_not_of(' ') + 1));
        // The link's title is taken to be centred in the button, so its ends lie half the text
        // width to either side of the middle, whatever padding the button has.
        const double linkTextStart = link->frame().midX() - link->attributedTitle().size().width / 2;
        const double linkTextEnd = link->frame().midX() + link->attributedTitle().size().width / 2;
        const std::string suffix = suffixLabel->stringValue();
        // Skips the suffix's leading spaces: " too." starts one space further in, while "." starts
        // at the label's text edge, so the expected gap is one space and zero.
        const double suffixWordsStart = textStart(*suffixLabel) + widthOf(suffix.substr(0, suffix.find_first_not_of(' ')));
        EXPECT_NEAR(linkTextStart - prefixWordsEnd, space, 1.0) << "one space before the link";
        EXPECT_NEAR(suffixWordsStart - linkTextEnd, c.gapAfterLink, 1.0);
    }
}

TEST_F(SearchPlaceholderCellTest, TheLinkRunsTheCommandOnlyWhileOneIsSet)
{
    cell->setSubtitle("Look in " + qv_otherApplicationName());
    int runs = 0;
    // The block counts its runs and returns an empty signal, so each run completes at once without
    // a value.
    auto command = QVControlCommand::create([&](const platform::reactive::Unit&) {
        ++runs;
        return platform::reactive::Signal<platform::reactive::Unit>::empty();
    });
    ui::testing::click(*cell->subtitleLinkButton());
    EXPECT_EQ(runs, 0);
    cell->setCommand(command);
    ui::testing::click(*cell->subtitleLinkButton());
    EXPECT_EQ(runs, 1);
    // A null command takes the earlier one away, so the next click leaves the count at 1.
    cell->setCommand(nullptr);
    ui::testing::click(*cell->subtitleLinkButton());
    EXPECT_EQ(runs, 1);
}

TEST_F(SearchPlaceholderCellTest, SettingTheTextsAgainRestylesThemAndKeepsTheLayout)
{
    EXPECT_EQ(cell->frame().size, QVListItemCellGetSize());
    EXPECT_EQ(cell->cardLayer()->frame(), ui::Rect(11, 11, 356, 277));
    EXPECT_EQ(cell->accessibilityLabel(), "search placeholder cell");
    cell->setTitle("No more kevras");
    cell->setSubtitle("Look in " + qv_otherApplicationName());
    auto image = cell->imageView()->frame(), title = cell->titleLabel()->frame();
    EXPECT_EQ(image, ui::Rect(41, 63, 297, 80));
    // The title starts at y = 63 + 80 + 52 = 195, that is 52 below the image's bottom edge, and
    // the subtitle parts start 12 below the title.
    EXPECT_EQ(title.origin, ui::Point(25, 63 + 80 + 52));
    EXPECT_EQ(cell->subtitlePrefixLabel()->frame().origin.y, title.maxY() + 12);
    // The link follows the prefix (its spacing: TheLinkIsSpacedAsAWordOfTheSentence).
    EXPECT_GT(cell->subtitleLinkButton()->frame().minX(), cell->subtitlePrefixLabel()->frame().minX());
    EXPECT_DOUBLE_EQ(cell->subtitleSuffixLabel()->frame().maxX(), 378);
    // The link shows the whole name, not a truncated one.
    auto link = cell->subtitleLinkButton();
    // A title rect narrower than the text would cut the name off, so the rect must be at least as
    // wide as the attributed title.
    EXPECT_GE(link->buttonCell()->titleRectForBounds(link->bounds()).width(), link->attributedTitle().size().width);

    cell->setTitle("Again");
    cell->setSubtitle("Look in " + qv_otherApplicationName() + " now");
    EXPECT_EQ(cell->titleLabel()->attributedStringValue().string(), "Again");
    // "Again" is shorter than the first title, yet both frames must be equal to the first ones:
    // they may neither depend on the text's width nor shift with each new set.
    EXPECT_EQ(cell->imageView()->frame(), image);
    EXPECT_EQ(cell->titleLabel()->frame(), title);
    EXPECT_EQ(row().suffix, " now");
}

TEST_F(SearchPlaceholderCellTest, TheTextsDrawAsPlainLabelsWithoutAFrame)
{
    cell->setTitle("No more kevras");
    cell->setSubtitle("Look in " + qv_otherApplicationName() + " too");
    for (const auto& [name, label] : { std::pair { "title", cell->titleLabel() }, std::pair { "prefix", cell->subtitlePrefixLabel() },
             std::pair { "suffix", cell->subtitleSuffixLabel() } }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(label->isBezeled());
        EXPECT_FALSE(label->isBordered());
        EXPECT_FALSE(label->isEditable());
        EXPECT_FALSE(label->drawsBackground());
        // The text sits inside the label, so its outermost pixels stay clear unless a frame is drawn.
        auto image = label->renderToImage(1);
        ASSERT_TRUE(image);
        const int w = image->pixelWidth(), h = image->pixelHeight();
        int framed = 0;
        // Counts pixels with any alpha in the top and bottom rows, then in the left and right
        // columns. Corners count twice, which does no harm as the total has to be zero.
        for (int x = 0; x < w; ++x)
            framed += (image->pixelAt(x, 0).a > 0) + (image->pixelAt(x, h - 1).a > 0);
        for (int y = 0; y < h; ++y)
            framed += (image->pixelAt(0, y).a > 0) + (image->pixelAt(w - 1, y).a > 0);
        EXPECT_EQ(framed, 0);
    }
}

// The card stands out from the grid by its shadow, which lies around all of it: just outside each
// edge it shades the background, and it has faded out before the cell's edge.
TEST_F(SearchPlaceholderCellTest, TheCardsShadowFramesItOnEverySide)
{
    // At scale 1 a point is a pixel, so the card's coordinates below serve directly as pixel
    // indexes.
    auto image = cell->renderToImage(1);
    ASSERT_TRUE(image);
    const ui::Rect card = cell->cardLayer()->frame();
    struct Case {
        const char* side;
        double x, y;
    };
    // Half a point outside each edge lands in the first pixel beyond the card. The card spans x
    // from 11 to 367, so 10.5 becomes pixel 10 on the left and 367.5 becomes pixel 367 on the
    // right.
    const Case cases[] = {
        { "top", card.midX(), card.minY() - 0.5 },
        { "bottom", card.midX(), card.maxY() + 0.5 },
        { "left", card.minX() - 0.5, card.midY() },
        { "right", card.maxX() + 0.5, card.midY() },
    };
    for (const auto& c : cases)
        EXPECT_GE(image->pixelAt(int(c.x), int(c.y)).a, 16) << c.side;
    const ui::Rect cellBounds = cell->bounds();
    EXPECT_LT(image->pixelAt(int(card.midX()), int(cellBounds.maxY() - 1)).a, 4) << "faded out below";
    EXPECT_LT(image->pixelAt(0, int(card.midY())).a, 4) << "faded out at the side";
}

} // namespace
