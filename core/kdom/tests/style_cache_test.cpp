// The cascade itself: ranks, levels, keys and the memo, over rules made here.
#include <core/kdom/calculated_style_block.h>
#include <core/kdom/style_cache.h>

#include <platform/base/assert.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace tinykdom2;

namespace {

// Holds one cache and the blocks its rules refer to. Tests add rules in order, which sets their
// rank, and then ask what alpha a given element ends up with.
class CascadeTest : public ::testing::Test {
protected:
    // A rule whose block sets alpha (and thickness when given); the blocks live with the test.
    void rule(const SimpleSelector& selector, double alpha, std::optional<double> thickness = std::nullopt)
    {
        auto block = std::make_unique<StyleBlock>();
        block->SetAlpha(Double(alpha));
        if (thickness)
            block->SetThickness(Double(*thickness));
        // The cache is given a plain pointer and reads the block again when it renders later, so
        // the block has to stay alive. Storing unique_ptrs keeps each block at its address while
        // the vector grows.
        cache.Add(selector, block.get());
        blocks.push_back(std::move(block));
    }

    // Makes a new style object for each question, though the key and whatever the cache remembers
    // for it are shared. An empty result means that no matching rule sets alpha, which differs
    // from an alpha of 0.
    std::optional<double> alpha(std::string_view id, std::string_view element, std::vector<Token> classes = {})
    {
        CalculatedStyleBlock style(&cache, cache.CreateStyleKey(id, element, classes));
        auto value = style.GetAlpha();
        return value ? std::optional<double>(value->value) : std::nullopt;
    }

    StyleCache cache;
    std::vector<std::unique_ptr<StyleBlock>> blocks;
};

} // namespace

TEST_F(CascadeTest, SpecificityDecidesBeforeRank)
{
    rule(CreateAllSelector(), 0.1);
    rule(CreateElementSelector("zText"), 0.2);
    rule(CreateClassSelector("big"), 0.3);
    rule(CreateElementClassSelector("zText", "big"), 0.4);
    rule(CreateIdSelector("t1"), 0.5);
    // later rules of less specific kinds never beat earlier more specific ones
    rule(CreateClassSelector("big"), 0.33);
    rule(CreateElementSelector("zText"), 0.22);
    rule(CreateAllSelector(), 0.11);

    // All five kinds match this element, and the id rule wins although three rules were added
    // after it. Without a matching id, the next line falls to the rule for element and class
    // together, 0.4.
    EXPECT_EQ(alpha("t1", "zText", { "big" }), 0.5);
    EXPECT_EQ(alpha("t2", "zText", { "big" }), 0.4);
    // No rule names zImage, so the class rules decide. There are two for "big", and within one
    // kind the later wins: 0.33 and not 0.3. The remaining two lines show the same choice for
    // element rules and for universal ones.
    EXPECT_EQ(alpha("t2", "zImage", { "big" }), 0.33);
    EXPECT_EQ(alpha("t2", "zText", { "small" }), 0.22);
    EXPECT_EQ(alpha("t2", "zImage"), 0.11);
}

TEST_F(CascadeTest, WithinALevelTheHighestRankAmongAllClassesWins)
{
    rule(CreateClassSelector("b"), 0.1);
    rule(CreateClassSelector("a"), 0.2);
    // The rule for "a" was added second and so has the higher rank. The order in which the element
    // lists its classes must not matter, which is why both orders are tried.
    EXPECT_EQ(alpha("x", "zText", { "a", "b" }), 0.2);
    EXPECT_EQ(alpha("y", "zText", { "b", "a" }), 0.2);
}

TEST_F(CascadeTest, PropertiesComeFromWhicheverRuleWinsEach)
{
    rule(CreateAllSelector(), 0.1, 7.0);
    rule(CreateElementSelector("zLine"), 0.9);
    CalculatedStyleBlock style(&cache, cache.CreateStyleKey("l", "zLine", {}));
    // The element rule sets alpha but no thickness. Each property is looked up by itself, so alpha
    // is 0.9 from that rule while thickness falls through to the 7.0 of the universal one.
    EXPECT_EQ(style.GetAlpha()->value, 0.9);
    EXPECT_EQ(style.GetThickness()->value, 7.0);
    EXPECT_FALSE(style.GetColor().has_value()); // no rule defines it, at every request
    EXPECT_FALSE(style.GetColor().has_value());
}

TEST_F(CascadeTest, AnUnusualSelectorKindFilesWithTheUniversalRules)
{
    SimpleSelector odd = CreateElementSelector("zText");
    // This kind is none of those the Create functions give. The element text still says zText, yet
    // the rule reaches a zImage, so that text plays no part once the kind is not recognised.
    odd.kind = static_cast<SimpleSelector::Kind>(9);
    rule(odd, 0.6);
    EXPECT_EQ(alpha("i", "zImage"), 0.6);
}

TEST_F(CascadeTest, AnEmptyIdRuleAppliesToElementsWithoutAnId)
{
    rule(CreateIdSelector(""), 0.8);
    EXPECT_EQ(alpha("", "background"), 0.8);
    // An empty id is matched like any other id and is not a wildcard, so an element named "g" gets
    // nothing from this rule.
    EXPECT_EQ(alpha("g", "zGroup"), std::nullopt);
}

TEST_F(CascadeTest, ARuleAddedAfterRenderingTakesPartInTheNextRender)
{
    rule(CreateElementSelector("zText"), 0.2);
    auto key = cache.CreateStyleKey("t", "zText", {});
    CalculatedStyleBlock style(&cache, key);
    style.RenderAllStyles();
    const StyleBlock* memo = style.GetStyleBlock();
    ASSERT_TRUE(memo->GetAlpha());

    rule(CreateElementSelector("zText"), 0.7);
    EXPECT_TRUE(memo->GetAlpha()); // nothing changes until the next render
    // The question itself brings on the new render. Both rules are for the same element, so the
    // later one wins and 0.2 becomes 0.7.
    EXPECT_EQ(style.GetAlpha()->value, 0.7);
    EXPECT_EQ(style.GetStyleBlock(), memo); // the memo was emptied in place, never freed
    EXPECT_FALSE(memo->GetThickness().has_value());
}

TEST_F(CascadeTest, EntriesAreSharedByElementAndClassesInAnyOrder)
{
    auto* a = cache.CreateStyleKey("t1", "zText", { "big", "title" });
    auto* b = cache.CreateStyleKey("t1", "zText", { "title", "big" });
    auto* other = cache.CreateStyleKey("t2", "zText", { "title", "big" });
    // The same classes in another order lead to the same entry, so the pointers are equal and the
    // remembered style is shared.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    // The parent stands for the element and its classes, without the id. Two elements that differ
    // only in id therefore hang under one parent.
    EXPECT_EQ(a->parent, other->parent);
    // An entry for an id holds the id alone and leaves the rest to its parent; the parent in turn
    // has no id. The -1 marks a text that is not held at this level and cannot clash with a real
    // one, as string numbers start at 1.
    EXPECT_EQ(a->element, -1);
    EXPECT_TRUE(a->classes.empty());
    EXPECT_EQ(a->parent->parent, nullptr);
    EXPECT_EQ(a->parent->id, -1);

    auto* line = cache.CreateStyleKey("l1", "zLine", {});
    EXPECT_EQ(line->parent, cache.CreateStyleKey("l2", "zLine", {})->parent);
    EXPECT_EQ(line->parent->classes, std::vector<std::int32_t> {});
    EXPECT_EQ(line->parent->element, cache.ToStrKey("zLine"));

    // Repeated classes are not folded together, so this list gets an entry of its own. That costs
    // a second entry but changes no look, as the comparison below shows.
    auto* twice = cache.CreateStyleKey("t1", "zText", { "big", "big", "title" });
    EXPECT_NE(twice, a);
    rule(CreateClassSelector("big"), 0.4);
    EXPECT_EQ(alpha("t1", "zText", { "big", "big", "title" }), alpha("t1", "zText", { "big", "title" }));
}

// Rules added after every element has rendered must give each element what a cache that had
// all of them from the start gives it: elements without an id rule answer from their element's
// memo, and one that an id rule later names has to part from it without moving its siblings.
struct StyleRule {
    SimpleSelector selector;
    double alpha;
    std::optional<double> thickness;
};

struct LateRules {
    const char* name;
    std::vector<StyleRule> early;
    std::vector<StyleRule> late;
};

// GoogleTest finds this by its name and uses it when it prints a parameter, so a report shows the
// row's name and not its raw bytes.
void PrintTo(const LateRules& rules, std::ostream* out) { *out << rules.name; }

class LateRulesTest : public ::testing::TestWithParam<LateRules> {
protected:
    struct Element {
        const char* id;
        const char* element;
        std::vector<Token> classes;
    };
    // Ids alike over different elements, an id that is also a class name and one that is also an
    // element name, and the empty id.
    const std::vector<Element> elements { { "t1", "zText", { "big" } }, { "t2", "zText", { "big" } }, { "t1", "zImage", {} },
        { "t3", "zImage", {} }, { "big", "zText", {} }, { "zLine", "zText", { "big" } }, { "", "background", {} } };

    void add(StyleCache& cache, const std::vector<StyleRule>& rules)
    {
        for (const StyleRule& rule : rules) {
            auto block = std::make_unique<StyleBlock>();
            block->SetAlpha(Double(rule.alpha));
            if (rule.thickness)
                block->SetThickness(Double(*rule.thickness));
            cache.Add(rule.selector, block.get());
            blocks.push_back(std::move(block));
        }
    }

    // (alpha, thickness) of each element, -1 where no rule gives one.
    std::vector<std::pair<double, double>> looks(StyleCache& cache)
    {
        std::vector<std::pair<double, double>> result;
        for (const Element& e : elements) {
            CalculatedStyleBlock style(&cache, cache.CreateStyleKey(e.id, e.element, e.classes));
            auto alpha = style.GetAlpha();
            auto thickness = style.GetThickness();
            // The -1 can stand for "none" because the rules in this test use positive numbers
            // throughout.
            result.emplace_back(alpha ? alpha->value : -1, thickness ? thickness->value : -1);
        }
        return result;
    }

    std::vector<std::unique_ptr<StyleBlock>> blocks;
};

TEST_P(LateRulesTest, GiveWhatTheyGiveFromTheStart)
{
    const LateRules& c = GetParam();
    StyleCache late;
    add(late, c.early);
    // Asking for every look here is what fills the memos, so the late rules meet elements that
    // have already been rendered.
    auto before = looks(late);
    add(late, c.late);
    auto after = looks(late);
    // Adding an empty list adds no rule and so gives no reason to render again; the last check
    // below relies on that.
    add(late, {});

    StyleCache early;
    add(early, c.early);
    EXPECT_EQ(before, looks(early));
    StyleCache whole;
    add(whole, c.early);
    // Adding in the same order, early before late, gives the rules the same ranks as in the first
    // cache. With another order the comparison would not be fair.
    add(whole, c.late);
    EXPECT_EQ(after, looks(whole));
    EXPECT_EQ(looks(late), after); // asked again, from the memo
}

INSTANTIATE_TEST_SUITE_P(Rules, LateRulesTest,
    ::testing::Values(
        LateRules { "id_rule_after_element_rule", { { CreateElementSelector("zText"), 0.2, 3.0 } }, { { CreateIdSelector("t1"), 0.5, {} } } },
        LateRules { "id_rule_without_earlier_rules", {}, { { CreateIdSelector("t3"), 0.5, 4.0 } } },
        LateRules { "id_rule_named_like_a_class", { { CreateClassSelector("big"), 0.3, {} } }, { { CreateIdSelector("big"), 0.6, 1.0 } } },
        LateRules { "id_rule_named_like_an_element", { { CreateElementSelector("zLine"), 0.3, {} } }, { { CreateIdSelector("zLine"), 0.6, {} } } },
        LateRules { "empty_id_rule", { { CreateAllSelector(), 0.1, 2.0 } }, { { CreateIdSelector(""), 0.8, {} } } },
        LateRules { "second_id_rule_for_an_id", { { CreateIdSelector("t1"), 0.5, 9.0 } }, { { CreateIdSelector("t1"), 0.7, {} } } },
        LateRules { "element_rule_under_an_id_rule", { { CreateIdSelector("t2"), 0.5, {} } }, { { CreateElementSelector("zText"), 0.2, 6.0 } } },
        LateRules { "class_and_universal_rules", { { CreateElementSelector("zImage"), 0.4, {} } },
            { { CreateClassSelector("big"), 0.3, 5.0 }, { CreateAllSelector(), 0.1, 7.0 } } },
        LateRules { "rules_for_nothing_styled", { { CreateAllSelector(), 0.1, {} } },
            { { CreateIdSelector("nobody"), 0.9, 1.0 }, { CreateElementSelector("zVideo"), 0.9, 1.0 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StyleCacheRules, AChangedRuleBlockCountsFromTheNextAddedRule)
{
    StyleBlock shared;
    shared.SetAlpha(Double(0.2));
    StyleCache cache;
    cache.Add(CreateElementSelector("zText"), &shared);
    CalculatedStyleBlock first(&cache, cache.CreateStyleKey("t1", "zText", {}));
    CalculatedStyleBlock second(&cache, cache.CreateStyleKey("t2", "zText", {}));
    EXPECT_EQ(first.GetAlpha()->value, 0.2);

    // Changing a block in place tells the cache nothing. Second shows the old 0.2 although it had
    // not been asked before, because first has already rendered the entry for zText that both
    // share.
    shared.SetAlpha(Double(0.4));
    EXPECT_EQ(second.GetAlpha()->value, 0.2); // the memo answers until a rule is added
    StyleBlock other;
    other.SetThickness(Double(1));
    // The new rule names t2, but adding it makes the whole cache out of date. That is why first
    // picks up the changed 0.4 as well, while the thickness reaches t2 alone.
    cache.Add(CreateIdSelector("t2"), &other);
    EXPECT_EQ(first.GetAlpha()->value, 0.4);
    EXPECT_EQ(second.GetAlpha()->value, 0.4);
    EXPECT_EQ(second.GetThickness()->value, 1);
    EXPECT_FALSE(first.GetThickness().has_value());
}

// Two lists of id, element and classes that are different but would look alike if their texts were
// simply joined.
struct KeyCollision {
    const char* name;
    const char* idA;
    const char* elementA;
    std::vector<Token> classesA;
    const char* idB;
    const char* elementB;
    std::vector<Token> classesB;
};

class StyleKeyTest : public ::testing::TestWithParam<KeyCollision> {};

TEST_P(StyleKeyTest, DifferentSelectorListsGiveDifferentKeys)
{
    StyleCache cache;
    const KeyCollision& c = GetParam();
    auto* a = cache.CreateStyleKey(c.idA, c.elementA, c.classesA);
    auto* b = cache.CreateStyleKey(c.idB, c.elementB, c.classesB);
    EXPECT_NE(a, b);
    // The parents must differ too, because elements without an id rule of their own answer from
    // the parent's memo; a shared parent would give both the same look.
    EXPECT_NE(a->parent, b->parent);
}

// Joined with spaces, the single class "a b" and the two classes "a" and "b" would read the same.
// Writing a space as \s moves the problem to a class whose text really contains a\sb, so the
// backslash has to be told apart as well. An empty class also has to count as something other than
// no class.
INSTANTIATE_TEST_SUITE_P(Keys, StyleKeyTest,
    ::testing::Values(KeyCollision { "class_with_a_space", "t", "zText", { "a b" }, "t", "zText", { "a", "b" } },
        KeyCollision { "element_with_a_space", "t", "zText a", {}, "t", "zText", { "a" } },
        KeyCollision { "id_with_a_space", "x y", "zText", {}, "x", "y zText", {} },
        KeyCollision { "escaped_backslash", "t", "zText", { "a\\sb" }, "t", "zText", { "a b" } },
        KeyCollision { "trailing_space", "t", "zText", { "a " }, "t", "zText", { "a", "" } },
        KeyCollision { "no_class_against_an_empty_class", "t", "zText", {}, "t", "zText", { "" } },
        KeyCollision { "escaped_name_without_classes", "t", "a\\sb", {}, "t", "a b", {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StyleKeys, ResolveBackToTheirTexts)
{
    StyleCache cache;
    auto* key = cache.CreateStyleKey("t1", "zText", { "title", "big" });
    auto* plain = cache.CreateStyleKey("", "logo", {});
    // Made after the first two keys, so it knows their texts; the key created further down comes
    // too late for it.
    StyleKeyResolver resolver(cache);
    StyleInfo info = resolver.GetStyleInfo(BasicCalculatedStyleBlock(&cache, key));
    EXPECT_EQ(info.id, "t1");
    EXPECT_EQ(info.element, "zText");
    EXPECT_EQ(info.classes, (std::vector<std::string> { "title", "big" })); // as first asked for
    StyleInfo logo = resolver.GetStyleInfo(BasicCalculatedStyleBlock(&cache, plain));
    EXPECT_EQ(logo.id, "");
    EXPECT_EQ(logo.element, "logo");
    EXPECT_TRUE(logo.classes.empty());

    // Texts numbered before the resolver was made only.
    auto* later = cache.CreateStyleKey("t9", "zImage", { "fresh" });
    StyleInfo unknown = resolver.GetStyleInfo(BasicCalculatedStyleBlock(&cache, later));
    EXPECT_EQ(unknown.id, "");
    EXPECT_EQ(unknown.element, "");
    // A class number without a known text is left out, not returned as an empty string, so the
    // list may be shorter than the key's own.
    EXPECT_TRUE(unknown.classes.empty());
}

TEST(StyleKeys, StringNumbersStartAtOneAndAreStable)
{
    StyleCache cache;
    EXPECT_EQ(cache.ToStrKey("zText"), 1);
    EXPECT_EQ(cache.ToStrKey("zImage"), 2);
    EXPECT_EQ(cache.ToStrKey("zText"), 1);
    // Numbers are handed out on first request, and a repeat gets its old one back, so the third
    // new text gets 3. The empty string is a text like any other and takes a number too.
    EXPECT_EQ(cache.ToStrKey(""), 3);
}

TEST(StyleCacheRules, FindRankedBlockTakesTheNewestThatHoldsTheProperty)
{
    StyleBlock withAlpha, without;
    withAlpha.SetAlpha(Double(1));
    // Ranks stand in rising order, and the newest rule, 7, sets no alpha. The search therefore has
    // to pass over it and stop at 4, without going on to 0, which would also do.
    StyleCache::RuleList rules { { 0, &withAlpha }, { 4, &withAlpha }, { 7, &without } };
    EXPECT_EQ(StyleCache::FindRankedBlock(rules, &CalculatedStyleBlock::RenderAlpha), (StyleCache::RankedBlock { 4, &withAlpha }));
    // Rank -1 with a null block means that no rule sets the property; an empty rule list gives the
    // same answer. Rank 0 cannot serve for this, since it belongs to a real rule.
    EXPECT_EQ(StyleCache::FindRankedBlock(rules, &CalculatedStyleBlock::RenderColor), (StyleCache::RankedBlock { -1, nullptr }));
    EXPECT_EQ(StyleCache::FindRankedBlock({}, &CalculatedStyleBlock::RenderAlpha), (StyleCache::RankedBlock { -1, nullptr }));
}

TEST(StyleCacheRules, RenderingWithoutAStepIsABrokenPrecondition)
{
    StyleCache cache;
    auto* key = cache.CreateStyleKey("a", "zText", {});
    // The key is a real one, so the missing step is the sole cause of the failure. The broken
    // precondition shows up as an exception, which lets the test go on.
    EXPECT_THROW(cache.RenderStyle(key, nullptr), platform::base::AssertionFailure);
}
