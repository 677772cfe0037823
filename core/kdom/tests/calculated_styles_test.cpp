// Calculated styles of model objects over the default sheet and document rules.
#include <core/kdom/calculated_style_block.h>
#include <core/kdom/default_styles.h>
#include <core/kdom/xml/deserialize.h>

#include "reader_support.h"

#include <gtest/gtest.h>

using namespace tinykdom2;

namespace {

// Builds a model object with just what selectors match on beyond its element type: an id and a
// list of classes. Leaving the classes out gives an object that no class selector can match.
template<class T>
std::unique_ptr<T> make(const char* id, std::vector<Token> classes = {})
{
    auto object = std::make_unique<T>();
    object->SetId(String(id));
    object->SetStyleClasses(std::move(classes));
    return object;
}

// An empty optional becomes -999, so a property that no rule supplied fails the comparison with a
// readable number instead of being dereferenced. The marker cannot be -1, because -1 is a real
// result here: the default border thickness.
double value(const std::optional<Double>& v) { return v ? v->value : -999; }

// Document rules kept alive beside the cache that points at them.
class DocumentRules {
public:
    // Fills a fresh block through the callback, pairs it with the selector and queues the
    // declaration. The order of the calls is the order of the rules, which decides between rules
    // of equal level. A plain function pointer is enough because the lambdas passed in capture
    // nothing.
    DocumentRules& add(SimpleSelector selector, void (*fill)(StyleBlock&))
    {
        StyleDeclaration declaration;
        StyleBlock block;
        fill(block);
        declaration.SetStyleSelector(std::move(selector));
        declaration.SetStyleBlock(std::move(block));
        m_pending.push_back(std::move(declaration));
        return *this;
    }

    // Call this once, after the last add: the queued declarations are moved into the document
    // style, so none are left for a second call. The cache points into that style, so this object
    // has to outlive it. The tests declare it before the cache, which makes it be destroyed after.
    std::unique_ptr<StyleCache> cache()
    {
        m_style.SetStyleDeclarations(std::move(m_pending));
        return StyleCache::CreateWithDocumentStyle(m_style);
    }

private:
    DocumentStyle m_style;
    std::vector<StyleDeclaration> m_pending;
};

} // namespace

// The positions matter as well as the count, since rules of equal level are ranked by their order.
// The universal rule stands at index 0 and the element-with-class rule at 12, the last of the
// thirteen. Comparing the two addresses shows that both calls hand out the same sheet.
TEST(DefaultStyles, HoldThirteenRulesInSheetOrder)
{
    const auto& nodes = DefaultStyles::Get().GetNodes();
    ASSERT_EQ(nodes.size(), 13u);
    EXPECT_EQ(&DefaultStyles::Get(), &DefaultStyles::Get());
    EXPECT_EQ(nodes[0].selector, CreateAllSelector());
    EXPECT_EQ(nodes[1].selector, CreateElementSelector("background"));
    EXPECT_EQ(nodes[9].selector, CreateElementSelector("zRectangleFrame"));
    EXPECT_EQ(nodes[12].selector, CreateElementClassSelector("zText", "title-background"));
    const StyleBlock& all = *nodes[0].block;
    EXPECT_TRUE(all.IsAlphaPresent() && all.IsThicknessPresent() && all.IsFillTypePresent() && all.IsFontClassPresent());
    const StyleBlock& background = *nodes[1].block;
    EXPECT_TRUE(background.GetFillType() && background.GetGradEndColor());
    // The background rule carries no alpha of its own, neither a value nor the mark of being
    // present. A background must therefore get its alpha from the universal rule.
    EXPECT_FALSE(background.GetAlpha() || background.IsAlphaPresent());
    EXPECT_EQ(background.GetFillType()->GetValue(), FillType::kLinear);
    EXPECT_STREQ(background.GetFillType()->GetValueString(), "linear");
}

TEST(CalculatedStyles, DefaultsOfAGroup)
{
    auto cache = StyleCache::CreateWithDefaults();
    auto group = make<ZGroup>("g1");
    CalculatedStyleBlock style = group->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(value(style.GetAlpha()), 0.3);
    EXPECT_EQ(value(style.GetThickness()), 15);
    EXPECT_EQ(value(style.GetRadius()), 30);
    EXPECT_STREQ(style.GetFillType()->GetValueString(), "solid");
    EXPECT_EQ(*style.GetColor(), Color(51, 51, 51));
    EXPECT_EQ(style.GetFontClass()->str(), "body");
    // A value the sheet really sets, not the -999 that stands for a missing one.
    EXPECT_EQ(value(style.GetBorderThickness()), -1);
    EXPECT_FALSE(style.GetDisplayBackground()->value);
    EXPECT_EQ(*style.GetBorderColor(), Color(0x43, 0x60, 0xFF));
    EXPECT_EQ(*style.GetGradStartColor(), Color(255, 255, 255));
}

// Each property is resolved by itself, so one object can draw on several rules at once. Against
// the group above, the arrow's alpha goes from 0.3 to 1 and its thickness from 15 to 8.
TEST(CalculatedStyles, DefaultsOfAnArrowMixItsRuleWithTheUniversalOne)
{
    auto cache = StyleCache::CreateWithDefaults();
    CalculatedStyleBlock style = make<ZArrow>("a1")->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(value(style.GetAlpha()), 1);
    EXPECT_EQ(value(style.GetThickness()), 8);
    EXPECT_STREQ(style.GetFillType()->GetValueString(), "linear");
    EXPECT_EQ(value(style.GetGradEndAlpha()), 0.7);
    EXPECT_EQ(value(style.GetGradStartAlpha()), 1);
    EXPECT_EQ(value(style.GetBorderAlpha()), 0.6);
    EXPECT_EQ(*style.GetColor(), Color(0, 0, 0));
}

TEST(CalculatedStyles, AClassRuleAppliesToItsElementTypeOnly)
{
    auto cache = StyleCache::CreateWithDefaults();
    // The matching class is second in the list, so this passes only if every class of the object
    // is considered, not just the first.
    auto title = make<ZText>("t1", { "big", "title-background" });
    auto plain = make<ZText>("t2");
    // The image carries the class but is no zText. Both halves of the selector have to match, so
    // it ends up with the same background values as the text without a class.
    auto image = make<ZImage>("i1", { "title-background" });
    CalculatedStyleBlock titled = title->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(*titled.GetBackgroundColor(), Color(204, 204, 204));
    EXPECT_TRUE(titled.GetDisplayBackground()->value);
    CalculatedStyleBlock untitled = plain->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(*untitled.GetBackgroundColor(), Color(0, 0, 0));
    EXPECT_FALSE(untitled.GetDisplayBackground()->value);
    CalculatedStyleBlock other = image->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(*other.GetBackgroundColor(), Color(0, 0, 0));
    EXPECT_FALSE(other.GetDisplayBackground()->value);
}

TEST(CalculatedStyles, BackgroundLogoAndOverview)
{
    auto cache = StyleCache::CreateWithDefaults();
    Background background;
    CalculatedStyleBlock ground = background.GetCalculatedStyleBlock(*cache);
    EXPECT_STREQ(ground.GetFillType()->GetValueString(), "linear");
    EXPECT_EQ(*ground.GetGradEndColor(), Color(255, 255, 255));
    // Falls through to the universal rule, as the background's own rule sets the fill but leaves
    // alpha out.
    EXPECT_EQ(value(ground.GetAlpha()), 0.3);
    Logo logo;
    EXPECT_STREQ(logo.GetCalculatedStyleBlock(*cache).GetFillType()->GetValueString(), "solid");
    Overview overview;
    EXPECT_EQ(*overview.GetCalculatedStyleBlock(*cache).GetGradEndColor(), Color(0, 0, 0));
}

// Level is compared first and rank only breaks ties. For the arrow's alpha, two element rules
// compete, the default 1 and the document's 0.5, and the later one wins. For its thickness, the
// default element rule's 8 beats the document's universal 2, although the document's rule ranks
// later.
TEST(CalculatedStyles, DocumentRulesRankAfterTheDefaults)
{
    DocumentRules rules;
    rules.add(CreateElementSelector("zArrow"), [](StyleBlock& b) { b.SetAlpha(Double(0.5)); })
        .add(CreateAllSelector(), [](StyleBlock& b) { b.SetAlpha(Double(0.9)); b.SetThickness(Double(2)); });
    auto cache = rules.cache();
    EXPECT_EQ(value(make<ZArrow>("a")->GetCalculatedStyleBlock(*cache).GetAlpha()), 0.5);
    EXPECT_EQ(value(make<ZArrow>("a")->GetCalculatedStyleBlock(*cache).GetThickness()), 8); // element level comes first
    // No element rule sets these for a group, so two universal rules meet at the same level and
    // the document's replaces the default: 0.9 for 0.3, and 2 for 15.
    EXPECT_EQ(value(make<ZGroup>("g")->GetCalculatedStyleBlock(*cache).GetAlpha()), 0.9);
    EXPECT_EQ(value(make<ZGroup>("g")->GetCalculatedStyleBlock(*cache).GetThickness()), 2);
}

TEST(CalculatedStyles, IdBeatsElementAndClassWhichBeatsAnyClassRule)
{
    DocumentRules rules;
    rules.add(CreateIdSelector("t1"), [](StyleBlock& b) { b.SetDisplayBackground(Bool(false)); })
        .add(CreateClassSelector("title-background"), [](StyleBlock& b) { b.SetBackgroundColor(Color(1, 2, 3)); });
    auto cache = rules.cache();
    // The id rule sets only the display flag and there overrides the true of the default zText
    // rule. It has no background colour, so the search for that property goes on to the lower
    // levels.
    CalculatedStyleBlock byId = make<ZText>("t1", { "title-background" })->GetCalculatedStyleBlock(*cache);
    EXPECT_FALSE(byId.GetDisplayBackground()->value);
    // The document's class rule has the higher rank but the lower level.
    EXPECT_EQ(*byId.GetBackgroundColor(), Color(204, 204, 204));
    // The default rule with this class asks for a zText, so for a group the document's bare class
    // rule is the one that supplies the colour.
    CalculatedStyleBlock group = make<ZGroup>("g", { "title-background" })->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(*group.GetBackgroundColor(), Color(1, 2, 3));
}

TEST(CalculatedStyles, OfTwoMatchingClassesTheRuleAddedLastWins)
{
    DocumentRules rules;
    rules.add(CreateClassSelector("first"), [](StyleBlock& b) { b.SetRadius(Double(1)); })
        .add(CreateClassSelector("second"), [](StyleBlock& b) { b.SetRadius(Double(2)); });
    auto cache = rules.cache();
    // The two objects list the same classes in opposite order and both get 2. The order of the
    // rules decides, not the order of the classes on the object.
    EXPECT_EQ(value(make<ZCircle>("a", { "first", "second" })->GetCalculatedStyleBlock(*cache).GetRadius()), 2);
    EXPECT_EQ(value(make<ZCircle>("b", { "second", "first" })->GetCalculatedStyleBlock(*cache).GetRadius()), 2);
}

TEST(CalculatedStyles, AnUnknownObjectTakesTheRulesOfTheNameItHolds)
{
    DocumentRules rules;
    rules.add(CreateElementSelector("zWidget"), [](StyleBlock& b) { b.SetThickness(Double(4)); });
    auto cache = rules.cache();
    // A name without a model type of its own still yields an object, which keeps that name for
    // element selectors to match. The zWidget rule gives it thickness 4, while alpha stays at the
    // universal 0.3.
    auto widget = ZObject::CreateByName("zWidget");
    auto* unknown = dynamic_cast<UnknownZObject*>(widget.get());
    ASSERT_NE(unknown, nullptr);
    unknown->SetId(String("w"));
    CalculatedStyleBlock style = widget->GetCalculatedStyleBlock(*cache); // through the sum
    EXPECT_EQ(value(style.GetThickness()), 4);
    EXPECT_EQ(value(style.GetAlpha()), 0.3);
    // No rule names zGadget, so it gets the universal thickness of 15.
    auto gadget = ZObject::CreateByName("zGadget");
    EXPECT_EQ(value(gadget->GetCalculatedStyleBlock(*cache).GetThickness()), 15);
}

TEST(CalculatedStyles, AnEmptyDocumentStyleBehavesLikeTheDefaults)
{
    DocumentStyle empty;
    auto fromDocument = StyleCache::CreateWithDocumentStyle(empty);
    auto fromDefaults = StyleCache::CreateWithDefaults();
    for (auto& object : { ZObject::CreateByName("zText"), ZObject::CreateByName("zLine"), ZObject::CreateByName("zPencil") }) {
        CalculatedStyleBlock a = object->GetCalculatedStyleBlock(*fromDocument);
        CalculatedStyleBlock b = object->GetCalculatedStyleBlock(*fromDefaults);
        // Both sides are resolved in full before comparing. The optionals are compared whole, so a
        // property missing on one side only would also fail.
        a.RenderAllStyles();
        b.RenderAllStyles();
        EXPECT_EQ(a.GetAlpha(), b.GetAlpha());
        EXPECT_EQ(a.GetThickness(), b.GetThickness());
        EXPECT_EQ(a.GetColor(), b.GetColor());
        EXPECT_EQ(a.GetFillType(), b.GetFillType());
    }
}

TEST(CalculatedStyles, StyleTheObjectsOfAReadDocument)
{
    Kevra kevra;
    ASSERT_FALSE(xml::Deserialize(kdomtest::fixture("full.xml"), kevra).IsFailed());
    auto cache = StyleCache::CreateWithDocumentStyle(kevra.GetDocumentStyle());
    const ZObject* text = nullptr;
    // The loop does not stop at the first hit, so the last text object of the document is the one
    // tested. The pointer is borrowed from the document, which stays alive to the end of the test.
    for (const auto& object : kevra.GetZObjects())
        if (object->GetConstructorType() == ZObject::ConstructorType::kZText)
            text = object.get();
    ASSERT_NE(text, nullptr);
    CalculatedStyleBlock style = text->GetCalculatedStyleBlock(*cache);
    EXPECT_EQ(*style.GetColor(), Color(0xFF, 0x80, 0x00)); // "zText.title"
    EXPECT_STREQ(style.GetFillType()->GetValueString(), "radial");
    EXPECT_TRUE(style.GetDisplayBackground()->value); // "#t1"
    EXPECT_EQ(value(style.GetAttachPadding()), 4);
    EXPECT_EQ(value(kevra.GetBackground().GetCalculatedStyleBlock(*cache).GetAlpha()), 0.3);
}

// A step returns whether the source has the property and copies it only when there is a target. A
// null source or one without the property gives false and leaves the target as it was; a null
// target turns the step into a mere query.
TEST(RenderSteps, ReportAndCopyOneProperty)
{
    StyleBlock with, without, target;
    with.SetPadding(Double(6));
    EXPECT_FALSE(CalculatedStyleBlock::RenderPadding(nullptr, &target));
    EXPECT_FALSE(CalculatedStyleBlock::RenderPadding(&without, &target));
    EXPECT_FALSE(target.GetPadding() || target.IsPaddingPresent());
    EXPECT_TRUE(CalculatedStyleBlock::RenderPadding(&with, nullptr));
    EXPECT_TRUE(CalculatedStyleBlock::RenderPadding(&with, &target));
    EXPECT_EQ(target.GetPadding()->value, 6);
    EXPECT_TRUE(target.IsPaddingPresent());
    // Source and target may be the same block; the value has to survive being copied onto itself.
    EXPECT_TRUE(CalculatedStyleBlock::RenderPadding(&target, &target));
    EXPECT_EQ(target.GetPadding()->value, 6);

    StyleBlock font;
    font.SetFontClass(String("title"));
    EXPECT_TRUE(CalculatedStyleBlock::RenderFontClass(&font, &target));
    EXPECT_EQ(target.GetFontClass()->str(), "title");
}

// Under the sanitizer build this reads freed memory if the memo is ever replaced under a
// caller who still holds what a getter gave.
TEST(CalculatedStyles, WhatGettersGaveStaysValidAfterARuleIsAdded)
{
    auto cache = StyleCache::CreateWithDefaults();
    auto text = make<ZText>("t1");
    CalculatedStyleBlock style = text->GetCalculatedStyleBlock(*cache);
    style.RenderAllStyles();
    // This is a copy and must still read "body" at the end, whereas the reference taken below
    // looks into the memo itself and must follow its changes.
    std::optional<String> fontClass = style.GetFontClass();
    const StyleBlock* memo = style.GetStyleBlock();
    const std::optional<String>& held = memo->GetFontClass();
    ASSERT_TRUE(held.has_value());

    // The text is long enough to need heap storage, so a stale reference would touch freed memory
    // rather than a buffer inside the object.
    StyleBlock later;
    later.SetFontClass(String("a much longer font class name than fits a small string"));
    cache->Add(CreateElementSelector("zText"), &later);
    // Asking again after the rule was added resolves this one property anew and leaves the others
    // empty. The last check relies on that: it reads alpha straight from the memo, since asking
    // the style for it would fill it again.
    std::optional<String> after = style.GetFontClass();

    EXPECT_EQ(fontClass->str(), "body");
    EXPECT_EQ(after->str(), "a much longer font class name than fits a small string");
    EXPECT_EQ(memo, style.GetStyleBlock());
    EXPECT_EQ(held->str(), after->str()); // the memo was refilled in place
    EXPECT_FALSE(memo->GetAlpha().has_value()); // emptied by the reset, not resolved again yet
}
