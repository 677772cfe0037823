// Arbitrary bytes through the TGA reader: the header check and the whole image.
#include "fuzz_support.h"

#include <kevra/foundation/memory_stream.h>
#include <kevra/image/tga_loader.h>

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
    TGALoader loader;
    ImageFileInfo info;
    if (!loader.GetImageInfo(stream, info) || !imagefuzz::Affordable(info))
        return 0;
    stream.Rewind();
    ImageFile image;
    if (loader.LoadImage(stream, (size & 1) != 0, image)) {
        // Every visible pixel must be written: read them all.
        unsigned sum = 0;
        for (int y = 0; y < image.data->height; ++y)
            for (int x = 0; x < image.data->width * 4; ++x)
                sum += image.data->Row(y)[x];
        (void)sum;
    }
    return 0;
}
