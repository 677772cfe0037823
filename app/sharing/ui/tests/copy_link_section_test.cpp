/*
 * Runs the copy-link section against a loaded share view model, inside a sheet on the fixture's
 * window, and follows the hand-over from that sheet to the present-link sheet. SetUp builds the
 * model and the present-link factory, section() puts a new controller on screen, and the tests
 * then click its outlets or change the model's privacy. Return codes of the share sheet gather in
 * ended, while a start made in the present sheet comes back through the event handler.
 */
#include <app/sharing/ui/copy_link_section.h>

#include "share_dialog_fixture.h"

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

// Records the starts it hears of. The count sits behind a shared pointer, so a test that copied
// that pointer can still read it once the handler, and starts with it, has been destroyed.
class Handler final : public QVCopyLinkViewEventHandler {
public:
    void copyLinkViewDidStartPresentingKevra(QVCopyLinkViewController&, const std::shared_ptr<const QVKevra>& kevra) override
    {
        starts.push_back(kevra);
        ++*startCount;
    }
    std::vector<std::shared_ptr<const QVKevra>> starts;
    // Outlives the handler.
    std::shared_ptr<int> startCount = std::make_shared<int>(0);
};

class CopyLinkSectionTest : public ShareDialogTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, because the model and the factory are built from the
        // services and the pasteboard it prepares.
        ShareDialogTest::SetUp();
        model = loadedModel();
        presentLinks = QVPresentLinkViewModelFactory::create(QVPresentLinkService::create(session, *host), pasteboard);
    }
    // The section inside a sheet on the test window, as the share dialog shows it.
    std::shared_ptr<QVCopyLinkViewController> section(bool presentRemotelyEnabled)
    {
        auto made = QVCopyLinkViewController::create(model->kevra(), model, presentRemotelyEnabled, presentLinks);
        shareSheet = ui::Window::create({ 0, 0, 600, 300 });
        shareSheet->contentView()->addSubview(made->view());
        window->beginSheet(shareSheet, [this](long code) { ended.push_back(code); });
        return made;
    }
    // Waiting for the command is not enough, since a refused change ends it too; the level is
    // therefore compared afterwards.
    void setPrivacy(unsigned long privacy)
    {
        model->setPrivacyCommand()->execute(privacy);
        ASSERT_TRUE(awaitIdle(model->setPrivacyCommand()));
        ASSERT_EQ(model->privacy().value(), privacy);
    }
    std::shared_ptr<QVShareViewModel> model;
    std::shared_ptr<QVPresentLinkViewModelFactory> presentLinks;
    std::shared_ptr<ui::Window> shareSheet;
    std::vector<long> ended;
};

TEST_F(CopyLinkSectionTest, TheLinkShowsUnlessOnlyCollaboratorsMaySeeTheKevra)
{
    auto s = section(true);
    auto& o = s->outlets();
    ASSERT_TRUE(model->shareLinkURL().value());
    EXPECT_EQ(o.linkTextField->stringValue(), model->shareLinkURL().value()->absoluteString());
    // Goes from 2 to 3 and on to 0, so the link is seen to vanish and to come back. At 3 the info
    // label stands in for the field and the button, so its isHidden() is compared without the
    // negation.
    struct Step {
        unsigned long privacy;
        bool linkShown;
    } steps[] = { { 2, true }, { 3, false }, { 0, true } };
    for (const auto& step : steps) {
        setPrivacy(step.privacy);
        EXPECT_EQ(!o.linkTextField->isHidden(), step.linkShown) << step.privacy;
        EXPECT_EQ(!o.linkButton->isHidden(), step.linkShown) << step.privacy;
        EXPECT_EQ(o.infoLabel->isHidden(), step.linkShown) << step.privacy;
    }
}

TEST_F(CopyLinkSectionTest, ReturnCopiesTheLinkOnlyWhileTheSectionIsOpen)
{
    auto s = section(true);
    auto& o = s->outlets();
    EXPECT_FALSE(o.linkTextField->isEnabled());
    EXPECT_EQ(o.linkButton->keyEquivalent(), "");
    s->opened.setValue(true);
    EXPECT_TRUE(o.linkTextField->isEnabled());
    EXPECT_FALSE(o.linkTextField->isEditable());
    EXPECT_EQ(o.linkButton->keyEquivalent(), "\r");
    ASSERT_TRUE(o.linkButton->isEnabled());
    uit::click(*o.linkButton);
    // The copy may finish in queued work, so the queue is drained before the pasteboard is read.
    testing::support::drainMain();
    EXPECT_EQ(board->stringForType(), model->shareLinkURL().value()->absoluteString());
}

TEST_F(CopyLinkSectionTest, TheCopyButtonFitsItsTitleAndTheFieldGivesUpTheSameWidth)
{
    auto s = section(true);
    auto& o = s->outlets();
    // The builder's frames: field 20…420, button 428…520.
    EXPECT_DOUBLE_EQ(o.linkButton->frame().maxX(), 520);
    // The sum stays 492 whatever the title needs: a button 110 wide would start at 410 and leave
    // the field 382, which keeps the gap of 8 between them.
    EXPECT_DOUBLE_EQ(o.linkTextField->frame().width() + o.linkButton->frame().width(), 400 + 92);
    EXPECT_DOUBLE_EQ(o.linkTextField->frame().origin.x, 20);
}

TEST_F(CopyLinkSectionTest, RemotePresentingIsOfferedOnlyWhenTheDialogAllowsIt)
{
    EXPECT_TRUE(section(false)->outlets().presentRemotelySectionView->isHidden());
    EXPECT_FALSE(section(true)->outlets().presentRemotelySectionView->isHidden());
}

TEST_F(CopyLinkSectionTest, StartClosesTheShareSheetAndOpensThePresentSheetOnTheSameWindow)
{
    auto s = section(true);
    auto handler = std::make_shared<Handler>();
    s->eventHandler = handler;
    uit::click(*s->outlets().startButton);
    EXPECT_EQ(ended, (std::vector<long> { 0 })) << "the share sheet ends with 0";
    // This pointer keeps the controller usable for the later click, although the section drops its
    // own when the sheet ends.
    auto present = s->presentLinkWindowController();
    ASSERT_TRUE(present);
    EXPECT_EQ(window->attachedSheet(), present->window()) << "on the same parent";
    uit::click(*present->outlets().startButton);
    EXPECT_EQ(handler->starts, (std::vector<std::shared_ptr<const QVKevra>> { model->kevra() }));
    EXPECT_EQ(s->presentLinkWindowController(), nullptr) << "dropped once its sheet ended";
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(CopyLinkSectionTest, TheHandlerIsKeptUntilThePresentSheetEndsAndACancelStartsNothing)
{
    auto s = section(true);
    auto handler = std::make_shared<Handler>();
    // The weak pointer watches the handler without keeping it alive, so after handler.reset() it
    // shows whether the code under test still holds on to it. The counter has to be copied before
    // that reset.
    std::weak_ptr<Handler> watched = handler;
    auto starts = handler->startCount;
    s->eventHandler = handler;
    uit::click(*s->outlets().startButton);
    handler.reset();
    ASSERT_FALSE(watched.expired()) << "the share window lets go of the section's handler as it closes";
    auto present = s->presentLinkWindowController();
    ASSERT_TRUE(present);
    uit::click(*present->outlets().cancelButton);
    EXPECT_TRUE(watched.expired()) << "let go once the present sheet ended";
    EXPECT_EQ(*starts, 0) << "a cancel starts nothing";
    EXPECT_EQ(s->presentLinkWindowController(), nullptr);
}

} // namespace
