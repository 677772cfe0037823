/*
 * Shows the present-link sheet on the fixture's window and follows it through the fetch of its
 * address, a failed fetch, a start, a cancel and a rename. present() wires up the handler and
 * gathers the return codes in ended, where 1 stands for a start and 0 for a cancel. arrived() runs
 * the main queue until the fetch is settled, so whatever is checked before it sees the sheet still
 * loading.
 */
#include <app/sharing/ui/present_link_window.h>

#include "share_dialog_fixture.h"

namespace ui = platform::ui;
namespace uit = platform::ui::testing;

namespace {

constexpr const char* kLink = "https://kevra.example/p/k1?auth_key=a1";

// Notes during the callback whether the sheet still has a parent window; by the time the click
// returns, the sheet has ended and the test could no longer tell.
class Handler final : public QVPresentLinkWindowEventHandler {
public:
    void presentLinkWindowDidStartPresentingKevra(platform::ui::WindowController& controller, const std::shared_ptr<const QVKevra>& kevra) override
    {
        starts.push_back(kevra);
        sheetWasUp = controller.window()->sheetParent() != nullptr;
    }
    std::vector<std::shared_ptr<const QVKevra>> starts;
    bool sheetWasUp = false;
};

class PresentLinkWindowTest : public ShareDialogTest {
protected:
    void SetUp() override
    {
        ShareDialogTest::SetUp();
        factory = QVPresentLinkViewModelFactory::create(QVPresentLinkService::create(session, *host), pasteboard);
    }
    // The sheet for the kevra, shown on the test window; the return code lands in `ended`.
    std::shared_ptr<QVPresentLinkWindowController> present(const std::shared_ptr<const QVKevra>& of)
    {
        auto sheet = QVPresentLinkWindowController::create(of, *factory);
        sheet->eventHandler = handler;
        window->beginSheet(sheet->window(), [this](long code) { ended.push_back(code); });
        return sheet;
    }
    // True for an address as well as for a failure, so the caller still has to check which of the
    // two it got.
    bool arrived(const QVPresentLinkWindowController& sheet)
    {
        return testing::support::runMainUntil([&] { return sheet.viewModel()->presentLink().value() || sheet.viewModel()->presentLinkFailed().value(); });
    }
    std::shared_ptr<QVPresentLinkViewModelFactory> factory;
    std::shared_ptr<Handler> handler = std::make_shared<Handler>();
    std::vector<long> ended;
};

TEST_F(PresentLinkWindowTest, TheSpinnerTurnsUntilTheAddressArrivesAndTheCopyButtonCopiesIt)
{
    // The answer is in place before the sheet is made, so the fetch finds it whenever it begins.
    desk->putPresentLinkAnswer("k1", [] { Json::Value v; v["url"] = kLink; return v; }());
    auto sheet = present(kevra());
    auto& o = sheet->outlets();
    // The main queue has not been run since the sheet was made, so this is the state in which the
    // user waits.
    EXPECT_TRUE(o.progressIndicator->isAnimating());
    EXPECT_FALSE(o.progressIndicator->isHidden());
    EXPECT_TRUE(o.linkCopyButton->isHidden());
    EXPECT_TRUE(o.linkTextField->isHidden());
    EXPECT_EQ(o.kevraTitleTextField->stringValue(), "Quarterly");

    ASSERT_TRUE(arrived(*sheet));
    EXPECT_FALSE(o.progressIndicator->isAnimating());
    EXPECT_TRUE(o.progressIndicator->isHidden());
    EXPECT_FALSE(o.linkTextField->isHidden());
    EXPECT_EQ(o.linkTextField->stringValue(), kLink);
    EXPECT_TRUE(o.failureTextField->isHidden());
    ASSERT_TRUE(o.linkCopyButton->isEnabled());
    uit::click(*o.linkCopyButton);
    testing::support::drainMain();
    EXPECT_EQ(board->stringForType(), std::optional<std::string>(kLink));
}

TEST_F(PresentLinkWindowTest, AFailedFetchStopsTheSpinnerAndSaysSoAndTheSheetCanStillBeCancelled)
{
    auto sheet = present(kevra()); // the service knows no present link for "k1"
    ASSERT_TRUE(arrived(*sheet));
    auto& o = sheet->outlets();
    EXPECT_FALSE(o.progressIndicator->isAnimating());
    EXPECT_TRUE(o.progressIndicator->isHidden());
    EXPECT_FALSE(o.failureTextField->isHidden());
    EXPECT_FALSE(o.failureTextField->stringValue().empty());
    EXPECT_TRUE(o.linkCopyButton->isHidden());
    uit::click(*o.cancelButton);
    EXPECT_EQ(ended, (std::vector<long> { 0 }));
    EXPECT_TRUE(handler->starts.empty()) << "cancelling starts nothing";
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(PresentLinkWindowTest, StartTellsTheHandlerWhileTheSheetIsUpThenEndsWithOne)
{
    // kevra() makes a new object on every call. Keeping this one lets the test check that the
    // handler receives the very same object, not just an equal one.
    auto of = kevra();
    auto sheet = present(of);
    uit::click(*sheet->outlets().startButton);
    ASSERT_EQ(handler->starts.size(), 1u);
    EXPECT_EQ(handler->starts[0], of);
    EXPECT_TRUE(handler->sheetWasUp) << "the handler hears of the start before the sheet ends";
    EXPECT_EQ(ended, (std::vector<long> { 1 }));

    // Without a handler the start has nobody to tell, yet the sheet must still end with 1. The
    // codes of both sheets share one list, hence { 1, 1 }, while starts stays at the one entry
    // from before.
    auto unheard = present(of);
    unheard->eventHandler.reset();
    uit::click(*unheard->outlets().startButton);
    EXPECT_EQ(ended, (std::vector<long> { 1, 1 }));
    EXPECT_EQ(handler->starts.size(), 1u);
}

TEST_F(PresentLinkWindowTest, TheTitleFollowsARenameWhileTheSheetIsUp)
{
    auto made = kevra();
    auto sheet = present(made);
    // The new descriptor is a changed model set on the same kevra the sheet was made with. No
    // queue is run before the check, so the title has to follow within this call.
    made->setDescriptor(made->descriptor()->modelByUpdatingPropertiesWithDictionary({ { "title", std::string("Renamed") } }));
    EXPECT_EQ(sheet->outlets().kevraTitleTextField->stringValue(), "Renamed");
}

} // namespace
