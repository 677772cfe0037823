// Arbitrary bytes through the PNG reader: header, whole image, rows, and the rewrite of
// interlaced files band by band.
#include "fuzz_support.h"

#include <algorithm>

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/png_loader.h>
#include <kevra/image/png_progressive.h>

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
    PNGLoader loader;
    ImageFileInfo info;
    bool known = loader.GetImageInfo(stream, info);
    if (known && imagefuzz::Affordable(info)) {
        stream.Rewind();
        ImageFile image;
        loader.LoadImage(stream, (size & 1) != 0, image);
    }
    stream.Rewind();
    imagefuzz::RowSink sink;
    loader.ProgressiveLoadImage(stream, sink);

    if (known && info.interlaced && int64_t(info.width) * info.height <= 65536) {
        int rows = 0;
        stream.Rewind();
        ProgressiveLoadPNG(stream, [](const ImageFileInfo&) { return true; },
            [&](int, int, const uint8_t*) { return ++rows < imagefuzz::kMaxRows; });
        stream.Rewind();
        kevra::MemoryStream output(0, 4096);
        // At most four bands, so each input costs a few decodes.
        int budget = std::max(info.width, 1) * 4 * std::max(info.height / 4, 1);
        DeinterlacePNG(stream, output, budget, true);
    }
    return 0;
}
