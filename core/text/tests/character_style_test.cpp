/*
 * Checks the font face id and the character style built on it. The parameterized tests turn ids
 * into "family:weight:style" text and back, and parse irregular text. The rest exercise the id's
 * flag bits, equality and hash, then the style's central rule: a mask records which fields are
 * set, and fields outside it count for nothing in comparison, hashing or merging. The flag values
 * used throughout are 1 for italic, 2 for bold and 3 for both.
 */
#include <kevra/text/character_style_container.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace kevra;

namespace {

struct FaceCase {
    const char* name;
    FontFaceId face;
    const char* id;
};

class FaceIdTest : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceIdTest, WritesFamilyWeightAndStyle)
{
    EXPECT_EQ(GetParam().face.GetId(), GetParam().id);
    // The text form reads back to the same face.
    EXPECT_EQ(FontFaceId::FromString(GetParam().id), GetParam().face);
}

// The last two rows show that the default family is spelled out as "default" and that normal
// weight and style are written rather than left out.
INSTANTIATE_TEST_SUITE_P(FontFaceId, FaceIdTest, ::testing::Values(
    FaceCase { "bold_italic", FontFaceId("Arial", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC), "Arial:bold:italic" },
    FaceCase { "bold", FontFaceId("Arial", FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL), "Arial:bold:normal" },
    FaceCase { "default", FontFaceId(), "default:normal:normal" },
    FaceCase { "default_italic", FontFaceId("default", FONT_WEIGHT_NORMAL, FONT_STYLE_ITALIC), "default:normal:italic" }),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* text;
    const char* family;
    uint8_t flags;
};

class FaceParseTest : public ::testing::TestWithParam<ParseCase> {};

// Empty fields between colons are dropped before the parts are read, so ":Arial:::bold:normal:"
// still yields Arial with flags 2. Empty text yields an empty family, not "default".
TEST_P(FaceParseTest, SkipsEmptyFields)
{
    FontFaceId face = FontFaceId::FromString(GetParam().text);
    EXPECT_EQ(face.GetFamily(), GetParam().family);
    EXPECT_EQ(face.GetFlags(), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(FontFaceId, FaceParseTest, ::testing::Values(
    ParseCase { "Arial:normal:italic", "Arial", 1 },
    ParseCase { ":Arial:::bold:normal:", "Arial", 2 },
    ParseCase { "Arial::bold:italic", "Arial", 3 },
    ParseCase { "Arial:Bold:Italic", "Arial", 0 }, // case-sensitive words
    ParseCase { "Arial", "Arial", 0 },
    ParseCase { "", "", 0 }));

TEST(FontFaceIdTest, SettersReplaceOnlyTheirBit)
{
    FontFaceId face("Arial", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC);
    face.SetWeight(FONT_WEIGHT_NORMAL);
    EXPECT_EQ(face.GetFlags(), 1);
    face.SetWeight(static_cast<FontWeightType>(7)); // anything but bold clears it
    EXPECT_EQ(face.GetFlags(), 1);
    face.SetStyle(FONT_STYLE_NORMAL);
    face.SetWeight(FONT_WEIGHT_BOLD);
    EXPECT_EQ(face.GetFlags(), 2);
    // Neither number is the bold or italic constant, so no flag may be set. Copying the raw values
    // into the flags would give 1 | 2 = 3.
    EXPECT_EQ(FontFaceId("a", static_cast<FontWeightType>(1), static_cast<FontStyleType>(2)).GetFlags(), 0);
}

// The family comparison is case-sensitive. Unequal hashes are not something a hash promises in
// general; they are pinned here for two ids that differ in a single flag.
TEST(FontFaceIdTest, EqualityAndHashFollowFamilyAndFlags)
{
    FontFaceId::Hash hash;
    EXPECT_EQ(FontFaceId("Arial", 2), FontFaceId("Arial", FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL));
    EXPECT_EQ(hash(FontFaceId("Arial", 2)), hash(FontFaceId("Arial", 2)));
    EXPECT_NE(FontFaceId("Arial", 2), FontFaceId("arial", 2));
    EXPECT_NE(hash(FontFaceId("Arial", 2)), hash(FontFaceId("Arial", 3)));
}

// Builds a style with just the fields that the callback sets. The parameter is a plain function
// pointer, so a lambda passed here cannot capture.
CharacterStyleContainer Only(void (*set)(CharacterStyleContainer&))
{
    CharacterStyleContainer style;
    set(style);
    return style;
}

TEST(CharacterStyleTest, UnsetFieldsTakeNoPartInEqualityOrHash)
{
    CharacterStyleContainer a;
    // Every argument differs from an empty style's value, so equality after Reset shows that
    // earlier values no longer count.
    CharacterStyleContainer b(0x11223344, FontFaceId("Other", 3), 99.0f, true, true);
    b.Reset();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetHash(), b.GetHash());

    CharacterStyleContainer colour = Only([](CharacterStyleContainer& s) { s.SetColor(0xFF0000FF); });
    CharacterStyleContainer colourAndSize = colour;
    colourAndSize.SetSize(colour.GetSize()); // same stored value, one more bit
    EXPECT_NE(colour, colourAndSize);

    // NaN differs from itself, so a style holding it is unequal even to itself. An identity
    // shortcut in the comparison would break this.
    CharacterStyleContainer nan = Only([](CharacterStyleContainer& s) { s.SetSize(std::nanf("")); });
    EXPECT_NE(nan, nan);
}

TEST(CharacterStyleTest, SettersClearTheCachedHash)
{
    CharacterStyleContainer style;
    // Hashing before the change matters: it gives the setter an earlier result to invalidate.
    uint64_t before = style.GetHash();
    style.SetUnderline(true);
    EXPECT_NE(style.GetHash(), before);
    CharacterStyleContainer same;
    same.SetUnderline(true);
    EXPECT_EQ(style.GetHash(), same.GetHash());
    // Signed zeros are one size.
    CharacterStyleContainer plus = Only([](CharacterStyleContainer& s) { s.SetSize(0.0f); });
    CharacterStyleContainer minus = Only([](CharacterStyleContainer& s) { s.SetSize(-0.0f); });
    EXPECT_EQ(plus, minus);
    // 0.0f and -0.0f compare equal but differ in their bits, so hashing the raw bits would give
    // equal styles different hashes.
    EXPECT_EQ(plus.GetHash(), minus.GetHash());
}

TEST(CharacterStyleTest, SetFontSetsThreeFields)
{
    CharacterStyleContainer style;
    style.SetFont(FontFaceId("Arial", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC));
    EXPECT_EQ(style.GetSetMask(), CharacterStyleContainer::FONT_FAMILY | CharacterStyleContainer::WEIGHT | CharacterStyleContainer::STYLE);
    EXPECT_EQ(style.GetFont(), FontFaceId("Arial", 3));
}

TEST(CharacterStyleTest, MergesFieldByField)
{
    CharacterStyleContainer partial;
    // Setting the family alone leaves the weight and style bits clear, which lets both come from
    // the base below. SetFont would have claimed all three.
    partial.SetFontFamily("Arial"); // weight stays unset
    partial.SetColor(0x112233FF);
    CharacterStyleContainer base(0x000000FF, FontFaceId("Base", FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC), 12.0f, true, false);
    base.GetHash();

    CharacterStyleContainer merged = partial.GetWithFallback(base);
    EXPECT_EQ(merged.GetFontFamily(), "Arial");
    EXPECT_EQ(merged.GetColor(), 0x112233FFu);
    EXPECT_EQ(merged.GetWeight(), FONT_WEIGHT_BOLD);
    EXPECT_EQ(merged.GetStyle(), FONT_STYLE_ITALIC);
    EXPECT_EQ(merged.GetSize(), 12.0f);
    EXPECT_TRUE(merged.GetUnderline());
    // The partial style holds just family and colour, so a full mask means that the base supplied
    // the rest. A field set to false there still counts as set.
    EXPECT_EQ(merged.GetSetMask(), CharacterStyleContainer::ALL_FIELDS);

    CharacterStyleContainer overEmpty = partial.GetWithFallback(CharacterStyleContainer::EMPTY);
    EXPECT_EQ(overEmpty.GetSetMask(), partial.GetSetMask());
    // A field set on neither side reads as the default fallback's value, yet its bit stays clear,
    // so the result still equals the partial style.
    EXPECT_EQ(overEmpty.GetSize(), CharacterStyleContainer::DEFAULT_FALLBACK.GetSize());
    EXPECT_EQ(overEmpty, partial);
}

TEST(CharacterStyleTest, DumpsStoredValues)
{
    std::ostringstream out;
    out << CharacterStyleContainer::DEFAULT_FALLBACK;
    // The whole text is compared, so field order and number format are fixed: colour in decimal
    // (0x000000FF as 255), size with six decimals, booleans as 0 or 1.
    EXPECT_EQ(out.str(),
        "CharacterStyleContainer:\n- color: 255\n- font_family: default\n- font_size: 24.000000\n"
        "- font_weight: normal\n- font_style: normal\n- underline: 0\n- url: 0\n");
    EXPECT_EQ(CharacterStyleContainer::DEFAULT_FALLBACK.GetSetMask(), CharacterStyleContainer::ALL_FIELDS);
    EXPECT_EQ(CharacterStyleContainer::EMPTY.GetSetMask(), 0);
}

} // namespace
