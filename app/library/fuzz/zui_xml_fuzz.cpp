#include <app/library/zui_xml_parser.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads and rewrites any text as a zooming document: an unreadable one must be an error
// value, never a crash or a leak.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QVZUIXMLParser parser;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Error error;
    auto dom = parser.domFromXMLString(text, &error);
    QVKevraDOMMediaEntityMap map;
    if (dom) {
        for (const auto& entity : dom->mediaEntities()) {
            if (auto name = entity.localName())
                map[*name] = QVKevraDOMMediaEntity(entity.kind(), entity.objectID(), "1", "https://media.test/x", "x");
        }
        (void)dom->mediaURLs();
    }
    map["Logo"] = QVKevraDOMMediaEntity(QVKevraDOMMediaEntityTypeLogo, std::nullopt, std::nullopt, std::nullopt, "l.png");
    (void)parser.updateXMLWithMediaEntities(text, map);
    return 0;
}
