#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo account's kevras: a small zooming document each, with its picture and its previews
// drawn from the same content.
namespace testing::service::demo {

// One object on the canvas; x and y are its centre, in canvas units.
struct CanvasObject {
    std::string id;
    std::string type; // "frame", "text", "shape" or "image"
    std::string kind; // a frame's "bracket", "circle", "rectangle"; a shape's "rectangle", "circle", "triangle"
    double x = 0, y = 0, width = 0, height = 0;
    std::uint32_t colour = 0; // RGB
    std::string text;         // a text's words
    double size = 0;          // a text's type size
};

struct DemoKevra {
    std::string oid;
    std::string title;
    std::string hash;
    std::uint32_t colour = 0;
    std::vector<CanvasObject> objects;
    std::vector<std::string> path; // object ids, in the order a presentation visits them
    // The one picture: its object, its server resource id and the file name in its address.
    std::string imageObjectID;
    std::string imageResourceID;
    std::string imageFileName;
};

// The demo kevras, in the order the service lists them: the three of every run, then as many
// more as `count` asks for, each made from its number alone (title, colours, texts, the kinds
// of its frames and shapes, its picture), so every run serves the same library.
std::vector<DemoKevra> demoKevras(int count = 3);

// The zooming document of schema version "0": every object, the picture with its resource id
// and the address it is downloaded from (its local name as well), the path and the content hash.
std::string documentXML(const DemoKevra& kevra, const std::string& imageURL);

// The picture, drawn in the kevra's colour: PNG bytes.
std::string imagePNG(const DemoKevra& kevra);

// The whole canvas as one picture of the given size, drawn from the objects above: PNG bytes.
std::string previewPNG(const DemoKevra& kevra, int width, int height);

} // namespace testing::service::demo
