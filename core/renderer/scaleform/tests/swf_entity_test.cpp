/*
 * Runs movie-backed entities against a player and checks their load states, cache files, impostor
 * names and drawing modes. Creating an entity queues a strip job that writes a script-free copy
 * into the cache; running the jobs hands that copy to the player, and the next Frame() completes
 * the load and calls back. If the movie needs an impostor, the Frame() after that renders it and
 * another run of the jobs finishes the bitmap. A scripted movie has to be registered under the
 * copy's path before the jobs run.
 */
#include "player_fixture.h"

#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/xvg/swf_entity_impl.h>
#include <kevra/renderer/xvg/xvg_drawing.h>

#include <swf_writer.h>

#include <fstream>
#include <iterator>

namespace kr = kevra::render;
namespace sf = platform::scaleform;
using kevra::NONE;
using kevra::Path;

namespace {

class SWFEntityTest : public PlayerFixture {
protected:
    // Scenes go before the renderer, as they do in the engine.
    void TearDown() override
    {
        // gtest destroys the fixture's members only after TearDown, so without this the entities
        // would still exist while the base class takes down what they use.
        scene.Clear();
        PlayerFixture::TearDown();
    }
    std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    std::string WriteMovie(const std::string& name)
    {
        // The action tag gives the strip job a script to remove.
        auto bytes = xvg::testing::BuildSwf({ xvg::testing::DoActionTag(), xvg::testing::ShowFrameTag(), xvg::testing::EndTag() });
        std::string path = (m_dir / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // an entity gets its path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // The scene owns the entity; delete it through the scene. Without a model argument it shares
    // swfModel, and so the impostor image, with the test's other entities. The callback counts
    // successful loads only: the tests of failed loads expect 0.
    kr::SWFEntityImpl* Make(const std::string& name, const std::string& path, kr::SWFModel* model = nullptr)
    {
        auto* entity = kr::CreateSWFEntity(scene, model ? model : &swfModel, name, Path(NONE, path), Path(NONE, Cache("")),
            glm::dmat4(1.0), kevra::Rectangle(), 1.0f, [this](kr::SWFEntity&) { ++completions; });
        return entity;
    }
    // The copy the player reads, as the scripted kit must know it.
    std::string Playable(const kr::SWFEntityImpl& entity) { return kevra::FileSystem::Get().BuildOSPath(entity.GetPlayablePath()); }

    kr::SceneImpl scene;
    kr::SWFModel swfModel;
    int completions = 0;
};

TEST_F(SWFEntityTest, StripsACopyInTheCacheAndPlaysItLeavingTheStoredFileAlone)
{
    // No scripted movie is registered in this test, so the player needs an opener that reads the
    // stripped copy from disk.
    Player().SetFileOpener(std::make_shared<sf::FileOpener>());
    std::string stored = WriteMovie("stored.swf");
    auto before = Read(stored);
    // The name holds separators and parent steps; used as it is in a path, it would lead out of
    // the cache directory.
    auto* entity = Make("doc/../../x", stored);
    EXPECT_NE(entity->GetStripJobId(), 0);
    EXPECT_EQ(entity->GetLoadState(), kr::SWFEntityImpl::kNone);
    jobs.RunUntilIdle();
    EXPECT_EQ(entity->GetLoadState(), kr::SWFEntityImpl::kLoading);
    std::string copy = Playable(*entity);
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), m_dir / "cache" / "sf_cache") << "the name never leaves the cache";
    EXPECT_EQ(Read(stored), before);
    auto stripped = Read(copy);
    // Guards the three-byte reads below.
    ASSERT_GE(stripped.size(), 3u);
    // FWS marks an uncompressed SWF file and CWS a zlib-compressed one, so the changed signature
    // shows that the copy was written anew and not just duplicated.
    EXPECT_EQ(std::string(stripped.begin(), stripped.begin() + 3), "CWS") << "rewritten without its script";
    EXPECT_EQ(std::string(before.begin(), before.begin() + 3), "FWS");
    // The jobs bring the entity only as far as kLoading; it takes a frame to reach kLoaded and run
    // the callback.
    Frame();
    EXPECT_EQ(entity->GetLoadState(), kr::SWFEntityImpl::kLoaded);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(entity->IsVectorsReady());
}

TEST_F(SWFEntityTest, AnEmptyPathFailsOnceTheStripJobIsDone)
{
    auto* entity = Make("e", "");
    jobs.RunUntilIdle();
    EXPECT_EQ(entity->GetLoadState(), kr::SWFEntityImpl::kFailed);
    EXPECT_EQ(completions, 0);
}

TEST_F(SWFEntityTest, AMovieThatCannotBeOpenedFailsInsteadOfLoadingForEver)
{
    // Nothing writes this file or registers a movie for it. The failure has to show after the jobs
    // alone, without a frame, and without the completion callback.
    auto* entity = Make("gone", (m_dir / "gone.swf").string());
    jobs.RunUntilIdle();
    EXPECT_EQ(entity->GetLoadState(), kr::SWFEntityImpl::kFailed);
    EXPECT_EQ(completions, 0);
}

TEST_F(SWFEntityTest, DestructionCancelsTheStripJobAndWithdrawsFromThePlayer)
{
    std::string stored = WriteMovie("stored.swf");
    auto* running = Make("a", stored);
    // Read before the deletion, since the entity is gone afterwards.
    int32_t job = running->GetStripJobId();
    scene.DeleteEntity(running);
    EXPECT_TRUE(jobs.IsCancelled(job));

    // The second half deletes later: the jobs have run, so the player holds the request, but no
    // frame has completed it yet.
    auto* queued = Make("b", stored);
    AddMovie(Playable(*queued));
    jobs.RunUntilIdle();
    scene.DeleteEntity(queued);
    Frame(); // would call the dead entity back
    EXPECT_EQ(completions, 0);
}

TEST_F(SWFEntityTest, TheImpostorNameCarriesTheClipInTwips)
{
    auto* entity = Make("doc-sf", "");
    EXPECT_EQ(entity->GetImpostorName(), "doc-sf-impostor");
    // Twips are twentieths of a pixel: 1.5, 2, 100 and 50 become 30, 40, 2000 and 1000. Different
    // clips of one movie thus get different bitmap files, and fractions down to 0.05 stay out of
    // the name as whole numbers.
    entity->SetClipRect(kevra::Rectangle(1.5, 2, 100, 50));
    EXPECT_EQ(entity->GetImpostorName(), "doc-sf-impostor-30_40_2000_1000");
    EXPECT_EQ(entity->GetImpostorPath(), Path(NONE, Cache("doc-sf-impostor-30_40_2000_1000.png")));
    // The clip wins over the 300 by 300 size: its 100 by 50 area is centred on the origin, which
    // puts the upper corner at (50, 25).
    entity->SetSize({ 300, 300 });
    EXPECT_EQ(entity->GetBounds().Maxs(), glm::vec2(50, 25)) << "the clip sets the bounds once the size is set";
}

TEST_F(SWFEntityTest, AnAnimatedMovieIsDrawnAsVectorsUnlessRTTIsForced)
{
    struct Case {
        int frames;
        bool force;
        bool vectorOnly;
    };
    std::string stored = WriteMovie("stored.swf");
    int n = 0;
    // A single frame goes to an impostor, two frames stay vectors, and two frames with the force
    // flag go to an impostor after all.
    for (Case c : { Case { 1, false, false }, Case { 2, false, true }, Case { 2, true, false } }) {
        auto* entity = Make("m" + std::to_string(n++), stored);
        // Set before the load, because the choice is already made when the movie has loaded.
        entity->SetForceRTT(c.force);
        AddMovie(Playable(*entity), c.frames, 12);
        jobs.RunUntilIdle();
        Frame();
        ASSERT_EQ(entity->GetLoadState(), kr::SWFEntityImpl::kLoaded);
        EXPECT_EQ(entity->IsVectorOnly(), c.vectorOnly) << c.frames << c.force;
        EXPECT_EQ(Player().GetRTTQueueLength(), c.vectorOnly ? 0 : 1);
        // This frame takes the queued render. The cases share one player, so a request left over
        // here would be counted in the next case.
        Frame();
        jobs.RunUntilIdle();
        EXPECT_EQ(Player().GetRTTQueueLength(), 0);
    }
}

TEST_F(SWFEntityTest, TwoEntitiesOfOneModelShareTheImpostorImage)
{
    std::string stored = WriteMovie("stored.swf");
    auto* first = Make("shared", stored);
    AddMovie(Playable(*first));
    jobs.RunUntilIdle();
    Frame(); // loads
    Frame(); // renders the impostor
    jobs.RunUntilIdle();
    ASSERT_TRUE(first->IsBitmapReady());
    ASSERT_NE(swfModel.impostorModel, nullptr);
    kr::ImageModel* image = swfModel.impostorModel;

    // No second AddMovie: name and stored file are the same, so the copy registered for the first
    // entity serves again. One frame is enough this time, as there is only the load to wait for.
    auto* second = Make("shared", stored);
    jobs.RunUntilIdle();
    Frame();
    EXPECT_EQ(second->GetLoadState(), kr::SWFEntityImpl::kLoaded);
    EXPECT_TRUE(second->IsBitmapReady()) << "the file was there: no second render";
    EXPECT_EQ(swfModel.impostorModel, image);
    EXPECT_EQ(second->GetImpostor(), first->GetImpostor());
}

} // namespace

namespace {

// The movie-backed entity as the mode choice sees it.
struct FakeEntity {
    bool renderable = false;
    bool impostorRenderable = false;
    bool hasImpostor = true;
    glm::vec2 size { 256, 256 };
    glm::dmat4 transform { 1.0 };
    bool IsRenderable() const { return renderable; }
    bool IsImpostorRenderable() const { return impostorRenderable; }
    bool HasImpostor() const { return hasImpostor; }
    // Fixed, so that the cases vary only the size on screen against 256 pixels.
    glm::ivec2 GetImpostorResolution() const { return { 256, 256 }; }
    glm::vec2 GetImpostorSize() const { return size; }
    const glm::dmat4& GetTransform() const { return transform; }
};

TEST_F(SWFEntityTest, TheDrawingModeFollowsTheImpostorsSizeOnScreen)
{
    // One model unit to one pixel.
    kr::ViewDef def;
    def.camera.SetOrtho(0, 320, 0, 240, -1, 1);
    def.viewport = { 0, 0, 320, 240 };
    kr::View view(def, 1.0f);
    struct Case {
        const char* name;
        glm::vec2 size;
        bool vectors, impostor, enabled;
        kr::XVGRenderMode::Mode mode;
        bool complete;
    };
    const Case cases[] = {
        { "small shows the impostor", { 200, 100 }, true, true, true, kr::XVGRenderMode::kImpostor, true },
        { "wide shows vectors", { 300, 100 }, true, true, true, kr::XVGRenderMode::kVector, true },
        { "small without impostor yet", { 200, 100 }, true, false, true, kr::XVGRenderMode::kVector, false },
        { "large without vectors yet", { 300, 300 }, false, true, true, kr::XVGRenderMode::kImpostor, false },
        { "nothing ready", { 200, 100 }, false, false, true, kr::XVGRenderMode::kNone, false },
        { "impostors off, not ready", { 200, 100 }, false, true, false, kr::XVGRenderMode::kNone, false },
        { "impostors off, ready", { 200, 100 }, true, true, false, kr::XVGRenderMode::kVector, true },
    };
    for (const Case& c : cases) {
        FakeEntity entity;
        entity.size = c.size;
        entity.renderable = c.vectors;
        entity.impostorRenderable = c.impostor;
        renderer.EnableImpostors(c.enabled);
        kr::XVGRenderMode mode = kr::CalcXVGRenderMode(renderer, entity, view);
        EXPECT_EQ(mode.mode, c.mode) << c.name;
        EXPECT_EQ(mode.complete, c.complete) << c.name;
    }
    renderer.EnableImpostors(true);
}

TEST_F(SWFEntityTest, AMovieDrawnAsVectorsIsDisplayedByTheKitInItsPlace)
{
    // Registers the drawing with the renderer; the removal at the end of the test is its
    // counterpart.
    kr::InstallXVGEntityDrawing(renderer);
    std::string stored = WriteMovie("stored.swf");
    auto* entity = Make("anim", stored);
    entity->SetSize({ 200, 100 });
    AddMovie(Playable(*entity), 2, 12);
    jobs.RunUntilIdle();
    Frame();
    ASSERT_TRUE(entity->IsVectorOnly());

    kr::ViewDef def;
    def.camera.SetOrtho(-160, 160, -120, 120, -1, 1);
    def.viewport = { 0, 0, 320, 240 };
    kr::View view(def, 1.0f);
    // The counter runs on over the player's life, so the test compares the difference: one movie,
    // one more draw.
    int before = Player().GetHAL()->GetDrawCount();
    kr::RenderPassFlags flags = renderer.RenderViewEntities(scene.GetRootEntity(), { scene.GetRootEntity(), entity }, view);
    renderer.ExecuteDrawCommands(view.viewport);
    EXPECT_FALSE(flags.loading);
    EXPECT_EQ(Player().GetHAL()->GetDrawCount(), before + 1);
    EXPECT_EQ(entity->GetSWFObject()->GetMovie()->GetViewport().width, 320);
    EXPECT_EQ(renderer.GetStatistics().swf_entities, 1);
    kr::RemoveXVGEntityDrawing(renderer);
}

} // namespace
