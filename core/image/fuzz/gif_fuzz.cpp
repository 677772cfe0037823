// Arbitrary bytes through the GIF reader: header, whole first image, rows, and the rewrite
// of interlaced images band by band.
#include "fuzz_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/gif_loader.h>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kevra::Log::SetLogger(&imagefuzz::Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kevra::render;
    if (size > (1 << 20))
        return 0;
    kevra::MemoryStream stream(data, int(size));
    GIFLoader loader;
    ImageFileInfo info;
    if (!loader.GetImageInfo(stream, info) || !imagefuzz::Affordable(info))
        return 0;
    stream.Rewind();
    ImageFile image;
    // The low bit of the input length picks the padding: odd lengths load with power-of-two
    // padding, even ones with even padding.
    loader.LoadImage(stream, (size & 1) != 0, image);
    stream.Rewind();
    imagefuzz::RowSink sink;
    loader.ProgressiveLoadImage(stream, sink);
    if (int64_t(info.width) * info.height <= 65536) {
        stream.Rewind();
        kevra::MemoryStream output(0, 4096);
        // A quarter of the height in RGBA bytes: 100 x 40 gives 400 * 10 = 4000. Each band decodes
        // the input again, so a smaller budget makes the run slower; the max calls keep it at
        // least 4.
        int budget = std::max(info.width, 1) * 4 * std::max(info.height / 4, 1);
        DeinterlaceGIF(stream, output, budget, true);
    }
    return 0;
}
