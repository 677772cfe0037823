/*
 * Drives the share dialog as a user would: a test puts answers on the desk, presents the dialog as
 * a sheet, waits for the model to load, moves the clock on and then clicks or types. Loading and
 * showing are separate steps, so the usual order is present(), load() and an advance of 0.3 s or
 * more before the sections can be read. Results are read back from the sections, from hit tests
 * and rendered pixels, and from `ended`, which collects the sheet's return codes. Tests that loop
 * over cases present again in each pass and reset the dialog at its end.
 */
#include <app/sharing/ui/collaborators_section.h>
#include <app/sharing/ui/share_window.h>
#include <app/sharing/ui/suggestion_text_field.h>

#include "share_dialog_fixture.h"

#include <testing/support/reference_picture.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
using testing::service::SharingDesk;

namespace {

class ShareWindowTest : public ShareDialogTest {
protected:
    // Releases an answer that is still held before anything is taken down, also when a failed
    // ASSERT has left the test early. The dialog goes before the base class, whose session, host
    // and window it was built on.
    void TearDown() override
    {
        if (held)
            desk->releaseSharingInformation();
        dialog.reset();
        ShareDialogTest::TearDown();
    }
    // The dialog as a sheet on the test window; its return codes land in `ended`.
    void present()
    {
        model = makeModel();
        dialog = QVShareWindowController::create(model, std::make_shared<NoThumbnails>(), true,
            QVPresentLinkViewModelFactory::create(QVPresentLinkService::create(session, *host), pasteboard));
        // Appends rather than overwrites, so a dialog that ended its sheet twice would show as two
        // codes.
        window->beginSheet(dialog->window(), [this](long code) { ended.push_back(code); });
    }
    // Returns once the model says it has finished, which it also does after a load that timed out,
    // so a test that depends on the outcome checks sharingInfo() itself. The sections are not
    // built yet at this point. A failed ASSERT in here leaves only this function, and the calling
    // test goes on.
    void load()
    {
        ASSERT_TRUE(testing::support::runMainUntil([&] { return model->didFinishLoading().value(); }));
        testing::support::drainMain();
    }
    // The content each section shows, top to bottom, with "*" for the open one.
    std::vector<std::string> sections() const
    {
        std::vector<std::string> shown;
        for (const auto& section : dialog->shareSections()) {
            const auto& content = section->contentController();
            // Whatever is neither of the first two types counts as "collaborators", so that name
            // does not prove the type. Tests that use the section's controls cast the content and
            // assert the result.
            std::string name = std::dynamic_pointer_cast<QVWhoCanSeeThisKevraViewController>(content) ? "privacy"
                : std::dynamic_pointer_cast<QVCopyLinkViewController>(content)                       ? "link"
                                                                                                     : "collaborators";
            shown.push_back(section->opened.value() ? "*" + name : name);
        }
        return shown;
    }
    // Expects each section to start where the one above ends by currentHeight(), not by its
    // frame's height, which can reach further down. With heights of 50, 200 and 50 the tops would
    // lie 0, 50 and 250 below kSectionsTop. After a toggle the heights need time to settle, so
    // tests advance 3 s first.
    void expectStackedWithoutGaps() const
    {
        double y = QVShareWindowController::kSectionsTop;
        for (const auto& section : dialog->shareSections()) {
            auto frame = section->view()->frame();
            EXPECT_EQ(frame.origin.x, 30);
            // Starting at 30 and being 60 narrower than the window leaves a margin of 30 on the
            // right as well.
            EXPECT_EQ(frame.width(), dialog->window()->frame().width() - 60);
            EXPECT_DOUBLE_EQ(frame.origin.y, y);
            y += section->currentHeight();
        }
    }
    std::shared_ptr<QVShareViewModel> model;
    std::shared_ptr<QVShareWindowController> dialog;
    // Stays empty while the sheet is up. Closing or dismissing the dialog gives 1, starting a
    // remote presentation gives 0.
    std::vector<long> ended;
    // True while the desk holds back its answer. A test sets it along with
    // holdSharingInformation() and clears it when it releases, so TearDown does not release a
    // second time.
    bool held = false;
};

TEST_F(ShareWindowTest, AnOwnerSeesThreeSectionsWithPrivacyOpenAFewTenthsAfterTheLoad)
{
    present();
    load();
    EXPECT_TRUE(dialog->shareSections().empty());
    EXPECT_FALSE(dialog->progressPie()->isHidden());
    EXPECT_TRUE(dialog->outlets().kevraTitleLabel->isHidden());
    // The two steps pin the delay from both sides: at 0.2 s nothing has changed, and the further
    // 0.1 s reaches the 0.3 s at which the sections and the title replace the progress pie.
    advance(0.2);
    EXPECT_TRUE(dialog->shareSections().empty()) << "not before 0.3 s";
    advance(0.1);
    EXPECT_EQ(sections(), (std::vector<std::string> { "*privacy", "link", "collaborators" }));
    EXPECT_TRUE(dialog->progressPie()->isHidden());
    EXPECT_FALSE(dialog->outlets().kevraTitleLabel->isHidden());
    EXPECT_EQ(dialog->outlets().kevraTitleLabel->stringValue(), "Quarterly");
    expectStackedWithoutGaps();
}

TEST_F(ShareWindowTest, OpeningASectionClosesTheOpenOneAndRestacksThem)
{
    present();
    load();
    advance(0.3);
    auto collaborators = dialog->shareSections().back();
    uit::click(*collaborators->headerButton());
    EXPECT_EQ(sections(), (std::vector<std::string> { "privacy", "link", "*collaborators" }));
    // The opened flags change with the click itself, so sections() could be read at once; the
    // frames are compared only after the animation has had time to end.
    advance(3);
    expectStackedWithoutGaps();
    // A second click on the same header closes its section, which leaves all three closed.
    uit::click(*collaborators->headerButton());
    EXPECT_EQ(sections(), (std::vector<std::string> { "privacy", "link", "collaborators" })) << "closing opens nothing else";
    advance(3);
    expectStackedWithoutGaps();
}

// A closed section is only as tall as its header: what its full frame would reach below that
// (the Close button among it) takes clicks of its own.
TEST_F(ShareWindowTest, CloseClosesTheDialogWhicheverSectionIsOpen)
{
    struct Case {
        const char* name;
        bool owner;
        int clicked; // the section whose header is clicked, or -1
        std::vector<std::string> expected;
    };
    // The clicks start from the section the dialog opens by itself: privacy for an owner, the link
    // for anybody else. Clicking 0 as an owner therefore closes privacy and leaves nothing open,
    // and in another's dialog index 1 is the collaborators section, because privacy is not there.
    const Case cases[] = {
        { "privacy open", true, -1, { "*privacy", "link", "collaborators" } },
        { "link open", true, 1, { "privacy", "*link", "collaborators" } },
        { "collaborators open", true, 2, { "privacy", "link", "*collaborators" } },
        { "all closed", true, 0, { "privacy", "link", "collaborators" } },
        { "another's, link open", false, -1, { "*link", "collaborators" } },
        { "another's, collaborators open", false, 1, { "link", "*collaborators" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        desk->putSharingInformation("k1", information(c.owner));
        present();
        load();
        advance(0.3);
        const auto& shown = dialog->shareSections();
        if (c.clicked >= 0)
            uit::click(*shown[static_cast<std::size_t>(c.clicked)]->headerButton());
        advance(3);
        ASSERT_EQ(sections(), c.expected);
        auto close = dialog->outlets().closeButton;
        // Hit testing starts at the content view, so a section's frame lying over the button would
        // be found in its place; calling the button directly would not show that.
        auto centre = close->convertPointToView({ close->bounds().midX(), close->bounds().midY() }, nullptr);
        EXPECT_TRUE(dialog->window()->contentView()->hitTest(centre) == close) << "the button takes its own clicks";
        auto content = dialog->window()->contentView();
        for (const auto& section : shown) {
            auto frame = section->view()->frame();
            // Probes one point below the visible part, halfway across: a section at y 100 that is
            // 50 high is tested at y 151. Finding nothing, another section or the dialog itself is
            // fine, but not this section or a view inside it.
            auto below = content->convertPointToView({ frame.midX(), frame.minY() + section->currentHeight() + 1 }, nullptr);
            auto hit = content->hitTest(below);
            EXPECT_TRUE(!hit || !hit->isDescendantOf(*section->view())) << "a section takes a click below its visible height";
        }
        uit::click(*close);
        EXPECT_EQ(ended, (std::vector<long> { 1 }));
        // If the click did not end the sheet, it is ended by hand, so that the next case can
        // present on the same window. A code this adds to `ended` is cleared when the next pass
        // begins.
        if (ended.empty())
            window->endSheet(dialog->window(), 0);
        dialog.reset();
    }
}

TEST_F(ShareWindowTest, AnotherCollaboratorSeesTheLinkOpenAndNoPrivacy)
{
    desk->putSharingInformation("k1", information(false));
    present();
    load();
    advance(0.3);
    EXPECT_EQ(sections(), (std::vector<std::string> { "*link", "collaborators" }));
    expectStackedWithoutGaps();
}

TEST_F(ShareWindowTest, AFailedFirstLoadOffersARetry)
{
    desk->holdSharingInformation();
    held = true;
    present();
    // With the answer held back, only the timeout can finish the load, so load() returns while
    // sharingInfo() is still empty.
    advance(QVShareViewModel::kLoadTimeout);
    load();
    ASSERT_FALSE(model->sharingInfo().value());
    // Released before the alert is answered, because the retry asks the desk again and would
    // otherwise wait for the timeout once more.
    desk->releaseSharingInformation();
    held = false;
    // The answer is queued before the alert exists; the alert comes up during the advance that
    // follows and takes it. The first button retries, the second closes the dialog.
    uit::answerNextAlert(ui::ModalResponse::AlertFirstButton);
    advance(0.3);
    EXPECT_EQ(uit::pendingAnswers(), 0u) << "the retry alert was shown";
    // Waits for the information as well as the finish, since the failed load had already finished
    // once and that flag alone would not tell the two loads apart.
    ASSERT_TRUE(testing::support::runMainUntil([&] { return model->sharingInfo().value().has_value() && model->didFinishLoading().value(); }));
    testing::support::drainMain();
    advance(0.3);
    EXPECT_EQ(sections(), (std::vector<std::string> { "*privacy", "link", "collaborators" }));
    EXPECT_TRUE(ended.empty());
}

TEST_F(ShareWindowTest, DismissingTheRetryAlertClosesTheDialog)
{
    desk->holdSharingInformation();
    held = true;
    present();
    advance(QVShareViewModel::kLoadTimeout);
    load();
    // The desk is still holding its answer here, and the release is left to TearDown.
    uit::answerNextAlert(ui::ModalResponse::AlertSecondButton);
    advance(0.3);
    EXPECT_EQ(ended, (std::vector<long> { 1 }));
    EXPECT_TRUE(dialog->shareSections().empty());
}

TEST_F(ShareWindowTest, TheDialogClosesWhenTheUserIsNoCollaboratorAnyMore)
{
    present();
    load();
    advance(0.3);
    // Changed only after the dialog is up, so the first load still sees an owner. The new answer
    // takes ownership away and adds an editor who is somebody else; the refresh then has to end
    // the sheet without any click.
    auto without = SharingDesk::sharingInformation();
    without["is_owner"] = false;
    without["editors"].append(SharingDesk::collaborator(8, "ed@example.com", 2));
    desk->putSharingInformation("k1", without);
    model->refreshSharingInfoCommand()->execute(platform::reactive::Unit {});
    ASSERT_TRUE(testing::support::runMainUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, (std::vector<long> { 1 }));
}

// By the keyboard alone: Tab reaches every control of the dialog (the privacy choices and the
// copy box, each section's header, Close) and Space works each one; a header opened with Space
// shows its section, whose controls Tab then reaches.
TEST_F(ShareWindowTest, TabReachesEveryControlAndSpaceWorksIt)
{
    present();
    load();
    advance(0.3);
    const auto parts = dialog->shareSections();
    ASSERT_EQ(parts.size(), 3u);
    auto privacy = std::dynamic_pointer_cast<QVWhoCanSeeThisKevraViewController>(parts[0]->contentController());
    auto collaborators = std::dynamic_pointer_cast<QVCollaboratorsViewController>(parts[2]->contentController());
    ASSERT_TRUE(privacy && collaborators);
    auto window = dialog->window();
    ASSERT_TRUE(window->isKeyWindow());
    // What has the keyboard: a control, or the field whose editor has it.
    auto focused = [&]() -> std::shared_ptr<ui::View> {
        auto responder = window->firstResponder();
        // While a text field is edited, the first responder is its field editor, a text view, and
        // not the field. Without mapping it back, the invite field would never appear among the
        // views reached.
        if (auto editor = std::dynamic_pointer_cast<ui::TextView>(responder); editor && editor->isFieldEditor())
            for (auto field : { std::static_pointer_cast<ui::TextField>(collaborators->outlets().collabSearchTextField) })
                if (field->currentEditor() == editor)
                    return field;
        return std::dynamic_pointer_cast<ui::View>(responder);
    };
    // Presses Tab the given number of times and lists each view once, in the order first reached.
    // Going round the loop more than once adds nothing, and a press that leaves no view focused is
    // passed over.
    auto tabbedTo = [&](int presses) {
        std::vector<std::shared_ptr<ui::View>> reached;
        for (int i = 0; i < presses; ++i) {
            uit::pressKeyCode(ui::KeyCode::Tab);
            if (auto view = focused(); view && std::find(reached.begin(), reached.end(), view) == reached.end())
                reached.push_back(view);
        }
        return reached;
    };
    auto reaches = [](const std::vector<std::shared_ptr<ui::View>>& reached, const std::shared_ptr<ui::View>& view) {
        return std::find(reached.begin(), reached.end(), view) != reached.end();
    };
    // Twice the eight stops checked below, so the loop may begin anywhere and may hold further
    // stops.
    const auto reached = tabbedTo(16);
    const auto& p = privacy->outlets();
    struct Stop {
        const char* name;
        std::shared_ptr<ui::View> view;
    };
    const Stop stops[] = {
        { "my collaborators", p.myCollaboratorsButton }, { "people with the link", p.peopleWithTheLinkButton }, { "anyone", p.anyoneButton },
        { "allow a copy", p.allowOthersToDuplicateThisKevraLabel }, { "privacy header", parts[0]->headerButton() },
        { "link header", parts[1]->headerButton() }, { "collaborators header", parts[2]->headerButton() },
        { "Close", dialog->outlets().closeButton },
    };
    for (const auto& stop : stops)
        EXPECT_TRUE(reaches(reached, stop.view)) << "Tab never reached " << stop.name;
    // Space on the collaborators' header opens that section.
    for (int i = 0; i < 20 && focused() != parts[2]->headerButton(); ++i)
        uit::pressKeyCode(ui::KeyCode::Tab);
    // The search gives up after 20 presses, so a header that cannot be reached fails here instead
    // of looping for ever.
    ASSERT_EQ(focused(), parts[2]->headerButton());
    uit::pressKey(" ");
    advance(3);
    EXPECT_EQ(sections(), (std::vector<std::string> { "privacy", "link", "*collaborators" }));
    const auto inSection = tabbedTo(16);
    const auto& c = collaborators->outlets();
    EXPECT_TRUE(reaches(inSection, c.collabSearchTextField)) << "Tab never reached the invite field";
    EXPECT_TRUE(reaches(inSection, c.collaboratorRolePopUp)) << "Tab never reached the role";
    // Opening the collaborators closed privacy. Its buttons still exist, but they must have left
    // the Tab loop.
    EXPECT_FALSE(reaches(inSection, p.anyoneButton)) << "Tab reached a control of a closed section";
}

// The suggestions are chosen by the keyboard: Down selects the first, and Return takes it into
// the field, though Return is also the key of Add, which could add the typed address.
TEST_F(ShareWindowTest, DownAndReturnChooseASuggestionBeforeAddTakesReturn)
{
    Json::Value contacts;
    contacts["message"] = "ok";
    for (auto [id, name, email] : { std::tuple { 1, "Anna Bell", "anna@example.com" }, std::tuple { 2, "Annette Cole", "annette@example.com" } }) {
        Json::Value contact;
        contact["id"] = id;
        contact["name"] = name;
        contact["email"] = email;
        contacts["data"].append(contact);
    }
    desk->putContactsAnswer(contacts);
    present();
    load();
    advance(0.3);
    auto section = dialog->shareSections().back();
    uit::click(*section->headerButton());
    advance(3);
    auto collaborators = std::dynamic_pointer_cast<QVCollaboratorsViewController>(section->contentController());
    ASSERT_TRUE(collaborators);
    auto field = collaborators->outlets().collabSearchTextField;
    dialog->window()->makeFirstResponder(field);
    // A whole address, which Add could add as it stands.
    uit::typeText("anna@example.com");
    // The matches arrive after a delay and by way of the main queue, so the clock and the queue
    // are both moved on before waiting for the popover.
    advance(0.3);
    testing::support::drainMain();
    ASSERT_TRUE(testing::support::runMainUntil([&] { return field->autocompletePopover()->isShown(); }));
    // Taken before the keys are pressed, so the comparison at the end covers only what Down and
    // Return caused.
    const auto asked = requestsTo("/api/presentations/setpermission/");
    uit::pressKeyCode(ui::KeyCode::DownArrow);
    uit::pressKeyCode(ui::KeyCode::Return);
    // Lets a request that Return might have queued go out, so that it would be noticed below.
    testing::support::drainMain();
    EXPECT_EQ(field->stringValue(), "anna@example.com");
    // The text alone proves nothing, as the same address had been typed. Only the selected contact
    // shows that the suggestion was taken.
    ASSERT_TRUE(field->selectedContact.value());
    EXPECT_EQ(field->selectedContact.value()->email(), "anna@example.com");
    EXPECT_FALSE(field->autocompletePopover()->isShown());
    EXPECT_EQ(requestsTo("/api/presentations/setpermission/"), asked) << "Return added somebody while choosing";
}

// Escape closes the dialog as its Close button does; while the collaborator field offers its
// matches, the first Escape only closes that list.
TEST_F(ShareWindowTest, EscapeClosesTheSuggestionsFirstAndThenTheDialog)
{
    Json::Value contacts;
    contacts["message"] = "ok";
    for (auto [id, name, email] : { std::tuple { 1, "Anna Bell", "anna@example.com" }, std::tuple { 2, "Annette Cole", "annette@example.com" } }) {
        Json::Value contact;
        contact["id"] = id;
        contact["name"] = name;
        contact["email"] = email;
        contacts["data"].append(contact);
    }
    desk->putContactsAnswer(contacts);
    for (bool offered : { true, false }) {
        SCOPED_TRACE(offered ? "with the matches shown" : "without matches");
        ended.clear();
        present();
        load();
        advance(0.3);
        auto section = dialog->shareSections().back();
        uit::click(*section->headerButton());
        advance(3);
        auto collaborators = std::dynamic_pointer_cast<QVCollaboratorsViewController>(section->contentController());
        ASSERT_TRUE(collaborators);
        auto field = collaborators->outlets().collabSearchTextField;
        ASSERT_TRUE(dialog->window()->isKeyWindow());
        dialog->window()->makeFirstResponder(field);
        // "ann" begins both contacts' names and addresses, while "zzz" occurs in neither, so the
        // second pass has no list to close.
        uit::typeText(offered ? "ann" : "zzz");
        advance(0.3);
        testing::support::drainMain();
        if (offered) {
            ASSERT_TRUE(testing::support::runMainUntil([&] { return field->autocompletePopover()->isShown(); }));
            uit::pressKey(ui::KeyCharacters::Escape);
            EXPECT_FALSE(field->autocompletePopover()->isShown());
            EXPECT_TRUE(ended.empty()) << "the dialog stays";
        } else {
            EXPECT_FALSE(field->autocompletePopover()->isShown());
        }
        // The second Escape when matches were offered and the first when there were none. Either
        // way it ends the sheet once, with the code Close gives.
        uit::pressKey(ui::KeyCharacters::Escape);
        EXPECT_EQ(ended, (std::vector<long> { 1 }));
        dialog.reset();
    }
}

// Ctrl+W closes the dialog as it closes the program's other windows, wherever the keyboard is
// in it: on the dialog itself or in the collaborator field.
TEST_F(ShareWindowTest, CtrlWClosesTheDialog)
{
    for (bool inTheField : { false, true }) {
        SCOPED_TRACE(inTheField ? "typing in the collaborator field" : "the dialog itself");
        ended.clear();
        present();
        load();
        advance(0.3);
        ASSERT_TRUE(dialog->window()->isKeyWindow());
        if (inTheField) {
            auto section = dialog->shareSections().back();
            uit::click(*section->headerButton());
            advance(3);
            auto collaborators = std::dynamic_pointer_cast<QVCollaboratorsViewController>(section->contentController());
            ASSERT_TRUE(collaborators);
            dialog->window()->makeFirstResponder(collaborators->outlets().collabSearchTextField);
            // Typing makes the field's editor the receiver of keys, so Ctrl+W has to work from
            // there and not end up as text.
            uit::typeText("zzz");
            advance(0.3);
        }
        uit::pressKey("w", ui::ModifierFlags::Control);
        EXPECT_EQ(ended, (std::vector<long> { 1 }));
        if (ended.empty())
            window->endSheet(dialog->window(), 0);
        dialog.reset();
    }
}

TEST_F(ShareWindowTest, StartingARemotePresentationReachesTheDialogsHandler)
{
    struct Handler final : QVShareWindowEventHandler {
        void shareWindowDidStartPresentingKevra(QVShareWindowController&, const std::shared_ptr<const QVKevra>& kevra) override { started = kevra; }
        std::shared_ptr<const QVKevra> started;
    };
    auto handler = std::make_shared<Handler>();
    present();
    dialog->eventHandler = handler;
    load();
    advance(0.3);
    auto linkSection = dialog->shareSections()[1];
    auto link = std::dynamic_pointer_cast<QVCopyLinkViewController>(linkSection->contentController());
    ASSERT_TRUE(link);
    // An owner's dialog opens with privacy, so the link section has to be opened before its button
    // can be clicked.
    uit::click(*linkSection->headerButton());
    uit::click(*link->outlets().startButton);
    // The section's start button ends the sheet with 0 and brings up the present-link window. The
    // handler hears of the start through that second window's own button.
    EXPECT_EQ(ended, (std::vector<long> { 0 }));
    ASSERT_TRUE(link->presentLinkWindowController());
    uit::click(*link->presentLinkWindowController()->outlets().startButton);
    // Compares pointers: the handler must be given the very object the model holds.
    EXPECT_EQ(handler->started, model->kevra());
}

// While one section closes and another opens, each header stays as it is: the content fading out
// above it or in below it never shows in the header's line (here right of its status text).
TEST_F(ShareWindowTest, NoFadingContentShowsInAHeaderWhileSectionsToggle)
{
    present();
    load();
    advance(3);
    auto window = dialog->window();
    // Read once at rest from a corner of the dialog and used as the plain colour for all later
    // frames.
    const ui::Image::Pixel background = window->renderToImage()->pixelAt(10, 10);
    auto strayPixelsInHeaders = [&] {
        auto image = window->renderToImage();
        // The image can have more pixels than the window has points: 1200 pixels for a width of
        // 600 gives a scale of 2, and the half-point steps below then visit every pixel.
        const double scale = static_cast<double>(image->pixelWidth()) / window->frame().width();
        int stray = 0;
        for (const auto& section : dialog->shareSections()) {
            // The position as drawn at this moment of the animation. The frame can already hold
            // the final place, and the scan would then look beside the header.
            const double top = section->view()->layer()->presentationPosition().y;
            const double left = section->view()->frame().minX();
            // Covers the part of the header expected to be blank: from 400 points in, past the
            // status text, to 10 short of the right edge, with the top 9 and bottom 4 points left
            // out.
            for (double y = top + 9; y < top + section->closedHeight() - 4; y += 0.5)
                for (double x = left + 400; x < left + section->view()->frame().width() - 10; x += 0.5) {
                    auto p = image->pixelAt(int(x * scale), int(y * scale));
                    // Counts a sample once if one of its channels is off by more than 24. Against
                    // a background of 240, a value of 216 still passes and 215 does not.
                    stray += std::abs(p.r - background.r) > 24 || std::abs(p.g - background.g) > 24 || std::abs(p.b - background.b) > 24;
                }
        }
        return stray;
    };
    // The scanned area has to be blank at rest, or stray pixels found later could not be put down
    // to the fading.
    ASSERT_EQ(strayPixelsInHeaders(), 0) << "at rest";
    // Privacy is open at first, so the clicks open the collaborators, then privacy again, then the
    // link, and each one closes the section opened before it. Every toggle thus has content fading
    // out and in at once.
    for (auto toggled : { dialog->shareSections().back(), dialog->shareSections().front(), dialog->shareSections()[1] }) {
        uit::click(*toggled->headerButton());
        // Twenty steps of 25 ms look at the first half second of each toggle; the 3 s afterwards
        // let it settle before the next click.
        for (int step = 1; step <= 20; ++step) {
            advance(0.025);
            EXPECT_EQ(strayPixelsInHeaders(), 0) << step * 25 << " ms after a toggle";
        }
        advance(3);
    }
}

// An open section's title stands on its header's line, beside the chevron, and shows there once
// the status line has gone.
TEST_F(ShareWindowTest, AnOpenSectionsTitleStandsBesideItsChevron)
{
    present();
    load();
    advance(3);
    auto collaborators = dialog->shareSections().back();
    uit::click(*collaborators->headerButton());
    advance(3);
    auto content = std::dynamic_pointer_cast<QVCollaboratorsViewController>(collaborators->contentController());
    ASSERT_TRUE(content);
    auto title = content->outlets().titleLabel;
    auto window = dialog->window();
    // The title and the chevron are converted from their own coordinates to the content view's, as
    // they could not be compared otherwise.
    const auto chevron = collaborators->dropUpButton()->convertRectToView(collaborators->dropUpButton()->bounds(), window->contentView().get());
    const auto titleRect = title->convertRectToView(title->bounds(), window->contentView().get());
    EXPECT_NEAR(titleRect.midY(), chevron.midY(), 0.5) << "on the chevron's line";
    EXPECT_GT(titleRect.minX(), chevron.maxX()) << "beside it";
    auto image = window->renderToImage();
    const double scale = static_cast<double>(image->pixelWidth()) / window->frame().width();
    // Counts dark samples, those with red below 100, in the first 80 points of the title. At
    // half-point steps one pixel can be counted several times, so the limit of 20 means that some
    // text is drawn and is no measure of its size.
    int ink = 0;
    for (double y = titleRect.minY(); y < titleRect.maxY(); y += 0.5)
        for (double x = titleRect.minX(); x < titleRect.minX() + 80; x += 0.5)
            ink += image->pixelAt(int(x * scale), int(y * scale)).r < 100;
    EXPECT_GT(ink, 20) << "the title is drawn, not cut by the header's clip";
}

TEST_F(ShareWindowTest, AnOwnersDialogLooksAsDrawnBefore)
{
    present();
    load();
    // The picture shows the dialog at rest, so the opening has to be over before it is compared.
    advance(3);
    ::testing::support::expectLooksAsDrawnBefore(*dialog->window(), std::filesystem::path(KEVRA_TEST_DATA_DIR) / "share_window.png");
}

} // namespace
