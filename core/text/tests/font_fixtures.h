#pragma once

#include <testing/support/temp_dir.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Font files the tests read: the system's copies of the built-in font and of a face with
// ligatures, and helpers to write patched copies of them.
namespace kevra::testfonts {

inline std::string ArimoPath()
{
    return "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf";
}

// Has an f-i ligature, which the built-in font lacks.
inline std::string DejaVuPath()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    WriteBytes(to, ReadBytes(from));
}

inline uint32_t ReadU16(const std::string& bytes, std::size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 8) | uint8_t(bytes[at + 1]);
}

inline uint32_t ReadU32(const std::string& bytes, std::size_t at)
{
    return (ReadU16(bytes, at) << 16) | ReadU16(bytes, at + 2);
}

inline void WriteU16(std::string& bytes, std::size_t at, uint32_t value)
{
    bytes[at] = char((value >> 8) & 0xFF);
    bytes[at + 1] = char(value & 0xFF);
}

struct SfntTable {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// A table of the font's directory (FreeType does not check table checksums).
inline SfntTable FindTable(const std::string& bytes, const std::string& tag)
{
    const std::size_t count = ReadU16(bytes, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (bytes.compare(record, 4, tag) == 0)
            return { ReadU32(bytes, record + 8), ReadU32(bytes, record + 12) };
    }
    return {};
}

} // namespace kevra::testfonts

namespace kevra::testfonts {

// Every glyph of this face advances 1229 of 2048 units: a fixed-pitch ruler for layout.
inline std::string CousinePath()
{
    return "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
}
constexpr int COUSINE_ADVANCE = 1229;

} // namespace kevra::testfonts
