#include <kevra/text/font_manager.h>

#include <cstring>

namespace kevra {

// A byte-order mark, U+1F37A, U+1F37B, U+1F37A and a line feed.
const unsigned char FontManager::CUSTOM_HEADER[CUSTOM_HEADER_SIZE] = {
    0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x8D, 0xBA, 0xF0, 0x9F, 0x8D, 0xBB, 0xF0, 0x9F, 0x8D, 0xBA, 0x0A,
};

bool FontManager::HasCustomHeader(File& file)
{
    unsigned char head[CUSTOM_HEADER_SIZE];
    return file.Read(head, CUSTOM_HEADER_SIZE) == CUSTOM_HEADER_SIZE && std::memcmp(head, CUSTOM_HEADER, CUSTOM_HEADER_SIZE) == 0;
}

} // namespace kevra
