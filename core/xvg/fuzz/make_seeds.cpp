// Writes the fuzz target's seed files with the test tree's SWF writer:
//   xvg_fuzz_seeds <directory>
#include "../tests/swf_writer.h"

#include <fstream>
#include <string>

using namespace xvg::testing;

namespace {

void Save(const std::string& dir, const char* name, const Bytes& bytes)
{
    // The stream is a temporary, so the file is flushed and closed when the statement ends. An
    // ofstream makes no folders: the directory has to exist already.
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SwfTag Font()
{
    BitWriter glyph;
    glyph.U(4, 1).U(4, 0).U(1, 0).U(5, 0x01).U(5, 8).S(8, 10).S(8, 20).U(1, 1).U(1, 1).U(4, 8).U(1, 0).U(1, 0).S(10, 300).U(1, 0).U(5, 0);
    Bytes g = glyph.bytes();
    BitWriter w;
    // The two 16-bit offsets take 4 bytes, so the glyph starts at 4 and the character codes follow
    // it at 4 + g.size().
    w.U16(9).U8(0x80).U8(1).U8(1).U8('F').U16(1).U16(4).U16(static_cast<uint16_t>(4 + g.size())).Raw(g).U8('a');
    w.U16(900).U16(100).U16(0).U16(500).Rect(0, 300, 0, 300).U16(0);
    return { 48, w.bytes() };
}

SwfTag Text()
{
    BitWriter w;
    // Bit widths come last on this line: 4 for a glyph index and 8 for an advance, the widths used
    // below to write glyph 0 and its advance of 100.
    w.U16(10).Rect(0, 1000, 0, 400).Matrix(20, 40).U8(4).U8(8);
    w.U8(0x8F).U16(9).Raw({ 1, 2, 3 }).U16(10).U16(20).U16(240).U8(1).U(4, 0).S(8, 100).U8(0);
    return { 11, w.bytes() };
}

SwfTag Button2()
{
    BitWriter w;
    w.U16(11).U8(0).U16(9).U8(0x0F).U16(1).U16(1).Matrix(0, 0).U(1, 0).U(1, 0).U(4, 0).Align().U8(0);
    w.U16(0).U8(0x08).U8(0).U8(0x83).U16(6).Str("u").Str("_b").U8(0);
    return { 34, w.bytes() };
}

SwfTag Lossless()
{
    // Four pixels of four bytes, alpha first: opaque, about half, clear and about a quarter,
    // matching the 2 × 2 size written below.
    Bytes pixels = { 255, 1, 2, 3, 128, 4, 5, 6, 0, 0, 0, 0, 64, 7, 8, 9 };
    BitWriter w;
    w.U16(12).U8(5).U16(2).U16(2).Raw(Deflate(pixels));
    return { 36, w.bytes() };
}

SwfTag Jpeg3()
{
    BitWriter w;
    w.U16(13).U32(12).Raw({ 0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0xFF, 0xD9 }).Raw(Deflate(Bytes(4, 0x80)));
    return { 35, w.bytes() };
}

SwfTag PlaceWithFilters()
{
    BitWriter w;
    // The second flag byte announces what trails the matrix: a list with one filter, whose body is
    // nine zero bytes, and then a blend mode.
    w.U8(0x06).U8(0x03).U16(2).U16(1).Matrix(0, 0).U8(1).U8(1).Raw(Bytes(9, 0)).U8(3);
    return { 70, w.bytes() };
}

SwfTag PlaceWithClipActions()
{
    BitWriter w;
    w.U8(0x86).U16(3).U16(1).Matrix(0, 0).Raw({ 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x07, 0, 0, 0, 0, 0 });
    return { 26, w.bytes() };
}

} // namespace

// Between them the four seeds cover plain, zlib and LZMA files. Script actions stand both inside a
// sprite and at the top level, and the font comes ahead of the text that uses its id 9.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::string dir = argv[1];
    Save(dir, "shape.fws", BuildSwf({ SquareShapeTag(1), PlaceObject2Tag(1, 1), ShowFrameTag(), EndTag() }));
    Save(dir, "text_button.cws", BuildSwf({ Font(), Text(), Button2(), PlaceObject2Tag(1, 10), ShowFrameTag(), EndTag() },
                                     SwfOptions { .compression = Compression::Zlib }));
    Save(dir, "bitmaps.zws", BuildSwf({ Lossless(), Jpeg3(), PlaceWithFilters(), ShowFrameTag(), EndTag() },
                                 SwfOptions { .compression = Compression::Lzma }));
    Save(dir, "scripts.fws", BuildSwf({ SpriteTag(2, { PlaceWithClipActions(), DoActionTag(), ShowFrameTag(), EndTag() }),
                                 DoActionTag(), SwfTag { 82, Bytes(8, 1) }, ShowFrameTag(), EndTag() }));
    return 0;
}
