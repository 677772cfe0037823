#include <app/dashboard/list/ui/search_placeholder_cell.h>

#include <app/shell/kind.h>

#include <platform/ui/testing.h>
#include <platform/ui/window.h>

#include <gtest/gtest.h>

namespace ui = platform::ui;

namespace {

class SearchPlaceholderCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::resetUI();
        window = ui::Window::create({ 0, 0, 400, 320 });
        window->makeKeyAndOrderFront();
        window->contentView()->addSubview(cell);
    }
    void TearDown() override
    {
        cell.reset();
        window.reset();
        ui::testing::resetUI();
    }
    struct Row {
        std::string prefix, link, suffix;
        bool operator==(const Row&) const = default;
    };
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
        if (!link.string().empty()) {
            EXPECT_EQ(link.attributesAt(0).underlineStyle, ui::UnderlineStyle::Single) << c.subtitle;
        }
        auto prefix = cell->subtitlePrefixLabel()->attributedStringValue();
        if (!prefix.string().empty()) {
            EXPECT_EQ(prefix.attributesAt(0).underlineStyle, ui::UnderlineStyle::None) << c.subtitle;
        }
    }
}

TEST_F(SearchPlaceholderCellTest, TheLinkRunsTheCommandOnlyWhileOneIsSet)
{
    cell->setSubtitle("Look in " + qv_otherApplicationName());
    int runs = 0;
    auto command = QVControlCommand::create([&](const platform::reactive::Unit&) {
        ++runs;
        return platform::reactive::Signal<platform::reactive::Unit>::empty();
    });
    ui::testing::click(*cell->subtitleLinkButton());
    EXPECT_EQ(runs, 0);
    cell->setCommand(command);
    ui::testing::click(*cell->subtitleLinkButton());
    EXPECT_EQ(runs, 1);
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
    EXPECT_EQ(title.origin, ui::Point(25, 63 + 80 + 52));
    EXPECT_EQ(cell->subtitlePrefixLabel()->frame().origin.y, title.maxY() + 12);
    EXPECT_DOUBLE_EQ(cell->subtitleLinkButton()->frame().minX(), cell->subtitlePrefixLabel()->frame().maxX() - 3);
    EXPECT_DOUBLE_EQ(cell->subtitleSuffixLabel()->frame().maxX(), 378);

    cell->setTitle("Again");
    cell->setSubtitle("Look in " + qv_otherApplicationName() + " now");
    EXPECT_EQ(cell->titleLabel()->attributedStringValue().string(), "Again");
    EXPECT_EQ(cell->imageView()->frame(), image);
    EXPECT_EQ(cell->titleLabel()->frame(), title);
    EXPECT_EQ(row().suffix, " now");
}

} // namespace
