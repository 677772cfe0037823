// Converts arbitrary bytes as the loader job converts a SWF: every shape, glyph, text,
// sprite, button and bitmap of the first frame, with the bitmaps written to a scratch
// directory that is emptied between inputs.
#include <kevra/foundation/log.h>
#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/path.h>
#include <kevra/renderer/drawing_interface.h>
#include <kevra/renderer/xvg/swf_loader.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Quiet(uint32_t, const char*, const std::string&) {}

// Removed with everything in it when the process ends.
struct ScratchDir {
    ScratchDir()
    {
        char name[] = "/tmp/xvg-convert-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        path = name;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& Scratch()
{
    static const ScratchDir dir;
    return dir.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kevra::Log::SetLogger(&Quiet);
    std::error_code ignored;
    std::filesystem::remove_all(Scratch() / "bitmaps", ignored);

    kevra::MemoryStream stream(data, static_cast<int>(size));
    kevra::xvg::SWFLoader loader(kevra::Path(kevra::NONE, (Scratch() / "bitmaps").string()));
    if (loader.Load(&stream) != 0)
        return 0;
    const kevra::xvg::FrameDef& frame = loader.GetFrameDefinition();
    // What the model does next: every shape's bounds, every glyph's position.
    for (const auto& [id, shape] : frame.shapes)
        if (shape.shape)
            (void)shape.shape->GetBounds();
    for (const auto& [id, text] : frame.texts)
        for (const auto& glyph : text.shapes.glyphs)
            if (glyph.font < 0 || static_cast<size_t>(glyph.font) >= text.shapes.fonts.size())
                std::abort();
    return 0;
}
