#include <app/transfer/platform_selector.h>

#include "ui_flow_fixture.h"

#include <app/foundation/ui/button_conveniences.h>

#include <platform/ui/image.h>
#include <platform/ui/testing.h>

#include <testing/support/reference_picture.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
namespace pf = platform::foundation;

namespace {

class PlatformSelectorTest : public UIFlowTest {
protected:
    void SetUp() override
    {
        UIFlowTest::SetUp();
        defaults = pf::UserDefaults::create(temp.path() / "defaults.json");
        kevra = QVKevra::create();
        kevra->setDescriptor(*QVKevraDescriptor::modelWithDictionary(
            { { "localID", "L1" }, { "title", "Talk" }, { "currentVersion", 1 }, { "ownerUserID", 7 }, { "xmlSchemaVersion", "0" } }));
    }
    // The sheet on the test window; its return code lands in `ended`.
    std::shared_ptr<QVPlatformSelectorWindowController> present()
    {
        auto sheet = std::make_shared<QVPlatformSelectorWindowController>(*kevra, defaults);
        window->beginSheet(sheet->window(), [this](long code) { ended.push_back(code); });
        ::testing::support::drainMain();
        return sheet;
    }
    std::optional<pf::PropertyValue> stored() const { return defaults->objectForKey(kQVLastPlatformChoiceKey); }

    testing::support::TempDir temp;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<QVKevra> kevra;
    std::vector<long> ended;
};

TEST_F(PlatformSelectorTest, TheStoredChoiceSetsTheBoxes)
{
    struct Case {
        const char* name;
        std::optional<pf::PropertyValue> stored;
        bool windows, mac;
        QVPlatformSelectorResult result;
    };
    const Case cases[] = {
        { "nothing stored", std::nullopt, false, true, QVPlatformSelectorResultMac },
        { "both", pf::PropertyValue(std::int64_t(3)), true, true, QVPlatformSelectorResultBoth },
        { "Windows", pf::PropertyValue(std::int64_t(1)), true, false, QVPlatformSelectorResultWindows },
        { "Mac", pf::PropertyValue(std::int64_t(2)), false, true, QVPlatformSelectorResultMac },
        { "out of range", pf::PropertyValue(std::int64_t(7)), false, true, QVPlatformSelectorResultMac },
        { "a text", pf::PropertyValue(std::string("windows")), false, true, QVPlatformSelectorResultMac },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults->setObjectForKey(*c.stored, kQVLastPlatformChoiceKey);
        else
            defaults->removeObjectForKey(kQVLastPlatformChoiceKey);
        auto sheet = present();
        auto& o = sheet->outlets();
        EXPECT_EQ(qv_checked(*o.exportToWindowsButton), c.windows);
        EXPECT_EQ(qv_checked(*o.exportToMacButton), c.mac);
        EXPECT_EQ(sheet->result(), c.result);
        EXPECT_TRUE(o.saveButton->isEnabled());
        uit::click(*o.cancelButton);
    }
    EXPECT_EQ(ended, std::vector<long>(std::size(cases), 0L));
}

TEST_F(PlatformSelectorTest, TheTextsNameTheKevraAndTheButtonsAnswerEscapeAndReturn)
{
    auto sheet = present();
    auto& o = sheet->outlets();
    EXPECT_EQ(o.titleLabel->stringValue(), qv_formatString(text("platformSelectorDialog.title(KEVRA_TITLE:@)"), "Talk"));
    EXPECT_NE(o.titleLabel->stringValue().find("Talk"), std::string::npos);
    EXPECT_EQ(o.saveButton->title(), text("platformSelectorDialog.exportButton.title"));
    EXPECT_EQ(o.cancelButton->title(), text("platformSelectorDialog.cancelButton.title"));
    EXPECT_EQ(o.exportToWindowsLabel->stringValue(), text("platformSelectorDialog.exportToWindowsLabel.title"));
    EXPECT_EQ(o.exportToMacLabel->stringValue(), text("platformSelectorDialog.exportToMacLabel.title"));
    EXPECT_EQ(o.cancelButton->keyEquivalent(), "\x1b");
    EXPECT_EQ(o.saveButton->keyEquivalent(), "\r");
}

TEST_F(PlatformSelectorTest, WithBothBoxesOffNothingCanBeExportedAndEscapeStoresNothing)
{
    defaults->setObjectForKey(std::int64_t(3), kQVLastPlatformChoiceKey);
    auto sheet = present();
    auto& o = sheet->outlets();
    uit::click(*o.exportToWindowsButton);
    uit::click(*o.exportToMacButton);
    EXPECT_EQ(sheet->result(), QVPlatformSelectorResultNone);
    EXPECT_FALSE(o.saveButton->isEnabled());
    uit::pressKey("\r");
    sheet->outlets().saveButton->performClick();
    ::testing::support::drainMain();
    EXPECT_TRUE(ended.empty()) << "nothing chosen, nothing ends";
    uit::click(*o.exportToMacButton);
    EXPECT_TRUE(o.saveButton->isEnabled());
    EXPECT_EQ(sheet->result(), QVPlatformSelectorResultMac);

    uit::pressKey("\x1b");
    ::testing::support::drainMain();
    EXPECT_EQ(ended, (std::vector<long> { 0 }));
    EXPECT_EQ(stored(), pf::PropertyValue(std::int64_t(3))) << "a cancelled sheet keeps the last choice";
}

TEST_F(PlatformSelectorTest, ConfirmingWindowsOnlyStoresItOnDiskForTheNextSheet)
{
    auto sheet = present();
    auto& o = sheet->outlets();
    uit::click(*o.exportToWindowsButton);
    uit::click(*o.exportToMacButton);
    EXPECT_EQ(sheet->result(), QVPlatformSelectorResultWindows);
    uit::click(*o.saveButton);
    ::testing::support::drainMain();
    EXPECT_EQ(ended, (std::vector<long> { 1 }));
    // Written at once: a second reader of the file sees it.
    EXPECT_EQ(pf::UserDefaults::create(defaults->filePath())->integerForKey(kQVLastPlatformChoiceKey), 1);

    auto next = present();
    EXPECT_TRUE(qv_checked(*next->outlets().exportToWindowsButton));
    EXPECT_FALSE(qv_checked(*next->outlets().exportToMacButton));
}

TEST_F(PlatformSelectorTest, RefittingTheExportButtonKeepsItsRightEdge)
{
    auto sheet = present();
    auto& button = *sheet->outlets().saveButton;
    for (const char* title : { "Export to a portable player for every platform", "Go" }) {
        SCOPED_TRACE(title);
        auto right = button.frame().maxX();
        auto y = button.frame().origin.y;
        button.setTitle(title);
        sheet->adjustSaveButtonFrame();
        EXPECT_DOUBLE_EQ(button.frame().maxX(), right);
        EXPECT_DOUBLE_EQ(button.frame().origin.y, y);
    }
    EXPECT_GT(button.frame().width(), 0);
}

TEST_F(PlatformSelectorTest, TheSheetLooksAsDrawnBefore)
{
    auto sheet = present();
    ::testing::support::drainMain();
    ::testing::support::expectLooksAsDrawnBefore(*sheet->window(), std::filesystem::path(KEVRA_TEST_DATA_DIR) / "platform_selector.png");
}

TEST(ExportProgressPanelTest, ThePanelLooksAsDrawnBefore)
{
    uit::resetUI();
    auto panel = QVExportProgressPanel::create();
    panel->outlets().statusLabel->setStringValue("Exporting “Talk”…");
    panel->outlets().progressIndicator->setDoubleValue(40);
    ::testing::support::expectLooksAsDrawnBefore(*panel, std::filesystem::path(KEVRA_TEST_DATA_DIR) / "export_progress_panel.png");
}

TEST(ExportProgressPanelTest, ThePanelShowsItsViewWithAStatusLineABarAndAStopButton)
{
    auto panel = QVExportProgressPanel::create();
    auto& o = panel->outlets();
    ASSERT_TRUE(o.view && o.statusLabel && o.progressIndicator && o.cancelButton);
    EXPECT_EQ(panel->contentView(), o.view);
    EXPECT_EQ(o.statusLabel->superview(), o.view);
    EXPECT_EQ(o.progressIndicator->style(), ui::ProgressIndicatorStyle::Bar);
    ASSERT_TRUE(o.cancelButton->image());
    EXPECT_EQ(o.cancelButton->image(), ui::Image::named("stop_progress"));
    EXPECT_GT(o.cancelButton->image()->size().width, 0);
}

} // namespace
