// 48 pictures of a 1080p MPEG-4 video (made at the start, a moving grain over colours, a
// key frame every 12) decoded and uploaded into one texture, on Mesa's llvmpipe:
// - ours: platform/media's player (its decoding thread, RGBA pictures, the picture queue)
//   with its clock set to each picture's time in turn, every picture taken as it comes and
//   uploaded through the renderer's image as the video view does;
// - reference: bare libavcodec decoding on the calling thread, swscale to RGBA (OpenGL 2.1
//   takes no YUV) and glTexSubImage2D of each picture into one texture.
// Both decode with the same decoder settings (threads as the machine has) and end with glFinish.

#include <kevra/renderer/gl/render_backend_gl.h>
#include <kevra/renderer/image/image.h>
#include <kevra/renderer/image/image_manager.h>

#include <platform/gl/context.h>
#include <platform/media/player.h>
#include <testing/media/test_video.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <GL/gl.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kr = kevra::render;

namespace {

// 48 pictures at 24 a second make two seconds of video. The benchmark names repeat the count and
// the size.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 48, kFps = 24;

// The first call writes the video and later calls return the same path. The process id in the name
// keeps runs at the same time apart.
const std::filesystem::path& VideoFile()
{
    static const std::filesystem::path file = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("kevra-bench-1080p-" + std::to_string(::getpid()) + ".mp4");
        testing::media::VideoShape shape { kWidth, kHeight, true, 12 };
        // The colour changes with every picture and stays within a byte: at the last index, 47,
        // red is 228 and green is 59.
        testing::media::writeTestVideo(path, kFrames, kFps, [](int i) {
            return testing::media::Colour { std::uint8_t(40 + i * 4), std::uint8_t(200 - i * 3), std::uint8_t(90) };
        }, shape);
        return path;
    }();
    return file;
}

// Holds the context and the upload targets of both paths. Without a context the constructor
// returns early and backend stays null, which Measure checks before running anything.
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
        // The cast is unchecked, so it relies on the factory returning a RenderBackendGL.
        gl = static_cast<kr::RenderBackendGL*>(backend.get())->Functions();
        manager = std::make_unique<kr::ImageManager>(0);
        manager->SetBackend(backend.get());
        manager->Init(4096, int64_t(1024) * 1048576);
        image = manager->CreateImage("picture");
        // Both targets are 2048 x 2048 RGBA, so the two paths upload into equal textures and a
        // 1920 x 1080 picture fills only a part.
        image->UploadImage(2048, 2048, nullptr, kr::kTextureRGBA);
        texture = backend->CreateTextureObject(2048, 2048, kr::kTextureRGBA, kr::kFilterLinear, nullptr);
    }
    // Texture and image manager go before the back end they were made with; the context, a member,
    // is destroyed after this body has run.
    ~Uploads()
    {
        texture.reset();
        manager.reset();
        backend.reset();
    }

    // Returns the pictures shown.
    int ThroughThePlayer()
    {
        // Atomic because the player may read it from its own thread while the loop sets it. It is
        // declared before the player, so it outlives it.
        std::atomic<double> clock { 0 };
        platform::media::Player player({}, true, [&clock] { return clock.load(); });
        player.load(VideoFile().string());
        player.play();
        std::uint64_t shown = 0;
        int pictures = 0;
        for (int i = 0; i < kFrames; ++i) {
            // The clock moves on only after the previous picture has been uploaded, so none is
            // skipped for lateness; index 12 sets it to 0.5 s.
            clock = double(i) / kFps;
            std::uint64_t serial = 0;
            const platform::media::Picture* picture = nullptr;
            // Waits until there is a picture whose serial differs from the last one taken, so none
            // is counted twice. If the player fails or ends first, the short count makes Measure
            // report an error.
            while (!(picture = player.currentPicture(&serial)) || serial == shown) {
                if (player.status() == platform::media::Player::Status::Failed || player.hasEnded())
                    return pictures;
                std::this_thread::yield();
            }
            shown = serial;
            image->UploadSubImage(0, 0, picture->width, picture->height, picture->rgba.data());
            ++pictures;
        }
        // Waits until GL has carried out the uploads, so that their cost falls inside the timing.
        gl.Finish();
        return pictures;
    }

    int BareDecoding()
    {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, VideoFile().c_str(), nullptr, nullptr) < 0)
            return 0;
        avformat_find_stream_info(format, nullptr);
        const AVCodec* decoder = nullptr;
        int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        // Zero lets libavcodec choose the number of threads; it has to be set before the codec is
        // opened.
        codec->thread_count = 0;
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        // One buffer of 8,294,400 bytes serves all pictures, so none may be larger than kWidth x
        // kHeight.
        std::vector<uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
        int pictures = 0;
        // The uploads in take go to whichever texture is bound, so this binding must hold until
        // the last one.
        texture->Bind(0);
        // Empties the decoder: one packet may yield no picture or several, and the loop ends when
        // it wants more input or has reached its end.
        auto take = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                // Returns the same scaler while sizes and format stay the same, so only the first
                // picture pays for its set-up.
                scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = { rgba.data(), nullptr, nullptr, nullptr };
                // Rows are packed without padding, 1920 * 4 = 7680 bytes each, which is the layout
                // glTexSubImage2D reads by default.
                int strides[4] = { frame->width * 4, 0, 0, 0 };
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame->width, frame->height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                ++pictures;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                take();
            // Releases packets of other streams too, before the next read reuses the packet.
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input has ended, so it gives up the pictures it
        // still holds back; without it the count could fall short of 48.
        avcodec_send_packet(codec, nullptr);
        take();
        gl.Finish();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return pictures;
    }

    std::unique_ptr<::platform::gl::Context> context;
    std::unique_ptr<kr::RenderBackend> backend;
    kr::GLFunctions gl;
    std::unique_ptr<kr::ImageManager> manager;
    kr::Image* image = nullptr;
    std::unique_ptr<kr::TextureObject> texture;
};

// Sets up fresh targets outside the timed loop, then runs one path per iteration and demands the
// full picture count, so a run that lost pictures cannot pass as a fast one.
template <typename Run>
void Measure(benchmark::State& state, Run run)
{
    Uploads uploads;
    if (!uploads.backend) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // This is also where the video gets written on first use, before the loop starts, so making it
    // is not timed.
    if (!std::filesystem::exists(VideoFile())) {
        state.SkipWithError("the video could not be written");
        return;
    }
    for (auto _ : state) {
        if (run(uploads) != kFrames) {
            state.SkipWithError("not every picture was shown");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

static void BM_VideoPictures_Ours(benchmark::State& state)
{
    Measure(state, [](Uploads& uploads) { return uploads.ThroughThePlayer(); });
}
BENCHMARK(BM_VideoPictures_Ours)->Name("video pictures 48 x 1080p decoded and uploaded/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_VideoPictures_Bare(benchmark::State& state)
{
    Measure(state, [](Uploads& uploads) { return uploads.BareDecoding(); });
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
}
BENCHMARK(BM_VideoPictures_Bare)
    ->Name("video pictures 48 x 1080p decoded and uploaded/reference:libavcodec + glTexSubImage2D")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Written out in place of BENCHMARK_MAIN so that the video can be deleted after the last
// benchmark. The error_code overload keeps a failed removal from throwing.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(VideoFile(), ignored);
    return 0;
}
