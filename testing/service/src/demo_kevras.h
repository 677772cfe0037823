#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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
// The same, with the kevra's picture as `imagePNG` gave it.
std::string previewPNG(const DemoKevra& kevra, int width, int height, const std::string& picture);

// Each kevra's picture and preview, drawn when first asked for and kept: drawing takes some
// 40 ms of a processor a kevra, so a library of thousands drawn before serving kept the service
// from listening for half a minute. What nobody asked for yet is drawn ahead, in the order the
// library lists the kevras, on threads that take only processors nobody else wants, so the
// service draws little while a program downloads. Safe on any thread.
class DemoPictures final {
public:
    DemoPictures(std::vector<DemoKevra> kevras, int previewWidth, int previewHeight);
    // Stops drawing ahead.
    ~DemoPictures();
    DemoPictures(const DemoPictures&) = delete;
    DemoPictures& operator=(const DemoPictures&) = delete;

    // The preview of the kevra `oid`; none for a kevra not in the library.
    std::shared_ptr<const std::string> preview(const std::string& oid);
    // The picture at "<resource id>/<file name>"; none for any other.
    std::shared_ptr<const std::string> picture(const std::string& resourceAndName);
    // Draws the first `count` kevras' on `threads` threads and returns when they are drawn:
    // those an application downloads first, which it would otherwise wait for.
    void drawFirst(std::size_t count, unsigned threads);
    // Starts drawing the rest ahead on `threads` threads of the lowest priority.
    void drawAhead(unsigned threads);
    // Stops drawing ahead and returns once the painters have ended: a picture in hand is left
    // undrawn, not finished.
    void stopDrawingAhead();
    // The kevras whose drawing ahead has begun, those drawn first included.
    std::size_t takenAhead() const { return std::min(m_nextAhead.load(), m_kevras.size()); }
    // The previews the painters drew ahead and kept, before the stop and after it.
    std::size_t drawnAhead() const { return m_drawnAhead; }
    std::size_t drawnAheadAfterStop() const { return m_drawnAheadAfterStop; }

private:
    struct Drawn {
        std::shared_ptr<const std::string> picture, preview;
    };
    std::shared_ptr<const std::string> pictureAt(std::size_t index);
    std::shared_ptr<const std::string> previewAt(std::size_t index);

    const std::vector<DemoKevra> m_kevras;
    const int m_previewWidth, m_previewHeight;
    std::unordered_map<std::string, std::size_t> m_byOID, m_byPicture;
    std::mutex m_lock; // guards m_drawn; nothing is drawn under it
    std::vector<Drawn> m_drawn;
    std::atomic<bool> m_stopping { false };
    std::atomic<std::size_t> m_nextAhead { 0 };
    std::atomic<std::size_t> m_drawnAhead { 0 }, m_drawnAheadAfterStop { 0 };
    std::vector<std::thread> m_painters;
};

} // namespace testing::service::demo
