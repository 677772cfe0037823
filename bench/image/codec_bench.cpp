#include "bench_files.h"

#include <kevra/foundation/file_system.h>
#include <kevra/image/image_loader.h>
#include <kevra/image/image_ops.h>
#include <kevra/image/jpeg_loader.h>
#include <kevra/image/png_writer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace {

constexpr int kSide = 4096;

// Our loader: the file read whole, then libpng's simplified interface into the image rows.
void BM_PNGLoader_4096(benchmark::State& state)
{
    const kevra::Path& path = imagebench::PngFile(kSide);
    for (auto _ : state) {
        auto image = kevra::render::LoadImageFile(path, false);
        benchmark::DoNotOptimize(image.get());
        if (!image)
            state.SkipWithError("decode failed");
    }
}
BENCHMARK(BM_PNGLoader_4096)->Name("PNG decode 4096²/ours")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The reference: bare libpng, its simplified interface reading the same file into one buffer.
void BM_BareLibpng_4096(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    std::string file = imagebench::PngFile(kSide).GetString();
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) {
            state.SkipWithError("begin failed");
            break;
        }
        image.format = PNG_FORMAT_RGBA;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(image)]);
        png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_BareLibpng_4096)->Name("PNG decode 4096²/reference:bare libpng")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Our loader: a 64 KiB source over the file, scanlines straight into the rows as RGBA.
void BM_JPEGLoader_4096(benchmark::State& state)
{
    const kevra::Path& path = imagebench::JpegFile(kSide);
    for (auto _ : state) {
        auto image = kevra::render::LoadImageFile(path, false);
        benchmark::DoNotOptimize(image.get());
        if (!image)
            state.SkipWithError("decode failed");
    }
}
BENCHMARK(BM_JPEGLoader_4096)->Name("JPEG decode 4096²/ours")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The references: bare libjpeg-turbo over stdio, scanlines into one buffer, in its native
// RGB (3 bytes a pixel) and in the RGBA layout our images have (4 bytes a pixel).
void BareLibjpeg(benchmark::State& state, J_COLOR_SPACE space, int bytesPerPixel)
{
    std::string file = imagebench::JpegFile(kSide).GetString();
    for (auto _ : state) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, in);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = space;
        jpeg_start_decompress(&cinfo);
        std::size_t stride = std::size_t(cinfo.output_width) * std::size_t(bytesPerPixel);
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * cinfo.output_height]);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.get() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void BM_BareLibjpegRGB_4096(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    BareLibjpeg(state, JCS_RGB, 3);
}
BENCHMARK(BM_BareLibjpegRGB_4096)->Name("JPEG decode 4096²/reference:bare libjpeg-turbo RGB")->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareLibjpegRGBA_4096(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    BareLibjpeg(state, JCS_EXT_RGBA, 4);
}
BENCHMARK(BM_BareLibjpegRGBA_4096)->Name("JPEG decode 4096²/reference:bare libjpeg-turbo RGBA")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
