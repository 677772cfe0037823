/*
 * Checks a variant that can also be empty: which alternative a value selects, equality, copying,
 * moving, printing and visiting. The tests share a type with four alternatives, whose order fixes
 * the expected indexes, and add other types where lifetime or move-only storage matters. Lifetimes
 * are checked with a type that counts its live objects in an int outside the variant.
 */
#include <kevra/foundation/color.h>
#include <kevra/foundation/variant.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kevra;

namespace {

using Field = Variant<std::string, bool, int32_t, double>;

// Counts its live copies, so a test sees every construction matched by a destruction.
struct Counted {
    // Copy and move constructors raise the counter too, and only the destructor lowers it. A
    // moved-from object therefore still counts as live until it is destroyed.
    explicit Counted(int* live, int v = 0) : live(live), value(v) { ++*live; }
    Counted(const Counted& other) : live(other.live), value(other.value) { ++*live; }
    Counted(Counted&& other) noexcept : live(other.live), value(other.value) { ++*live; }
    ~Counted() { --*live; }
    bool operator==(const Counted& other) const { return value == other.value; }
    int* live;
    int value;
};

TEST(Variant, EmptyHasIndexMinusOneAndEqualsAnotherEmpty)
{
    Field a, b;
    EXPECT_EQ(a.GetIndex(), -1);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Field(false)) << "empty never equals a held value";
    EXPECT_EQ(a.GetIf<bool>(), nullptr);
}

TEST(Variant, ValuesTakeTheAlternativeTheirTypeNames)
{
    struct Case {
        Field value;
        int index;
    };
    // The index is the place in Field's list: string 0, bool 1, int32_t 2, double 3. A float is
    // accepted as a double because that conversion keeps every value.
    const Case cases[] = {
        { std::string("text"), 0 },
        { "literal", 0 }, // a pointer never becomes a bool
        { true, 1 },
        { int32_t(3), 2 },
        { 3, 2 },   // an int is not narrowed to a bool nor widened to a double
        { 0.5, 3 },
        { 2.5f, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.GetIndex(), c.index) << c.value;
    EXPECT_EQ(*Field(3).GetIf<int32_t>(), 3);
    EXPECT_EQ(*Field("literal").GetIf<std::string>(), "literal");
}

TEST(Variant, EqualityNeedsTheSameAlternativeAndAnEqualValue)
{
    EXPECT_EQ(Field(int32_t(1)), Field(int32_t(1)));
    EXPECT_NE(Field(int32_t(1)), Field(int32_t(2)));
    EXPECT_NE(Field(int32_t(1)), Field(true)) << "1 and true are different alternatives";
    EXPECT_NE(Field(1.0), Field(int32_t(1)));
    using Fill = Variant<Color, std::vector<int>>;
    // Both sides hold "nothing" in their own way, all zeros and no elements, so only the
    // comparison of alternatives tells them apart.
    EXPECT_NE(Fill(Color { 0, 0, 0, 0 }), Fill(std::vector<int> {}));
}

TEST(Variant, CopyMoveAssignmentAndResetKeepConstructionsAndDestructionsPaired)
{
    int live = 0;
    using Holder = Variant<std::string, Counted>;
    {
        // The temporary is moved in and then destroyed, which leaves one live object.
        Holder a(Counted(&live, 7));
        EXPECT_EQ(live, 1);
        Holder b = a;
        EXPECT_EQ(live, 2);
        EXPECT_EQ(b.GetIf<Counted>()->value, 7);
        // Now a, b and c each hold one, the moved-from b included, so three are live. Assigning
        // the string to c brings that down to two.
        Holder c = std::move(b);
        EXPECT_EQ(c.GetIndex(), 1);
        EXPECT_EQ(b.GetIndex(), 1) << "a moved-from variant keeps its alternative";
        c = std::string("text");
        EXPECT_EQ(live, 2) << "replacing the value destroys the old one";
        c = a;
        EXPECT_EQ(live, 3);
        // Destroying the old value before copying from the right-hand side would read a dead
        // object here.
        c = c; // self-assignment keeps the value
        EXPECT_EQ(c.GetIf<Counted>()->value, 7);
        a.Reset();
        EXPECT_TRUE(a.IsEmpty());
        // The two left are in b and c.
        EXPECT_EQ(live, 2);
        // Assigning an empty variant must work as well, with no value to construct on either side.
        a = Holder();
        EXPECT_TRUE(a.IsEmpty());
    }
    EXPECT_EQ(live, 0);
}

TEST(Variant, HoldsValuesWithTheirOwnStorage)
{
    using Holder = Variant<int32_t, std::unique_ptr<int>>;
    // unique_ptr cannot be copied, so this also shows that the variant can be built from and moved
    // with a move-only alternative.
    Holder a(std::make_unique<int>(5));
    Holder b = std::move(a);
    ASSERT_TRUE(b.Is<std::unique_ptr<int>>());
    EXPECT_EQ(**b.GetIf<std::unique_ptr<int>>(), 5);
    // The moved-from variant still holds the unique_ptr alternative, now null, so GetIf itself
    // does not return null here.
    EXPECT_EQ(*a.GetIf<std::unique_ptr<int>>(), nullptr);
    // Emplace replaces the held alternative in place, going from the pointer to the integer.
    b.Emplace<int32_t>(4);
    EXPECT_EQ(*b.GetIf<int32_t>(), 4);
}

TEST(Variant, PrintsTheHeldValueAndNothingWhenEmpty)
{
    std::ostringstream out;
    out << Field(std::string("a")) << "|" << Field(int32_t(4)) << "|" << Field() << "|" << Variant<Color>(Color { 1, 0, 0, 1 });
    EXPECT_EQ(out.str(), "a|4||Color(1, 0, 0, 1)");
}

TEST(Variant, VisitReachesOnlyTheHeldValue)
{
    Field field(int32_t(2));
    int calls = 0;
    // The generic lambda is instantiated for each alternative, so the test for int32_t is made at
    // compile time inside it. Taking the value by reference lets the write reach the variant
    // itself: 2 becomes 9.
    field.Visit([&](auto& value) {
        ++calls;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, int32_t>)
            value = 9;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*field.GetIf<int32_t>(), 9);
    Field().Visit([&](const auto&) { ++calls; });
    EXPECT_EQ(calls, 1) << "an empty variant calls nothing";
}

} // namespace
