#pragma once

#include <platform/base/expected.h>
#include <platform/ui/color.h>
#include <platform/ui/geometry.h>
#include <platform/ui/graphics_context.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui {

inline constexpr const char* ImageErrorDomain = "ImageErrorDomain";

// A bitmap image: RGBA pixels with a size in points and a scale (pixels per point). Images are
// shared and may be drawn into (offscreen drawing), so they are reference objects. Usable on
// any thread; one image is drawn into by one thread at a time.
class Image final : public std::enable_shared_from_this<Image> {
public:
    // Transparent pixels; scale 0 takes the main screen's backing scale.
    static std::shared_ptr<Image> create(Size pointSize, double scale = 0);
    // PNG or JPEG data; the point size is the pixel size divided by `scale`.
    static Expected<std::shared_ptr<Image>> fromData(const std::vector<std::uint8_t>& data, double scale = 1);
    static Expected<std::shared_ptr<Image>> fromPNGData(const std::vector<std::uint8_t>& data, double scale = 1);
    static Expected<std::shared_ptr<Image>> fromJPEGData(const std::vector<std::uint8_t>& data, double scale = 1);
    static Expected<std::shared_ptr<Image>> fromFile(const std::filesystem::path& path);
    // A named image of the resource folders ("name.png", or "name@2x.png" at scale 2), or one
    // registered under that name; none when there is neither. Loaded once, then shared.
    static std::shared_ptr<Image> named(const std::string& name);
    static void registerNamed(const std::string& name, std::shared_ptr<Image> image);
    static void addResourceDirectory(const std::filesystem::path& directory);
    // Draws `handler` into a new image whose context is flipped when asked.
    static std::shared_ptr<Image> drawn(Size pointSize, bool flipped, const std::function<void(GraphicsContext&, const Rect&)>& handler,
        double scale = 0);
    // The scale offscreen images take by default (the main screen's); set by the window backend.
    static double defaultScale();
    static void setDefaultScale(double scale);

    ~Image();

    Size size() const { return m_size; }
    // Changes the point size only; the pixels stay.
    void setSize(Size size) { m_size = size; }
    double scale() const { return m_scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    const std::string& name() const { return m_name; }
    bool isTemplate() const { return m_template; }
    void setTemplate(bool isTemplate) { m_template = isTemplate; }

    struct Pixel {
        std::uint8_t r, g, b, a; // not premultiplied
        bool operator==(const Pixel&) const = default;
    };
    Pixel pixelAt(int x, int y) const;

    // Offscreen drawing: makes a context on the pixels current until unlockFocus.
    void lockFocus(bool flipped = false);
    void unlockFocus();

    // A copy whose every visible pixel takes `color`, keeping each pixel's coverage.
    std::shared_ptr<Image> tinted(const Color& color) const;
    // A copy blurred with a Gaussian-like kernel of `radius` points.
    std::shared_ptr<Image> blurred(double radius) const;
    std::shared_ptr<Image> copy() const;

    // Draws into the current context. An empty `from` takes the whole image. Without
    // `respectFlipped` the image comes out upside down in a flipped context, as on the platform.
    void drawInRect(const Rect& rect, const Rect& from = {}, CompositingOperation operation = CompositingOperation::SourceOver,
        double fraction = 1.0, bool respectFlipped = true) const;
    void drawAtPoint(Point point, const Rect& from = {}, CompositingOperation operation = CompositingOperation::SourceOver,
        double fraction = 1.0) const;
    void draw(GraphicsContext& context, const Rect& rect, const Rect& from = {},
        CompositingOperation operation = CompositingOperation::SourceOver, double fraction = 1.0, bool respectFlipped = true) const;

    std::vector<std::uint8_t> pngData() const;
    // Replaces the file atomically.
    Expected<void> writePNG(const std::filesystem::path& path) const;

    cairo_surface_t* surface() const { return m_surface; }

    // Wraps a Cairo ARGB32 surface (the image takes the reference).
    static std::shared_ptr<Image> fromSurface(cairo_surface_t* surface, double scale);

private:
    Image(cairo_surface_t* surface, double scale);
    cairo_surface_t* m_surface;
    Size m_size;
    double m_scale;
    std::string m_name;
    bool m_template = false;
    struct Focus;
    std::unique_ptr<Focus> m_focus;
};

} // namespace platform::ui
