/*
 * Drives the section that sets who can see a kevra, with the real view model behind it and a
 * service whose answers can be replaced. A click goes from the button through the model's command
 * to the service, and the tests compare what is lit or ticked with what the service confirmed.
 * Counting requests shows that values set by the code itself, at load or after a refusal, are not
 * sent as changes.
 */
#include <app/sharing/ui/privacy_section.h>

#include <app/foundation/ui/button_conveniences.h>
#include <app/foundation/ui/palette.h>

#include <platform/ui/image.h>

#include "share_dialog_fixture.h"

namespace ui = platform::ui;
namespace uit = platform::ui::testing;
using testing::service::CannedAnswer;

namespace {

constexpr const char* kPrivacyPath = "/api/presentations/privacy/";

class PrivacySectionTest : public ShareDialogTest {
protected:
    void SetUp() override
    {
        ShareDialogTest::SetUp();
        model = loadedModel();
        section = QVWhoCanSeeThisKevraViewController::create(model);
        window->contentView()->addSubview(section->view());
    }
    // 3 and 2 have buttons of their own; every other value falls through to the anyone button,
    // which the tests ask for with 0.
    std::shared_ptr<ui::Button> buttonFor(unsigned long privacy)
    {
        auto& o = section->outlets();
        return privacy == 3 ? o.myCollaboratorsButton : privacy == 2 ? o.peopleWithTheLinkButton : o.anyoneButton;
    }
    // The privacy the highlighted boxes stand for.
    std::vector<long> lit()
    {
        std::vector<long> shown;
        auto boxes = section->boxes();
        // Has to keep the order of section->boxes(), because the tag is picked by the box's index.
        // With only the second box filled the result is { 2 }.
        const long tags[] = { 3, 2, 0 };
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i]->fillColor().alpha() > 0)
                shown.push_back(tags[i]);
        return shown;
    }
    std::shared_ptr<QVShareViewModel> model;
    std::shared_ptr<QVWhoCanSeeThisKevraViewController> section;
};

TEST_F(PrivacySectionTest, TheLevelsCanBeChosenOnlyWhileTheSectionIsOpen)
{
    for (unsigned long privacy : { 3ul, 2ul, 0ul }) {
        EXPECT_EQ(buttonFor(privacy)->tag(), static_cast<long>(privacy));
        EXPECT_FALSE(buttonFor(privacy)->isEnabled()) << "closed: " << privacy;
    }
    section->opened.setValue(true);
    for (unsigned long privacy : { 3ul, 2ul, 0ul })
        EXPECT_TRUE(buttonFor(privacy)->isEnabled()) << "open: " << privacy;
    // After closing again, a click must have no effect, so the request count is still 0.
    section->opened.setValue(false);
    uit::click(*buttonFor(0));
    EXPECT_EQ(requestsTo(kPrivacyPath), 0u);
}

TEST_F(PrivacySectionTest, TheCurrentLevelIsLitAndChoosingItAgainAsksTheServiceAgain)
{
    section->opened.setValue(true);
    EXPECT_EQ(lit(), (std::vector<long> { 2 }));
    auto box = section->outlets().peopleWithTheLinkBox;
    EXPECT_EQ(box->fillColor(), ui::Color::white(1, 0.75));
    EXPECT_EQ(box->borderColor(), qv_boxBorderColor());
    EXPECT_EQ(section->outlets().anyoneBox->borderColor().alpha(), 0);
    // Comes before the comparison so that two missing images cannot pass as equal.
    ASSERT_TRUE(section->statusIcon.value()) << "the bundle's image of the level";
    EXPECT_EQ(section->statusIcon.value(), ui::Image::named("people-with-link"));

    uit::click(*buttonFor(2));
    ASSERT_TRUE(awaitIdle(model->setPrivacyCommand()));
    EXPECT_EQ(requestsTo(kPrivacyPath), 1u) << "the level in force is sent again";
    EXPECT_EQ(lit(), (std::vector<long> { 2 }));

    uit::click(*buttonFor(0));
    // Has to stand before awaitIdle(), which runs the queue and would let the answer in.
    EXPECT_EQ(lit(), (std::vector<long> { 0 })) << "lit at once, before the service answers";
    ASSERT_TRUE(awaitIdle(model->setPrivacyCommand()));
    EXPECT_EQ(model->lastSuccessfullySetPrivacy().value(), 0u);
    ASSERT_TRUE(section->statusIcon.value());
    EXPECT_EQ(section->statusIcon.value(), ui::Image::named("anyone"));

    // From here on changes are refused. The last confirmed level is 0, so after the failed change
    // to 3 the light has to return to 0 and not to the 2 of the start.
    presentations->setAnswer(CannedAnswer { 500, "{}" });
    uit::click(*buttonFor(3));
    ASSERT_TRUE(awaitIdle(model->setPrivacyCommand()));
    EXPECT_EQ(lit(), (std::vector<long> { 0 })) << "a refused change lights the confirmed level again";
}

TEST_F(PrivacySectionTest, OnlyTheUsersClickOnTheCheckboxSendsACopyrightChange)
{
    auto& checkbox = *section->outlets().allowOthersToDuplicateThisKevraLabel;
    section->opened.setValue(true);
    EXPECT_TRUE(qv_checked(checkbox)) << "copyright 1 at load";
    EXPECT_EQ(requestsTo(kPrivacyPath), 0u) << "showing the loaded value sends nothing";
    // Centred means that half of the spare width lies to the left: a checkbox 200 wide in a view
    // of 500 would start at 150.
    EXPECT_DOUBLE_EQ(checkbox.frame().origin.x, (section->view()->frame().width() - checkbox.frame().width()) * 0.5);

    presentations->setAnswer(CannedAnswer { 500, "{}" });
    uit::click(checkbox);
    ASSERT_TRUE(awaitIdle(model->setCopyrightCommand()));
    EXPECT_TRUE(qv_checked(checkbox)) << "the refused change is undone";
    // The count is 1 for the click alone. If ticking the box again from code were taken for a
    // user's change, it would be 2.
    EXPECT_EQ(requestsTo(kPrivacyPath), 1u) << "the value put back is not sent as a new change";

    presentations->setAnswer(std::nullopt);
    uit::click(checkbox);
    ASSERT_TRUE(awaitIdle(model->setCopyrightCommand()));
    EXPECT_EQ(model->lastSuccessfullySetCopyright().value(), 0u);
    EXPECT_FALSE(qv_checked(checkbox));
}

TEST_F(PrivacySectionTest, TheCheckboxTitleFollowsThePrivacyAndStaysCentred)
{
    auto& checkbox = *section->outlets().allowOthersToDuplicateThisKevraLabel;
    std::map<unsigned long, std::string> titles;
    for (unsigned long privacy : { 3ul, 2ul, 0ul }) {
        section->opened.setValue(true);
        uit::click(*buttonFor(privacy));
        ASSERT_TRUE(awaitIdle(model->setPrivacyCommand()));
        titles[privacy] = checkbox.title();
        EXPECT_FALSE(checkbox.title().empty());
        // The width may change with the title, so the middle is checked after each change; a kept
        // left edge would move it.
        EXPECT_DOUBLE_EQ(checkbox.frame().midX(), section->view()->frame().width() * 0.5) << privacy;
        EXPECT_EQ(section->statusDescription.value().value_or("").empty(), false);
    }
    EXPECT_NE(titles[3], titles[0]);
}

} // namespace
