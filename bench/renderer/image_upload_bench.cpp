// 1,000 uploads of 512 × 512 RGBA tiles through the image manager's upload queue (four a
// frame, the two-millisecond budget on the wall clock) into an image that keeps its
// texture, against glTexSubImage2D of the same pixels into one texture, both on Mesa's
// llvmpipe in the same run. One texture on each side keeps the memory touched the same;
// kImages spreads the uploads over more images (16 cost about a fifth more here).

#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/image/image_manager.h>

#include <platform/gl/context.h>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

namespace kr = kevra::render;

namespace {

constexpr int kTiles = 1000;
constexpr int kSide = 512;
constexpr int kImages = 1;

struct Uploads {
    Uploads()
    {
        context = ::platform::gl::createHeadlessContext(64, 64);
        if (!context)
            return;
        backend = kr::CreateBackendGL21();
        backend->LoadCapabilities();
        backend->BeginFrame();
        backend->ResetCachedState();
        gl = static_cast<kr::RenderBackendGL*>(backend.get())->Functions();
        tile = std::shared_ptr<kr::ImageData>(kr::image::AllocImageData(kSide, kSide, kr::ImageType::RGBA,
            kr::ImageAllocPadding::None).release(), kr::ImageDataDeleter());
        std::fill(tile->Pixels(), tile->Pixels() + kSide * kSide * 4, uint8_t(120));
        manager = std::make_unique<kr::ImageManager>(0);
        manager->SetBackend(backend.get());
        manager->Init(4096, int64_t(1024) * 1048576);
        for (int i = 0; i < kImages; ++i)
            images.push_back(manager->CreateImage("tile" + std::to_string(i)));
        texture = backend->CreateTextureObject(kSide, kSide, kr::kTextureRGBA, kr::kFilterLinear, tile->Pixels());
    }
    ~Uploads()
    {
        texture.reset();
        manager.reset();
        backend.reset();
    }

    void ThroughTheQueue()
    {
        for (int i = 0; i < kTiles; ++i)
            manager->UploadImageAsync(images[std::size_t(i % kImages)], tile);
        int32_t frame = 0;
        while (!manager->GetUploadQueue().empty()) {
            ++frame;
            manager->BeginFrame(frame, frame * 16.0);
            manager->EndFrame();
        }
        gl.Finish();
    }
    void SubImage()
    {
        texture->Bind(0);
        for (int i = 0; i < kTiles; ++i)
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, tile->Pixels());
        gl.Finish();
    }

    std::unique_ptr<::platform::gl::Context> context;
    std::unique_ptr<kr::RenderBackend> backend;
    kr::GLFunctions gl;
    std::shared_ptr<kr::ImageData> tile;
    std::unique_ptr<kr::ImageManager> manager;
    std::vector<kr::Image*> images;
    std::unique_ptr<kr::TextureObject> texture;
};

} // namespace

static void BM_TileUploads_Ours(benchmark::State& state)
{
    Uploads uploads;
    if (!uploads.backend) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        uploads.ThroughTheQueue();
    state.SetItemsProcessed(state.iterations() * kTiles);
}
BENCHMARK(BM_TileUploads_Ours)->Name("tile uploads 1000 x 512²/ours")->Unit(benchmark::kMillisecond);

static void BM_TileUploads_SubImage(benchmark::State& state)
{
    Uploads uploads;
    if (!uploads.backend) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
        uploads.SubImage();
    state.SetItemsProcessed(state.iterations() * kTiles);
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
}
BENCHMARK(BM_TileUploads_SubImage)->Name("tile uploads 1000 x 512²/reference:glTexSubImage2D")->Unit(benchmark::kMillisecond);

