#include "bitmap_tags.h"
#include "content_fixture.h"
#include "swf_writer.h"

#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/renderer/xvg/xvg_model.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kevra;
using namespace kevra::render;
using namespace ::xvg::testing;
using ::testing::support::TempDir;
namespace fs = std::filesystem;

namespace {

Path P(const fs::path& path) { return Path(NONE, path.string()); }

// The square shape with its solid red fill turned into a clipped fill of bitmap `bitmap`.
SwfTag BitmapSquareTag(uint16_t id, uint8_t bitmap)
{
    SwfTag tag = SquareShapeTag(id);
    const Bytes solid { 0x01, 0x00, 0xFF, 0x00, 0x00 };
    auto at = std::search(tag.body.begin(), tag.body.end(), solid.begin(), solid.end());
    EXPECT_NE(at, tag.body.end());
    // Type, bitmap id and an empty matrix fill the same four bytes.
    const Bytes fill { 0x01, 0x41, bitmap, 0x00, 0x00 };
    std::copy(fill.begin(), fill.end(), at);
    return tag;
}

// The renderer's model manager and glyph cache, with jobs the test runs by hand.
class XVGModelTest : public ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        // Bitmap 5 is used by a fill (shape 3) and placed directly; bitmap 6 only placed.
        WriteSwf("deck.swf",
            { SquareShapeTag(1), LosslessTag(5, 4, 4, 4), LosslessTag(6, 2, 2, 2), BitmapSquareTag(3, 5), FontTag(10, 2, "Sans", 2),
                TextTag(7, { { .font = 10, .height = 400, .rgb = 0x102030, .x = 100, .y = 300, .glyphs = { { 0, 50 }, { 1, 60 } } } }),
                PlaceObject2Tag(1, 1), PlaceObject2Tag(2, 3), PlaceObject2Tag(3, 7), ShowFrameTag(), EndTag() });
        // A morph shape (code 46) is beyond what the converter draws.
        WriteSwf("morph.swf", { { 46, { 1, 0 } }, ShowFrameTag(), EndTag() });
        fs::create_directories(dir / "cache");
    }

    void WriteSwf(const std::string& name, const std::vector<SwfTag>& tags)
    {
        Bytes bytes = BuildSwf(tags);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    XVGModelLocal& Make(const std::string& swf, const std::string& name = "deck")
    {
        return *static_cast<XVGModelLocal*>(models.CreateXVGModel(name, P(dir / swf), P(dir / "cache")));
    }
    // Records every result under the callback's name.
    XVGModel::LoadCallback Record(const std::string& name)
    {
        return [this, name](XVGModel::LoadResult result) { journal.push_back(name + " " + std::to_string(result)); };
    }

    TempDir dir;
    GlyphShapeCache& glyphs = renderer.GetGlyphManager().GetShapeCache();
    XVGModels xvg { models, glyphs };
    std::vector<std::string> journal;
};

} // namespace

TEST_F(XVGModelTest, ALoadedFrameBecomesImageShapeAndTextModels)
{
    int32_t before = Statistics::statics.xvg_models;
    XVGModelLocal& model = Make("deck.swf");
    EXPECT_EQ(Statistics::statics.xvg_models, before + 1);
    int first = model.AddLoadCallback(Record("a"));
    model.Load();
    EXPECT_EQ(models.GetNumLoadingModels(), 1); // the loader's job
    jobs.RunUntilIdle();
    EXPECT_EQ(journal, std::vector<std::string> { "a 0" });
    ASSERT_TRUE(model.IsSupported());
    EXPECT_EQ(xvg.GetNumLoadJobs(), 0);

    // Merging renumbers the frame's shapes and texts: every one of them has its model.
    const kevra::xvg::FrameDef& frame = *model.GetFrame();
    ASSERT_FALSE(frame.shapes.empty());
    ASSERT_EQ(frame.texts.size(), 1u);
    for (const auto& [id, def] : frame.shapes)
        EXPECT_NE(model.GetShapeModel(id), nullptr) << id;
    EXPECT_NE(model.GetTextModel(frame.texts.begin()->first), nullptr);
    EXPECT_FLOAT_EQ(model.GetWidth(), kevra::xvg::Untwips(frame.bounds.Maxs().x - frame.bounds.Mins().x));
    EXPECT_EQ(&model.GetModelBounds(), &frame.modelBounds);
    auto* filled = dynamic_cast<ImageModelLocal*>(model.GetImageModel(5));
    auto* placed = dynamic_cast<ImageModelLocal*>(model.GetImageModel(6));
    ASSERT_NE(filled, nullptr);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(filled->GetName(), "deck-bitmap-5");
    EXPECT_TRUE(filled->IsPowerOfTwo());
    EXPECT_FALSE(placed->IsPowerOfTwo());
    std::size_t images = 0;
    for (auto* m = models.GetImageModels().Front(); m; m = models.GetImageModels().Next(m))
        ++images;
    EXPECT_EQ(images, 2u); // one per bitmap, however it is used
    // The fill points at the bitmap's one model.
    const BitmapFillDef* fill = nullptr;
    for (const auto& [id, def] : frame.shapes)
        if (auto* shape = dynamic_cast<Shape2D*>(def.shape.get()))
            for (const FillStyle& style : shape->GetFillStyles())
                if (const auto* found = style.GetIf<BitmapFillDef>(); found && found->character_id == 5)
                    fill = found;
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->image, filled);

    // The font's glyphs are registered under its embedded face.
    ASSERT_EQ(model.GetFrame()->fonts.size(), 1u);
    const kevra::xvg::FontDef& font = model.GetFrame()->fonts.begin()->second;
    EXPECT_TRUE(IsEmbeddedFace(font.face));
    EXPECT_TRUE(glyphs.Contains({ font.face, 0 }));
    EXPECT_TRUE(glyphs.Contains({ font.face, 1 }));
    // Cleared while the context was away: a reload registers them again.
    glyphs.Clear();
    models.UnloadAllModels();
    models.ReloadAllModels();
    EXPECT_TRUE(glyphs.Contains({ font.face, 1 }));
    jobs.RunUntilIdle(); // the bitmaps' own reloads

    // Loaded: a listener is told at once and gets a fresh id; loading again starts nothing.
    int late = model.AddLoadCallback(Record("b"));
    EXPECT_GT(late, first);
    EXPECT_EQ(journal.back(), "b 0");
    model.RemoveLoadCallback(late);
    model.Load();
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);

    models.ReleaseModel(&model);
    EXPECT_EQ(Statistics::statics.xvg_models, before);
    EXPECT_TRUE(models.GetImageModels().IsEmpty());
    EXPECT_TRUE(models.GetShapeModels().IsEmpty());
    EXPECT_TRUE(models.GetTextModels().IsEmpty());
}

TEST_F(XVGModelTest, FailuresAreFinalAndToldToEveryListener)
{
    struct Case {
        const char* swf;
        XVGModel::LoadResult result;
    };
    for (Case c : { Case { "none.swf", XVGModel::kFailed }, Case { "morph.swf", XVGModel::kUnsupported } }) {
        journal.clear();
        XVGModelLocal& model = Make(c.swf, "m");
        model.AddLoadCallback(Record("a"));
        model.AddLoadCallback(Record("b"));
        int removed = model.AddLoadCallback(Record("c"));
        model.RemoveLoadCallback(removed);
        model.Load();
        model.Load(); // still loading: only moves the request forward
        EXPECT_EQ(jobs.NumWaitingJobs(), 1) << c.swf;
        jobs.RunUntilIdle();
        std::sort(journal.begin(), journal.end());
        std::string r = std::to_string(c.result);
        EXPECT_EQ(journal, (std::vector<std::string> { "a " + r, "b " + r })) << c.swf;
        EXPECT_FALSE(model.IsSupported());
        model.Load();
        EXPECT_EQ(jobs.NumWaitingJobs(), 0) << c.swf;
        EXPECT_TRUE(models.GetShapeModels().IsEmpty());
        models.ReleaseModel(&model);
    }
}

TEST_F(XVGModelTest, AModelDestroyedWhileLoadingIsNeverCalled)
{
    XVGModelLocal& model = Make("deck.swf");
    model.AddLoadCallback(Record("a"));
    model.Load();
    models.ReleaseModel(&model);
    jobs.RunUntilIdle();
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(xvg.GetModels().IsEmpty());
    EXPECT_TRUE(models.GetShapeModels().IsEmpty());
}

TEST_F(XVGModelTest, ReleasingAllModelsTakesTheXVGModelsFirst)
{
    XVGModelLocal& model = Make("deck.swf");
    model.Load();
    jobs.RunUntilIdle();
    ASSERT_TRUE(model.IsSupported());
    models.ReleaseAllModels(); // would leave the XVG model with freed pointers otherwise
    EXPECT_TRUE(xvg.GetModels().IsEmpty());
    EXPECT_TRUE(models.GetImageModels().IsEmpty());
}

TEST(XVGModelNames, ImpostorAndBitmapNames)
{
    struct Case {
        Rectangle rect;
        const char* name;
    };
    const Case cases[] = {
        { Rectangle(), "impostor-v11" },
        { Rectangle(1, 2, 0, 5), "impostor-v11" },
        { Rectangle(1, 2, 5, 0), "impostor-v11" },
        { Rectangle(12.5, -3, 100, 0.25), "impostor-v11-12.500000_-3.000000_100.000000_0.250000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(XVGModelLocal::GetImpostorName(c.rect), c.name);
}

TEST_F(XVGModelTest, CacheNamesStayBelowTheCacheDirectory)
{
    XVGModelLocal& plain = Make("deck.swf", "doc_1-A");
    EXPECT_EQ(plain.GetXVGCacheDir(), P(dir / "cache" / "doc_1-A"));
    EXPECT_EQ(plain.GetBitmapDir(), P(dir / "cache" / "doc_1-A" / "bitmaps"));
    EXPECT_EQ(plain.GetBitmapName(12), "doc_1-A-bitmap-12");
    EXPECT_EQ(plain.GetImpostorPath(Rectangle(0, 0, 2, 2)), P(dir / "cache" / "doc_1-A" / "impostor-v11-0.000000_0.000000_2.000000_2.000000.png"));

    // Names that are not plain identifiers become a digest: one directory entry, the same
    // for the same name, different for different names.
    const char* hostile[] = { "..", "../victim", "a/b", "/etc", "", "x\\..\\y" };
    std::vector<std::string> entries;
    for (const char* name : hostile) {
        XVGModelLocal& model = Make("deck.swf", name);
        Path cacheDir = model.GetXVGCacheDir();
        EXPECT_EQ(cacheDir.ExtractFilePath(), P(dir / "cache")) << name;
        std::string entry = cacheDir.ExtractFileName();
        EXPECT_EQ(entry.rfind("xvg-", 0), 0u) << name;
        EXPECT_EQ(Make("deck.swf", name).GetXVGCacheDir(), cacheDir) << name;
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(std::unique(entries.begin(), entries.end()), entries.end());
}

TEST_F(XVGModelTest, DeletingTheCacheRemovesOnlyTheModelsOwnDirectory)
{
    XVGModelLocal& model = Make("deck.swf", "../victim");
    model.Load();
    jobs.RunUntilIdle();
    ASSERT_TRUE(model.IsSupported());
    fs::path own = fs::path(model.GetXVGCacheDir().GetString());
    EXPECT_TRUE(fs::exists(own / "bitmaps" / "5.png"));
    fs::create_directories(dir / "victim");
    std::ofstream(dir / "victim" / "keep.txt") << "x";
    std::ofstream(dir / "cache" / "other.txt") << "x";

    EXPECT_TRUE(model.DeleteCacheFiles());
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(dir / "victim" / "keep.txt"));
    EXPECT_TRUE(fs::exists(dir / "cache" / "other.txt"));

    // A cache entry that is a link out of the cache is neither written into nor deleted.
    XVGModelLocal& linked = Make("deck.swf", "linked");
    fs::create_directory_symlink(dir / "victim", dir / "cache" / "linked");
    EXPECT_FALSE(linked.DeleteCacheFiles());
    EXPECT_TRUE(fs::exists(dir / "victim" / "keep.txt"));
    linked.AddLoadCallback(Record("linked"));
    linked.Load();
    EXPECT_EQ(journal, std::vector<std::string> { "linked 1" });
    EXPECT_EQ(jobs.NumWaitingJobs(), 0);
    EXPECT_FALSE(fs::exists(dir / "victim" / "bitmaps"));
}
