// Arbitrary bytes through the JPEG reader: header, whole image and rows.
#include "fuzz_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/jpeg_loader.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kevra::Log::SetLogger(&imagefuzz::Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kevra::render;
    // The cap of 1 MiB also keeps the cast to int below lossless.
    if (size > (1 << 20))
        return 0;
    kevra::MemoryStream stream(data, int(size));
    JPEGLoader loader;
    ImageFileInfo info;
    if (!loader.GetImageInfo(stream, info) || !imagefuzz::Affordable(info))
        return 0;
    stream.Rewind();
    ImageFile image;
    loader.LoadImage(stream, (size & 1) != 0, image);
    stream.Rewind();
    imagefuzz::RowSink sink;
    // The sink returns false on its 512th row, which ends a taller image early; the whole-image
    // load above has no such row limit.
    loader.ProgressiveLoadImage(stream, sink);
    return 0;
}
