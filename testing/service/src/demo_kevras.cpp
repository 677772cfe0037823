/*
 * Makes a library of small demo documents from a fixed table and from plain numbers, writes them
 * as XML, and draws their pictures and previews with cairo. The XML and the preview read the same
 * object list, so they show the same content. DemoPictures keeps the finished PNG bytes: a preview
 * is built from the stored picture, and request threads and painters go through the same lookup. A
 * stop reaches a painter's drawing through a thread-local pointer and comes back out as an
 * exception, so no half-drawn picture is stored.
 */
#include "demo_kevras.h"

#include <cairo.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testing::service::demo {

namespace {

struct Theme {
    const char* oid;
    const char* title;
    const char* subtitle;
    const char* caption;
    const char* note;
    // Packed as 0xRRGGBB: 0x2F6FD0 is red 0x2F, green 0x6F and blue 0xD0.
    std::uint32_t colour;
    std::uint32_t accent;
};

// A row's place gives the kevra its number, from 1. The tests for a number above 3 in demoKevras
// and imagePNG rely on there being three rows, so a new row means changing them too.
const Theme kThemes[] {
    { "demo1", "Welcome to Kevra", "Zoom in to see more", "A picture", "Frames hold ideas", 0x2F6FD0, 0xF2A541 },
    { "demo2", "Quarterly review", "Sales grew all year", "The team", "Next: the plan", 0x2E9A6B, 0xE85D75 },
    { "demo3", "Field trip", "Three days by the lake", "The camp", "Pack light", 0xD0782F, 0x3D8BD9 },
};

// Works in one pass, so the ampersand of an entity just written is not escaped again. Apostrophes
// pass through unchanged, so an attribute holding this text must be in double quotes, as
// documentXML writes it. The bytes of UTF-8 letters pass through whole.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Six significant digits without trailing zeros: 1180 gives 1180 and 0.5 gives 0.5, but 1234567
// would give 1.23457e+06.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string colourText(std::uint32_t colour)
{
    // Room for exactly the hash sign, six digits and the closing null. The mask below keeps a
    // value with higher bits set from needing more.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(colour & 0xFFFFFF));
    return text;
}

// Cairo takes channels from 0 to 1, so each byte is shifted down and divided by 255: 0xF2A541
// gives about 0.95, 0.65 and 0.25.
void setColour(cairo_t* cr, std::uint32_t colour, double alpha = 1)
{
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0, alpha);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The stop of the pictures this thread draws ahead, if it is a painter's: a drawing looks at it
// between its steps and as it reads and writes its bytes, and ends as soon as it is set.
thread_local const std::atomic<bool>* tl_stopped = nullptr;

// A drawing ended by a stop: nothing of it is kept.
struct DrawingStopped { };

// On threads that are not painters the pointer is null and this does nothing, so a requested
// drawing runs to its end. A relaxed load is enough because the flag hands over no other data.
void stopIfStopped()
{
    if (tl_stopped && tl_stopped->load(std::memory_order_relaxed))
        throw DrawingStopped {};
}

std::string encodePNG(cairo_surface_t* surface)
{
    std::string png;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        // This runs inside cairo's C code, which an exception must not cross. The callback reports
        // a failed write instead, and the caller throws once cairo has returned.
        if (tl_stopped && tl_stopped->load(std::memory_order_relaxed))
            return CAIRO_STATUS_WRITE_ERROR;
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    const auto status = cairo_surface_write_to_png_stream(surface, write, &png);
    // Comes before the status test because a stop also shows up as a write error. The painters
    // catch only DrawingStopped, so the runtime_error below must be kept for real failures.
    stopIfStopped();
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("could not encode a demo kevra's picture");
    return png;
}

// The reverse of encodePNG: cairo pulls the bytes through a callback that walks along the string.
// The string is needed only during the call, since the surface holds decoded pixels.
Surface decodePNG(const std::string& png)
{
    struct Reader {
        const std::string* bytes;
        std::size_t offset = 0;
    } reader { &png };
    auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // The offset moves only after this test has passed, so it stays within the size and the
        // subtraction cannot wrap. A request for more bytes than are left is an error, not a short
        // read.
        if ((tl_stopped && tl_stopped->load(std::memory_order_relaxed)) || r->bytes->size() - r->offset < length)
            return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->offset, length, data);
        r->offset += length;
        return CAIRO_STATUS_SUCCESS;
    };
    Surface surface(cairo_image_surface_create_from_png_stream(read, &reader), &cairo_surface_destroy);
    stopIfStopped();
    // Cairo reports failure through an error surface rather than a null pointer, so the status has
    // to be asked for.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("could not read a demo kevra's picture");
    return surface;
}

// Only lays down the path, with the point up and x, y as the centre of the bounding box; the
// caller fills it.
void triangle(cairo_t* cr, double x, double y, double width, double height)
{
    cairo_move_to(cr, x, y - height / 2);
    cairo_line_to(cr, x + width / 2, y + height / 2);
    cairo_line_to(cr, x - width / 2, y + height / 2);
    cairo_close_path(cr);
}

// Draws a frame around its centre: circles and rectangles get a faint fill under a solid outline,
// and any other kind is drawn as brackets. A circle takes its radius from the width alone, so 440
// wide gives 220.
void drawFrame(cairo_t* cr, const CanvasObject& frame)
{
    const double left = frame.x - frame.width / 2, top = frame.y - frame.height / 2;
    cairo_new_path(cr); // a text leaves its end as the current point, which an arc would join
    setColour(cr, frame.colour);
    // In canvas units: the preview's scale applies to it too, so at half size the line is 3 pixels
    // wide.
    cairo_set_line_width(cr, 6);
    if (frame.kind == "circle") {
        cairo_arc(cr, frame.x, frame.y, frame.width / 2, 0, 2 * M_PI);
        setColour(cr, frame.colour, 0.12);
        // Keeps the path, which a plain fill would clear, so that the stroke below can outline the
        // same shape.
        cairo_fill_preserve(cr);
        setColour(cr, frame.colour);
        cairo_stroke(cr);
    } else if (frame.kind == "rectangle") {
        cairo_rectangle(cr, left, top, frame.width, frame.height);
        setColour(cr, frame.colour, 0.12);
        cairo_fill_preserve(cr);
        setColour(cr, frame.colour);
        cairo_stroke(cr);
    } else {
        // Brackets: the two sides with short arms, open at the top and bottom.
        const double arm = std::min(frame.width, frame.height) / 6;
        // Side -1 is the left bracket and 1 the right, and the arms point inwards. For the title
        // frame of 1100 by 240 at 800, 210 the arm is 40, so the left one runs from 290 to 250 at
        // y 90, down to 330, and back to 290. Each side starts with its own move, which keeps the
        // two apart in one stroke.
        for (double side : { -1.0, 1.0 }) {
            const double edge = frame.x + side * frame.width / 2;
            cairo_move_to(cr, edge - side * arm, top);
            cairo_line_to(cr, edge, top);
            cairo_line_to(cr, edge, top + frame.height);
            cairo_line_to(cr, edge - side * arm, top + frame.height);
        }
        cairo_stroke(cr);
    }
}

void drawShape(cairo_t* cr, const CanvasObject& shape)
{
    cairo_new_path(cr);
    setColour(cr, shape.colour);
    if (shape.kind == "circle")
        cairo_arc(cr, shape.x, shape.y, shape.width / 2, 0, 2 * M_PI);
    else if (shape.kind == "triangle")
        triangle(cr, shape.x, shape.y, shape.width, shape.height);
    else
        cairo_rectangle(cr, shape.x - shape.width / 2, shape.y - shape.height / 2, shape.width, shape.height);
    cairo_fill(cr);
}

// Centres the inked box of the words on the object's x and y. The object's width and height are
// not used, so long words are neither wrapped nor shrunk.
void drawText(cairo_t* cr, const CanvasObject& text)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, text.size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.text.c_str(), &extents);
    setColour(cr, text.colour);
    // The bearings lead from the pen's start to the ink's top left corner. With a width of 200 and
    // a bearing of 4 at x 800, the pen starts at 696 and the ink spans 700 to 900. The vertical
    // bearing is normally negative, which puts the baseline below the centre.
    cairo_move_to(cr, text.x - extents.width / 2 - extents.x_bearing, text.y - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text.text.c_str());
}

// Stretches the picture to fill the object's box, each axis on its own. A picture of 480 by 320 in
// a box of 300 by 200 is scaled by 0.625 both ways.
void drawImage(cairo_t* cr, const CanvasObject& image, cairo_surface_t* picture)
{
    const double scaleX = image.width / cairo_image_surface_get_width(picture);
    const double scaleY = image.height / cairo_image_surface_get_height(picture);
    // The move and scale below are for this picture only; without the save and restore, later
    // objects would be drawn in the wrong place and size.
    cairo_save(cr);
    // Must come before the scale, so that the corner is still given in canvas units.
    cairo_translate(cr, image.x - image.width / 2, image.y - image.height / 2);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The theme of the demo kevra `number` past the three above, from its number alone.
struct MadeTheme {
    // Owns its strings, unlike Theme, because titles and ids are put together at run time.
    // demoKevras fills the fields by position, so their order matters there.
    std::string oid, title, subtitle, caption, note;
    std::uint32_t colour = 0, accent = 0;
};

// Uses nothing but the number, so a given number gives the same theme in each run.
MadeTheme madeTheme(int number)
{
    static const char* const places[] { "Harbour", "Orchard", "Museum", "Bridge", "Garden", "Station", "Library", "Market", "Summit",
        "Island", "Valley", "Workshop", "Studio", "Campus", "Lighthouse", "Canyon", "Meadow" };
    static const char* const plans[] { "plan", "review", "tour", "notes", "pitch", "report", "lesson", "story", "briefing", "roadmap",
        "retrospective", "workshop" };
    static const char* const subtitles[] { "Zoom in for the details", "What we learnt", "Where we go next", "A year in pictures",
        "Three ideas", "Questions and answers", "The short version" };
    static const char* const notes[] { "Start small", "Ask early", "Keep it simple", "Measure twice", "Share the load", "Look closer",
        "Write it down" };
    static const std::uint32_t colours[] { 0x2F6FD0, 0x2E9A6B, 0xD0782F, 0x8E44AD, 0xC0392B, 0x16A085, 0x7F8C8D, 0xB7950B, 0x1F618D };
    // The salt makes the lists move at different paces, and the division drops its remainder. For
    // number 4 and salt 1, 28 + 1 + 1 is 30, and 30 modulo 17 picks place 13, Campus. With salt 2
    // the sum is 32, which picks plan 8, so the title is Campus briefing 4.
    const auto pick = [&](auto& list, int salt) { return list[static_cast<std::size_t>(number * 7 + salt * number / 3 + salt) % std::size(list)]; };
    MadeTheme theme;
    theme.oid = "demo" + std::to_string(number);
    theme.title = std::string(pick(places, 1)) + " " + pick(plans, 2) + " " + std::to_string(number);
    theme.subtitle = pick(subtitles, 3);
    theme.caption = "Picture " + std::to_string(number);
    theme.note = pick(notes, 5);
    theme.colour = pick(colours, 0);
    // Both colours come from one list and can land on the same entry; flipping some bits keeps
    // them apart. For number 4 both picks are 0x2E9A6B, and the accent becomes 0x1ECA7B.
    theme.accent = pick(colours, 4) ^ 0x305010;
    return theme;
}

} // namespace

// Brings the fixed and the made themes into one list, then lays out the same eleven objects for
// each.
std::vector<DemoKevra> demoKevras(int count)
{
    std::vector<MadeTheme> themes;
    for (const auto& theme : kThemes)
        themes.push_back({ theme.oid, theme.title, theme.subtitle, theme.caption, theme.note, theme.colour, theme.accent });
    // A count of 5 adds numbers 4 and 5; a count below 4 adds none, and the three fixed kevras are
    // still returned.
    for (int number = int(themes.size()) + 1; number <= count; ++number)
        themes.push_back(madeTheme(number));
    std::vector<DemoKevra> kevras;
    int number = 0;
    for (const auto& theme : themes) {
        ++number;
        DemoKevra kevra;
        kevra.oid = theme.oid;
        kevra.title = theme.title;
        kevra.colour = theme.colour;
        // Built from the id, not from the content, so changing the objects leaves it as it was.
        kevra.hash = "hash-" + kevra.oid;
        // The objects below are listed in the order previewPNG paints them: a frame comes before
        // what stands in it, or its tint would cover the contents.
        const std::uint32_t ink = 0x1E2A38;
        // A canvas of 1600 × 900: the title in brackets above, a round frame with the picture
        // on the left, a square frame with a note and three shapes on the right.
        kevra.objects = {
            { "title-frame", "frame", "bracket", 800, 210, 1100, 240, theme.colour, {}, 0 },
            { "title", "text", {}, 800, 190, 1000, 110, ink, theme.title, 96 },
            { "subtitle", "text", {}, 800, 280, 1000, 50, theme.colour, theme.subtitle, 44 },
            { "picture-frame", "frame", "circle", 420, 620, 440, 440, theme.colour, {}, 0 },
            { "picture", "image", {}, 420, 600, 300, 200, 0, {}, 0 },
            { "caption", "text", {}, 420, 750, 300, 40, ink, theme.caption, 36 },
            { "note-frame", "frame", "rectangle", 1180, 620, 560, 400, theme.accent, {}, 0 },
            { "note", "text", {}, 1180, 500, 500, 60, ink, theme.note, 48 },
            { "square", "shape", "rectangle", 1030, 660, 120, 120, theme.colour, {}, 0 },
            { "dot", "shape", "circle", 1180, 660, 120, 120, theme.accent, {}, 0 },
            { "peak", "shape", "triangle", 1330, 660, 130, 120, ink, {}, 0 },
        };
        // Past the first three, the frames and shapes take turns in their kinds.
        if (number > 3) {
            static const char* const frameKinds[] { "bracket", "circle", "rectangle" };
            static const char* const shapeKinds[] { "rectangle", "circle", "triangle" };
            // Frames change with each number and shapes with every third, so the mix repeats after
            // nine. Number 4 starts both at 1: the title frame becomes a circle and the note frame
            // a rectangle, while the three shapes become circle, triangle and rectangle.
            int frame = number, shape = number / 3;
            for (auto& object : kevra.objects)
                if (object.type == "frame" && object.id != "picture-frame")
                    object.kind = frameKinds[frame++ % 3];
                else if (object.type == "shape")
                    object.kind = shapeKinds[shape++ % 3];
        }
        // These must be ids from the object list. Ids stay the same when the kinds take turns, so
        // one path suits all the kevras.
        kevra.path = { "title-frame", "picture-frame", "picture", "note-frame", "dot" };
        kevra.imageObjectID = "picture";
        // imagePNG takes the 100 off again to get the number back, so the two must change
        // together.
        kevra.imageResourceID = std::to_string(100 + number);
        kevra.imageFileName = kevra.oid + "-picture.png";
        kevras.push_back(std::move(kevra));
    }
    return kevras;
}

// Writes the objects in list order, then the path and the hash. Type and kind go in unescaped,
// which holds while they are the fixed words demoKevras gives them.
std::string documentXML(const DemoKevra& kevra, const std::string& imageURL)
{
    std::string xml = "<zuikevra version=\"0\">\n";
    for (const auto& object : kevra.objects) {
        xml += "  <object id=\"" + escaped(object.id) + "\" type=\"" + object.type + "\"";
        if (!object.kind.empty())
            xml += " kind=\"" + object.kind + "\"";
        xml += " x=\"" + number(object.x) + "\" y=\"" + number(object.y) + "\" r=\"0\" s=\"1\" w=\"" + number(object.width) + "\" h=\""
            + number(object.height) + "\"";
        // The opening tag is still unfinished here, and each branch closes it in its own way:
        // images and texts have content, frames and shapes end at once.
        if (object.type == "image") {
            // Media the service holds are named by their address in the source too, as an
            // upload leaves them: the application files a medium under the name the document
            // gives it, so a bare file name would be found nowhere it was stored.
            xml += ">\n    <source>" + kevra.imageResourceID + "<url>" + escaped(imageURL) + "</url></source>\n";
            xml += "    <resource><id>" + kevra.imageResourceID + "</id><url>" + escaped(imageURL) + "</url></resource>\n  </object>\n";
        } else if (object.type == "text") {
            xml += " color=\"" + colourText(object.colour) + "\" size=\"" + number(object.size) + "\"><p>" + escaped(object.text) + "</p></object>\n";
        } else {
            xml += " color=\"" + colourText(object.colour) + "\"/>\n";
        }
    }
    xml += "  <path>";
    for (const auto& step : kevra.path)
        xml += "<s obj=\"" + escaped(step) + "\"/>";
    xml += "</path>\n";
    xml += "  <hash>" + escaped(kevra.hash) + "</hash>\n</zuikevra>\n";
    return xml;
}

// Paints from back to front at a fixed 480 by 320, the same proportions as the picture object's
// box, so the preview does not distort it.
std::string imagePNG(const DemoKevra& kevra)
{
    constexpr int width = 480, height = 320;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    // A sky in the kevra's colour, a sun and two hills.
    auto sky = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, ((kevra.colour >> 16) & 0xFF) / 255.0, ((kevra.colour >> 8) & 0xFF) / 255.0, (kevra.colour & 0xFF) / 255.0);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.95, 0.97, 1.0);
    cairo_set_source(cr.get(), sky);
    cairo_paint(cr.get());
    // The context holds its own reference to the pattern; this gives back the one from its
    // creation.
    cairo_pattern_destroy(sky);
    setColour(cr.get(), 0xFFD23F);
    // The sun stands where the kevra's number puts it, so no two pictures are the same bytes.
    const int number = std::atoi(kevra.imageResourceID.c_str()) - 100;
    // The first three keep the sun at 360 and differ by their sky. Number 4 gives 60 + 148, so
    // 208. The result lies between 60 and 419, which keeps a sun of radius 46 inside the picture.
    cairo_arc(cr.get(), number > 3 ? 60 + (number * 37) % 360 : 360, 90, 46, 0, 2 * M_PI);
    cairo_fill(cr.get());
    setColour(cr.get(), 0x4E8F3A);
    cairo_move_to(cr.get(), 0, height);
    cairo_curve_to(cr.get(), 80, 150, 200, 150, 300, height);
    cairo_fill(cr.get());
    setColour(cr.get(), 0x3B7030);
    cairo_move_to(cr.get(), 160, height);
    cairo_curve_to(cr.get(), 260, 170, 400, 170, width, 250);
    // This hill ends at the right edge above the bottom, so the corner is added before the fill
    // closes the outline. The first hill ends on the bottom edge and needs no such line.
    cairo_line_to(cr.get(), width, height);
    cairo_fill(cr.get());
    stopIfStopped();
    cairo_surface_flush(surface.get());
    return encodePNG(surface.get());
}

// Draws the picture anew on each call; pass the bytes to the other form when they are at hand.
std::string previewPNG(const DemoKevra& kevra, int width, int height) { return previewPNG(kevra, width, height, imagePNG(kevra)); }

// Finds the box around all the objects, fits it into the image and paints the objects in list
// order. The kevra needs objects that span some width and height, since the scale divides by both.
std::string previewPNG(const DemoKevra& kevra, int width, int height, const std::string& picturePNG)
{
    // Starts inside out, so the first object sets all four sides. The demo layout gives 200 to
    // 1460 across and 90 to 840 down.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const auto& object : kevra.objects) {
        left = std::min(left, object.x - object.width / 2);
        top = std::min(top, object.y - object.height / 2);
        right = std::max(right, object.x + object.width / 2);
        bottom = std::max(bottom, object.y + object.height / 2);
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // The whole canvas, centred, with a margin of a twentieth of the picture.
    const double margin = width / 20.0;
    // The smaller ratio lets both directions fit. At 800 by 600 the margin is 40, the ratios are
    // 720 / 1260 and 520 / 750, and the first, about 0.57, is used.
    const double scale = std::min((width - 2 * margin) / (right - left), (height - 2 * margin) / (bottom - top));
    // Cairo applies the last of these three steps to a point first: the box's centre moves to the
    // origin, is scaled there, and then moves to the middle of the image.
    cairo_translate(cr.get(), width / 2.0, height / 2.0);
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), -(left + right) / 2, -(top + bottom) / 2);
    const Surface picture = decodePNG(picturePNG);
    for (const auto& object : kevra.objects) {
        stopIfStopped();
        if (object.type == "frame")
            drawFrame(cr.get(), object);
        else if (object.type == "shape")
            drawShape(cr.get(), object);
        else if (object.type == "text")
            drawText(cr.get(), object);
        else if (object.type == "image")
            drawImage(cr.get(), object, picture.get());
    }
    cairo_surface_flush(surface.get());
    return encodePNG(surface.get());
}

// The slots are sized from the member, as the parameter has been moved from; this relies on
// m_kevras being declared before m_drawn. The kevras and both maps do not change after this, so
// they are read without the lock.
DemoPictures::DemoPictures(std::vector<DemoKevra> kevras, int previewWidth, int previewHeight)
    : m_kevras(std::move(kevras))
    , m_previewWidth(previewWidth)
    , m_previewHeight(previewHeight)
    , m_drawn(m_kevras.size())
{
    for (std::size_t i = 0; i < m_kevras.size(); ++i) {
        m_byOID.emplace(m_kevras[i].oid, i);
        // A key looks like 101/demo1-picture.png.
        m_byPicture.emplace(m_kevras[i].imageResourceID + "/" + m_kevras[i].imageFileName, i);
    }
}

// The painters use this object's members, so they must have ended before those are destroyed.
DemoPictures::~DemoPictures() { stopDrawingAhead(); }

// The flag stays set, so painters started later end without drawing, and a second call finds none
// to join. The thread list has no lock: this and drawAhead must not run at the same time.
void DemoPictures::stopDrawingAhead()
{
    m_stopping = true;
    for (auto& painter : m_painters)
        painter.join();
    m_painters.clear();
}

std::shared_ptr<const std::string> DemoPictures::preview(const std::string& oid)
{
    auto found = m_byOID.find(oid);
    return found == m_byOID.end() ? nullptr : previewAt(found->second);
}

std::shared_ptr<const std::string> DemoPictures::picture(const std::string& resourceAndName)
{
    auto found = m_byPicture.find(resourceAndName);
    return found == m_byPicture.end() ? nullptr : pictureAt(found->second);
}

// Whoever needs a picture not drawn yet draws it, rather than waiting for a painter of the
// lowest priority that may not get a processor for a while; two drawings of one picture give
// the same bytes, and the first kept stays.
std::shared_ptr<const std::string> DemoPictures::pictureAt(std::size_t index)
{
    {
        std::lock_guard guard(m_lock);
        if (m_drawn[index].picture)
            return m_drawn[index].picture;
    }
    // Drawn with the lock released, so other threads can fetch finished pictures meanwhile. If a
    // stop throws here, the slot stays empty and a later call draws it.
    auto drawn = std::make_shared<const std::string>(imagePNG(m_kevras[index]));
    std::lock_guard guard(m_lock);
    // Looks again, because another thread may have filled the slot during the drawing; its bytes
    // are then returned and these are dropped.
    if (!m_drawn[index].picture)
        m_drawn[index].picture = std::move(drawn);
    return m_drawn[index].picture;
}

std::shared_ptr<const std::string> DemoPictures::previewAt(std::size_t index)
{
    {
        std::lock_guard guard(m_lock);
        if (m_drawn[index].preview)
            return m_drawn[index].preview;
    }
    // pictureAt takes the same lock, which is not recursive, so it must be free here. A stop
    // during the preview still leaves a finished picture stored.
    auto drawn = std::make_shared<const std::string>(previewPNG(m_kevras[index], m_previewWidth, m_previewHeight, *pictureAt(index)));
    std::lock_guard guard(m_lock);
    if (!m_drawn[index].preview)
        m_drawn[index].preview = std::move(drawn);
    return m_drawn[index].preview;
}

void DemoPictures::drawFirst(std::size_t count, unsigned threads)
{
    const std::size_t first = std::min(count, m_kevras.size());
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> painters;
    // At least one thread runs, so a thread count of 0 still gets the work done.
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        painters.emplace_back([&] {
            // Each index goes to one thread. With three kevras and two threads, 0 to 2 are drawn,
            // and the values 3 and 4 end the two loops.
            for (std::size_t index; (index = next++) < first;)
                previewAt(index);
        });
    // The threads hold references to the locals above, so they must end before this returns.
    for (auto& painter : painters)
        painter.join();
    // Lets the painters start after these, and does not move the counter back. Reading and writing
    // it are two steps, so this belongs before drawAhead.
    m_nextAhead = std::max(m_nextAhead.load(), first);
}

void DemoPictures::drawAhead(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        m_painters.emplace_back([this] {
            // Only the processors nobody else wants: a program syncing with the service
            // meanwhile is not slowed by it.
            sched_param lowest {};
            // This policy needs a priority of 0, which the empty braces give. The result is not
            // looked at: if the change is refused, the thread draws at its usual priority.
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest);
            // A stop ends the drawing in hand rather than waiting for it: on busy processors
            // this thread gets a moment now and then, and one picture took seconds to finish.
            tl_stopped = &m_stopping;
            try {
                // The stop is tested first, so a stopped painter takes no further index. Each
                // painter that runs out has still moved the counter once, past the size, which is
                // why takenAhead limits it.
                for (std::size_t next; !m_stopping && (next = m_nextAhead++) < m_kevras.size();) {
                    previewAt(next);
                    // Reached when the preview is stored, including one a request had drawn
                    // before. A stop that comes after the last check inside the drawing puts it in
                    // the second count.
                    ++(m_stopping ? m_drawnAheadAfterStop : m_drawnAhead);
                }
            } catch (const DrawingStopped&) {
            }
            tl_stopped = nullptr;
        });
}

} // namespace testing::service::demo
