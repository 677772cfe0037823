/*
 * Tests the collaborator avatar from the text rules up to the drawn pixels. A name is hashed to a
 * number, the number selects one of eight shades, and the name or email yields a short monogram;
 * the first two tests check these rules without a window. The AvatarTest cases then pass
 * collaborators to a view through setupWith and read the text from its field and the shade from
 * its layer. The view needs its text field connected before awakeFromBuild or setupWith is called.
 */
#include "controls_fixture.h"

#include <app/controls/collaborators_avatar_view.h>
#include <app/foundation/ui/palette.h>

#include <platform/base/assert.h>
#include <platform/ui/animation.h>
#include <platform/ui/shape_layers.h>

#include <climits>

namespace ui = platform::ui;

namespace {

// A collaborator with fixed values. Either value may be absent, which the tests keep distinct from
// a blank string.
class Person final : public QVCollaborator {
public:
    Person(std::optional<std::string> name, std::optional<std::string> email) : m_name(std::move(name)), m_email(std::move(email)) {}
    static std::shared_ptr<Person> make(std::optional<std::string> name, std::optional<std::string> email = std::nullopt)
    {
        return std::make_shared<Person>(std::move(name), std::move(email));
    }
    std::optional<std::string> name() const override { return m_name; }
    std::optional<std::string> email() const override { return m_email; }

private:
    std::optional<std::string> m_name, m_email;
};

// Each step multiplies the hash by 31 and adds the next scalar: "abc" gives 97, then 97 * 31 + 98
// = 3105, then 3105 * 31 + 99 = 96354. The shade is the remainder of the magnitude divided by 8,
// here 2. The ten-letter case overflows to a negative number, and its magnitude still leaves 3.
TEST(CollaboratorsAvatarColorTest, HashesUnicodeScalarsWrappingInThirtyTwoBits)
{
    struct Case {
        const char* text;
        std::int32_t hash;
        std::int32_t shade;
    } cases[] = {
        { "", 0, 0 },
        { "abc", 96354, 2 },
        { "abcdefghij", -634317659, 3 },
        { "\u00e9", 233, 1 },       // precomposed: one scalar
        { "e\u0301", 3900, 4 },     // base letter and combining accent: two
        { " ", 32, 0 },
        { "\U0001F600", 0x1F600, 0 }, // one scalar outside the basic plane
        { "a\xFF", 97 * 31 + 0xFFFD, (97 * 31 + 0xFFFD) % 8 }, // a bad byte counts as U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollaboratorsAvatarColor::hashFor(c.text), c.hash) << c.text;
        EXPECT_EQ(CollaboratorsAvatarColor::shadeIndexForHash(c.hash), c.shade) << c.text;
    }
    // The magnitude 2147483648 does not fit in a signed 32-bit integer, so plain negation would
    // overflow; its remainder by 8 is 0.
    EXPECT_EQ(CollaboratorsAvatarColor::shadeIndexForHash(INT32_MIN), 0) << "the most negative hash is its own magnitude";
    EXPECT_EQ(CollaboratorsAvatarColor::shadeIndexForHash(-9), 1);
    EXPECT_EQ(CollaboratorsAvatarColor::colorShadeFor(0), qv_colorWithHexRGB(0x3181FF));
    EXPECT_EQ(CollaboratorsAvatarColor::colorShadeFor(7), qv_colorWithHexRGB(0xDFAB29));
    // Valid indices run from 0 to 7, and an index beyond either end gets the same fallback colour.
    EXPECT_EQ(CollaboratorsAvatarColor::colorShadeFor(8), qv_colorWithHexRGB(0x475262));
    EXPECT_EQ(CollaboratorsAvatarColor::colorShadeFor(-1), qv_colorWithHexRGB(0x475262));
}

TEST(CollaboratorTest, NameOrEmailAndMonogram)
{
    struct Case {
        std::optional<std::string> name, email;
        const char* nameOrEmail;
        const char* monogram;
    } cases[] = {
        { "Ada Lovelace", "ada@example.com", "Ada Lovelace", "AL" },
        { "  ada   byron  lovelace ", std::nullopt, "  ada   byron  lovelace ", "al" }, // first and last word, case kept
        { "Ada", std::nullopt, "Ada", "A" },
        { "   ", "grace.hopper@navy.example", "grace.hopper@navy.example", "gn" }, // blank name: from the address
        { std::nullopt, "x@y@zeta.example", "x@y@zeta.example", "xz" },
        { std::nullopt, std::nullopt, "", "" },
        { "Ada\tLovelace", std::nullopt, "Ada\tLovelace", "A" }, // only spaces separate words
        { "\U0001F469\u200D\U0001F4BB Coder", std::nullopt, "\U0001F469\u200D\U0001F4BB Coder", "\U0001F469\u200D\U0001F4BB" "C" },
        { "e\u0301mile zola", std::nullopt, "e\u0301mile zola", "e\u0301z" },
    };
    for (const auto& c : cases) {
        const Person person(c.name, c.email);
        EXPECT_EQ(person.nameOrEmail(), c.nameOrEmail) << c.nameOrEmail;
        EXPECT_EQ(person.monogram(), c.monogram) << c.nameOrEmail;
    }
}

class AvatarTest : public ControlsTest {
protected:
    // Connects the field by hand before awakeFromBuild, which asserts that it is there. The field
    // covers y from 8 to 24 of the 32-point view.
    void SetUp() override
    {
        ControlsTest::SetUp();
        avatar = place(CollaboratorsAvatarView::create({ 20, 20, 32, 32 }));
        field = ui::TextField::create({ 0, 8, 32, 16 });
        avatar->addSubview(field);
        avatar->setInitialNameField(field);
        avatar->awakeFromBuild();
    }
    std::shared_ptr<CollaboratorsAvatarView> avatar;
    std::shared_ptr<ui::TextField> field;
};

TEST_F(AvatarTest, ShowsTheMonogramOnTheShadeOfTheName)
{
    EXPECT_FALSE(field->isEditable());
    EXPECT_FALSE(field->isBezeled());
    avatar->setupWith(Person::make("abc"));
    EXPECT_EQ(field->stringValue(), "a");
    EXPECT_EQ(avatar->layer()->backgroundColor(), CollaboratorsAvatarColor::colorShadeFor(2));
    avatar->setupWith(Person::make("ABC Def"));
    EXPECT_EQ(field->stringValue(), "AD");
    const auto upper = avatar->layer()->backgroundColor();
    avatar->setupWith(Person::make("abc def"));
    EXPECT_EQ(avatar->layer()->backgroundColor(), upper) << "the shade ignores letter case";
    // Text and shade use different sources here: the monogram comes from the address, while the
    // shade comes from the name, whose single space hashes to 32 and so to shade 0.
    avatar->setupWith(Person::make(" ", "zed@example.com"));
    EXPECT_EQ(field->stringValue(), "ze");
    EXPECT_EQ(avatar->layer()->backgroundColor(), CollaboratorsAvatarColor::colorShadeFor(0)) << "the blank name's space is hashed";
    // A null collaborator is valid input and clears the text and the shade left by the previous
    // one.
    avatar->setupWith(nullptr);
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_EQ(avatar->layer()->backgroundColor(), qv_collaboratorsListAvatarBackgroundColor());

    auto unconnected = CollaboratorsAvatarView::create({ 0, 0, 10, 10 });
    EXPECT_THROW(unconnected->awakeFromBuild(), platform::base::AssertionFailure);
    EXPECT_THROW(unconnected->setupWith(nullptr), platform::base::AssertionFailure);
}

TEST_F(AvatarTest, RendersAsADiscThatFollowsResizes)
{
    ui::TransactionScope still;
    avatar->setupWith(Person::make("abc"));
    // The mask is kept across the resize below, so the later check also proves that this same
    // layer is updated, not replaced.
    auto mask = std::dynamic_pointer_cast<ui::ShapeLayer>(avatar->layer()->mask());
    ASSERT_TRUE(mask);
    const auto shade = CollaboratorsAvatarColor::colorShadeFor(2);
    auto picture = avatar->renderToImage(1);
    // This point is 12 from the centre (16, 16), inside the radius of 16, whereas (1, 1) is about
    // 21 away and therefore transparent.
    const auto centre = picture->pixelAt(16, 4); // above the text field
    EXPECT_NEAR(centre.g, shade.green() * 255, 2);
    EXPECT_EQ(centre.a, 255);
    EXPECT_EQ(picture->pixelAt(1, 1).a, 0) << "the corner is cut";

    avatar->setFrameSize({ 64, 64 });
    EXPECT_EQ(mask->path().bounds(), (ui::Rect { 0, 0, 64, 64 }));
    // The point (48, 48) lies outside the old 32-point disc but about 23 from the new centre (32,
    // 32), within the radius of 32.
    auto larger = avatar->renderToImage(1);
    EXPECT_EQ(larger->pixelAt(48, 48).a, 255) << "the mask grew with the view";
    EXPECT_EQ(larger->pixelAt(2, 2).a, 0);
}

} // namespace
