/*
 * Exercises the model classes directly, with no reader or writer in between. A getter's value and
 * its presence flag are tested as separate facts, because a new object answers with defaults while
 * reporting its fields as absent. Later tests move whole trees of owned objects into a root and
 * replace them, then turn to the static field tables. Those tables come in declaration order and
 * in name order, and both carry the declaration index, which ties the two together. The helpers at
 * the top reduce a table to names or to one index, so that expectations can be written as plain
 * text.
 */
#include <core/kdom/model.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tinykdom2;

namespace {

std::vector<std::string> names(const std::vector<FieldDef>& defs)
{
    std::vector<std::string> out;
    for (const FieldDef& def : defs)
        out.push_back(def.name);
    return out;
}

// Returns the index stored in the entry, not the entry's position in the list, so it gives the
// same answer for a sorted list as for the declared one. A name that is missing gives -1, which no
// real field has.
int indexOf(const std::vector<FieldDef>& defs, const char* name)
{
    for (const FieldDef& def : defs)
        if (std::string(def.name) == name)
            return def.index;
    return -1;
}

} // namespace

TEST(Records, ANewImageHoldsItsDefaultsWithNoFieldPresent)
{
    ZImage image;
    EXPECT_EQ(image.GetImageScaleX().value, 1.0);
    EXPECT_EQ(image.GetImageScaleY().value, 1.0);
    EXPECT_EQ(image.GetWidth().value, 0.0);
    EXPECT_EQ(image.GetHeight().value, 0.0);
    EXPECT_FALSE(image.GetMask().has_value());
    EXPECT_FALSE(image.GetAssetSourceFilename() || image.GetOfflineAssetId() || image.GetOnlineAssetId() || image.GetOnlineAssetUrl());
    // The same transform that a default-constructed Transform holds, so the four numbers here and
    // the plain Transform() expected of Absolute further down are one default.
    EXPECT_EQ(image.GetLocalToWorld(), Transform(0, 0, 1, 0));
    EXPECT_FALSE(image.IsImageScaleXPresent() || image.IsWidthPresent() || image.IsMaskPresent() || image.IsOnlineAssetUrlPresent()
        || image.IsIdPresent() || image.IsLocalToWorldPresent() || image.IsStyleClassesPresent() || image.IsIsPlaceholderPresent());
}

TEST(Records, ANewRootIsAnEmptyBrioPresentation)
{
    Kevra kevra;
    // Enum values count from zero in the order of the enumeration's table, so 3 stands for the
    // fourth aspect ratio. Reordering that table would change what a new root means.
    EXPECT_EQ(kevra.GetAspectRatio().GetValue(), 3);
    EXPECT_EQ(kevra.GetKevraType().GetValue(), 1);
    EXPECT_EQ(kevra.GetTopicType().GetValue(), 1);
    EXPECT_EQ(kevra.GetBackground().GetLayerType().GetValue(), 2);
    EXPECT_FALSE(kevra.GetOverview().GetUsesChapters().value);
    EXPECT_FALSE(kevra.GetOverview().GetUsesSmartStructure().value);
    EXPECT_FALSE(kevra.GetLogo() || kevra.GetBackgroundSound() || kevra.GetTemplateInfo() || kevra.GetPathStartPointToken());
    EXPECT_TRUE(kevra.GetPath().empty());
    EXPECT_TRUE(kevra.GetZObjects().empty());
    EXPECT_FALSE(kevra.IsAspectRatioPresent() || kevra.IsBackgroundPresent() || kevra.IsZObjectsPresent() || kevra.IsKevraTypePresent());
}

TEST(Records, ObjectsStartWithTheirTableDefaults)
{
    ZCircle circle;
    EXPECT_EQ(circle.GetRadius().value, 30.0);
    EXPECT_STREQ(circle.GetCoverType().GetValueString(), "single");
    EXPECT_FALSE(circle.GetIsChapter().value || circle.GetIsPage().value || circle.GetEnabledZoomReveal().value);
    EXPECT_FALSE(circle.GetSmartStructure().has_value());

    EXPECT_STREQ(ZShape().GetShapeType().GetValueString(), "oval");
    EXPECT_EQ(ZPdf().GetPageNumber().value, 1);
    EXPECT_EQ(ZText().GetText().width, -1.0);
    EXPECT_TRUE(ZText().GetText().paragraphs.empty());

    BackgroundImage layer;
    EXPECT_EQ(layer.GetDepth().value, 1000.0);
    EXPECT_EQ(layer.GetFadeScale().value, 0.002);
    EXPECT_EQ(layer.GetImageScaleX().value, 1.0);
    // A layer of an unknown kind starts at the same depth as a BackgroundImage, so its position
    // does not depend on the kind being recognised.
    EXPECT_EQ(UnknownBackgroundLayer().GetDepth().value, 1000.0);

    EXPECT_EQ(LinearSmartStructure().GetWidthUpscaleOnArcPercent().value, 0.5);
    EXPECT_FALSE(LinearSmartStructure().GetBaseline().has_value());
    EXPECT_STREQ(FontFace().GetFontStyle().GetValueString(), "normal");
    EXPECT_STREQ(FontFace().GetFontWeight().GetValueString(), "normal");
    EXPECT_EQ(FontClass().GetFontFamily().str(), "default");
    EXPECT_EQ(FontFamily().GetName().str(), "default");
    EXPECT_EQ(Absolute().GetLocalToWorld(), Transform());
}

TEST(Records, SettersReplaceTheValueAndMarkItPresent)
{
    ZImage image;
    image.SetOnlineAssetUrl(String("https://media.example/a.png"));
    ASSERT_TRUE(image.GetOnlineAssetUrl().has_value());
    // Setting nullopt empties the value but leaves the field present: the flag records that the
    // setter ran, not that there is something to read. Code that needs a value must therefore test
    // the optional itself and not the flag.
    image.SetOnlineAssetUrl(std::nullopt);
    EXPECT_FALSE(image.GetOnlineAssetUrl().has_value());
    EXPECT_TRUE(image.IsOnlineAssetUrlPresent());

    image.SetWidth(12.5);
    EXPECT_EQ(image.GetWidth().value, 12.5);
    EXPECT_TRUE(image.IsWidthPresent());
    // Presence is kept per field, so setting the width says nothing about the height.
    EXPECT_FALSE(image.IsHeightPresent());
}

TEST(Records, MovingCarriesValuesAndPresence)
{
    ZGroup group;
    group.SetId(String("g1"));
    group.SetChildren({ Ref("a"), Ref("b") });
    auto structure = std::make_unique<LinearSmartStructure>();
    structure->SetId(String("s1"));
    group.SetSmartStructure(std::move(structure));

    ZGroup target;
    // Gives the target a field that the source never sets, so the assignment has something old to
    // clear away.
    target.SetManualCovers({ Ref("old") });
    target = std::move(group);
    EXPECT_EQ(target.GetId().str(), "g1");
    EXPECT_TRUE(target.IsIdPresent());
    EXPECT_TRUE(target.IsChildrenPresent());
    // Move assignment replaces the whole state, flags included. The source had no manual covers,
    // so the target loses both its "old" reference and the mark that it had one; merging the two
    // objects would leave them behind.
    EXPECT_FALSE(target.IsManualCoversPresent());
    EXPECT_TRUE(target.GetManualCovers().empty());
    ASSERT_TRUE(target.GetSmartStructure().has_value());
    // The first dereference opens the optional and the arrow then goes through the owning pointer
    // it holds. The ASSERT before it stops the test if the optional is empty.
    EXPECT_EQ((*target.GetSmartStructure())->GetId().str(), "s1");

    Kevra kevra;
    DocumentStyle style;
    auto snippets = std::make_unique<StackAndPlanet>();
    TopicStackChapterSnippet stack;
    std::vector<std::unique_ptr<ZObject>> objects;
    objects.push_back(std::make_unique<ZText>());
    stack.SetZObjects(std::move(objects));
    snippets->SetStackChapter(std::move(stack));
    style.SetTopicSnippets(std::move(snippets));
    kevra.SetDocumentStyle(std::move(style));
    // One dereference opens the optional and the other the owning pointer, which leads to the base
    // type. The static_cast is unchecked and holds because this test put a StackAndPlanet there
    // itself.
    auto& held = static_cast<const StackAndPlanet&>(**kevra.GetDocumentStyle().GetTopicSnippets());
    // The text object's list has been handed on four times by now: to the chapter, the snippets,
    // the style and the root. A size of one shows that no step dropped or repeated it.
    EXPECT_EQ(held.GetStackChapter().GetZObjects().size(), 1u);
    EXPECT_TRUE(held.IsStackChapterPresent());
}

// Run under the sanitizer build, these leak or double-free if ownership goes wrong.
TEST(Records, ReplacingAndDestroyingOwnedObjectsReleasesThem)
{
    Kevra kevra;
    // The second and third rounds overwrite what the round before stored, so old trees have to be
    // released while the root lives on. The last tree goes when the root itself is destroyed.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<ZObject>> objects;
        auto container = std::make_unique<ZTopicContainer>();
        auto chapter = std::make_unique<PlanetChapter>();
        chapter->SetPosition(std::make_unique<Absolute>());
        chapter->SetSmartStructure(std::make_unique<ChainSmartStructure>());
        TopicChild child;
        child.SetBehaviour(std::make_unique<Cover>());
        std::vector<TopicChild> children;
        children.push_back(std::move(child));
        chapter->SetTopicChildren(std::move(children));
        container->SetTopic(std::move(chapter));
        objects.push_back(std::move(container));
        objects.push_back(ZObject::CreateByName("zWidget"));
        kevra.SetZObjects(std::move(objects));

        std::vector<std::unique_ptr<PathStep>> path;
        auto step = std::make_unique<FlyToObject>();
        std::vector<std::unique_ptr<PathAction>> actions;
        auto action = std::make_unique<FadeInObjects>();
        // The action and the step around it each own a narrative, so objects of one type are
        // released at two depths of the same tree.
        action->SetNarrative(std::make_unique<PlainTextNarrative>());
        actions.push_back(std::move(action));
        step->SetActions(std::move(actions));
        step->SetNarrative(std::make_unique<PlainTextNarrative>());
        path.push_back(std::move(step));
        kevra.SetPath(std::move(path));

        std::vector<std::unique_ptr<BackgroundLayer>> layers;
        layers.push_back(BackgroundLayer::CreateByName("backgroundSwfGraphics"));
        layers.push_back(BackgroundLayer::CreateByName("backgroundVideo"));
        Background background;
        background.SetLayers(std::move(layers));
        kevra.SetBackground(std::move(background));
    }
    // These are the sizes of a single round. The setters replace their lists; had they appended,
    // three rounds would give 6, 3 and 6.
    EXPECT_EQ(kevra.GetZObjects().size(), 2u);
    EXPECT_EQ(kevra.GetPath().size(), 1u);
    EXPECT_EQ(kevra.GetBackground().GetLayers().size(), 2u);
}

TEST(PropertyDefs, CollectingAppendsWithIndicesContinuingTheList)
{
    std::vector<FieldDef> list = Pdf::CollectPropertyDefs();
    // Two alphabetical runs follow each other here, height to width and then pageNumber to
    // transparent. The list as a whole is therefore not in name order, and a search that needs
    // sorted input must use the sorted list instead.
    EXPECT_EQ(names(list), (std::vector<std::string> { "height", "imageScaleX", "imageScaleY", "isFlipped", "mask", "width",
                               "pageNumber", "pdfBoundsLeft", "pdfBoundsTop", "transparent" }));
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].index, static_cast<int>(i));

    std::vector<FieldDef> three;
    // The overload that takes a list appends to it. Rectangular and Circular together leave three
    // entries, and the ten of Pdf bring the total to 13.
    Rectangular::CollectPropertyDefs(three);
    Circular::CollectPropertyDefs(three);
    ASSERT_EQ(three.size(), 3u);
    Pdf::CollectPropertyDefs(three);
    ASSERT_EQ(three.size(), 13u);
    EXPECT_STREQ(three[3].name, "height");
    // Pdf's first field has index 0 in its own list but 3 here, because numbering goes on from the
    // entries already there. An index is thus valid for one class's full list and must not be
    // carried over to another's.
    EXPECT_EQ(three[3].index, 3);
    EXPECT_EQ(three[12].index, 12);
    EXPECT_TRUE(HasFill::CollectPropertyDefs().empty());
}

// One expectation about a class's full field list: its length and the index of one field in it.
// The name becomes the suffix of the generated test.
struct FieldPosition {
    const char* name;
    // A function pointer and not a list, so the table is fetched when the test runs and not while
    // the rows are being registered.
    const std::vector<FieldDef>& (*defs)();
    std::size_t count;
    const char* field;
    int index;
};

class FieldPositionTest : public ::testing::TestWithParam<FieldPosition> {};

TEST_P(FieldPositionTest, StandsWhereTheFullFieldOrderPutsIt)
{
    const auto& defs = GetParam().defs();
    // The length catches a field added behind the one being checked, which would leave that
    // field's own index unchanged.
    EXPECT_EQ(defs.size(), GetParam().count);
    EXPECT_EQ(indexOf(defs, GetParam().field), GetParam().index);
}

// The same field can sit at different places: height is 3 in ZSquare but 11 in ZRectangleFrame,
// depending on where its group of fields comes in the order. Rows for a last field pair a length
// with the index one below it, as in 18 and 17 for ZPdf. Row names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(PropertyDefs, FieldPositionTest,
    ::testing::Values(FieldPosition { "square_height", &ZSquare::GetPropertyDefs, 13, "height", 3 },
        FieldPosition { "square_width", &ZSquare::GetPropertyDefs, 13, "width", 4 },
        FieldPosition { "rectangle_frame_height", &ZRectangleFrame::GetPropertyDefs, 13, "height", 11 },
        FieldPosition { "rectangle_frame_width", &ZRectangleFrame::GetPropertyDefs, 13, "width", 12 },
        FieldPosition { "circle_radius", &ZCircle::GetPropertyDefs, 12, "radius", 3 },
        FieldPosition { "pdf_last", &ZPdf::GetPropertyDefs, 18, "isPlaceholder", 17 },
        FieldPosition { "chart_last", &ZChartPdf::GetPropertyDefs, 19, "chartType", 18 },
        FieldPosition { "fly_to_object_target", &FlyToObject::GetPropertyDefs, 5, "target", 4 },
        FieldPosition { "zoom_to_overview", &ZoomToOverview::GetPropertyDefs, 2, "narrative", 1 },
        FieldPosition { "planet_snippet_objects", &TopicPlanetChapterSnippet::GetPropertyDefs, 4, "zObjects", 3 },
        FieldPosition { "swf_layer_first", &BackgroundSwfGraphics::GetPropertyDefs, 15, "assetSourceFilename", 0 },
        FieldPosition { "swf_layer_last", &BackgroundSwfGraphics::GetPropertyDefs, 15, "swfBoundsTop", 14 },
        FieldPosition { "root_kind_in_table_order", &Kevra::GetPropertyDefs, 12, "kevraType", 8 },
        FieldPosition { "text_own_field", &ZText::GetPropertyDefs, 5, "text", 4 },
        FieldPosition { "unknown_object_common", &UnknownZObject::GetPropertyDefs, 3, "id", 2 },
        FieldPosition { "unknown_layer_common", &UnknownBackgroundLayer::GetPropertyDefs, 7, "fadeScale", 6 },
        FieldPosition { "style_block", &StyleBlock::GetPropertyDefs, 21, "thickness", 20 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyDefs, SortedListsAreByNameWithDeclarationIndices)
{
    const auto& sorted = Kevra::GetSortedPropertyDefs();
    EXPECT_EQ(names(sorted), (std::vector<std::string> { "aspectRatio", "background", "backgroundSound", "documentStyle",
                                 "kevraType", "logo", "overview", "path", "pathStartPointToken", "templateInfo", "topicType",
                                 "zObjects" }));
    // kevraType stands fifth in the sorted list yet keeps its declaration index 8, which is what
    // lets a lookup by name lead back to the field.
    EXPECT_EQ(indexOf(sorted, "kevraType"), 8);
    // Equal addresses mean the list is built once and shared, so references to it stay good
    // between calls.
    EXPECT_EQ(&Kevra::GetSortedPropertyDefs(), &sorted);
    EXPECT_TRUE(UnknownTopicChildBehaviour::GetPropertyDefs().empty());
    EXPECT_TRUE(UnknownTopicChildBehaviour::GetSortedPropertyDefs().empty());
    EXPECT_TRUE(Cover::GetPropertyDefs().empty());
}

TEST(PropertyDefs, CarryRequiredFlagsAndFeatures)
{
    const auto& root = Kevra::GetPropertyDefs();
    for (const FieldDef& def : root) {
        EXPECT_FALSE(def.required) << def.name;
        // Three root fields are experimental and the rest belong to the base feature. A new
        // experimental field on the root has to be named here too.
        bool experimental = std::string(def.name) == "pathStartPointToken" || std::string(def.name) == "kevraType"
            || std::string(def.name) == "topicType";
        EXPECT_EQ(def.feature, experimental ? Feature::Experimental : Feature::Base) << def.name;
    }
    // These checks go by position and not by name, so inserting a field ahead of one of them
    // changes which field is being checked.
    EXPECT_TRUE(TemplateInfo::GetPropertyDefs()[0].required);
    EXPECT_TRUE(PathStartPointToken::GetPropertyDefs()[0].required);
    EXPECT_TRUE(FontFamily::GetPropertyDefs()[0].required);
    EXPECT_FALSE(FontFamily::GetPropertyDefs()[1].required);
    EXPECT_EQ(StyleBlock::GetPropertyDefs()[1].feature, Feature::Experimental);
    EXPECT_STREQ(StyleBlock::GetTypeName(), "StyleBlock");
}
