/*
 * Resolves font names to installed faces through fontconfig and supplies the Pango contexts that
 * measure and draw text. One process-wide registry records the registered folders and the faces
 * already looked up, and its generation counter tells a thread when its private Pango objects are
 * out of date. Registering a folder feeds its files to fontconfig, empties the lookup cache and
 * raises the counter; the next context request on a thread then rebuilds that thread's font map.
 * Font values are plain descriptions, turned into Pango's form when metrics or a layout need them.
 */
#include <platform/ui/font.h>

#include "text_engine.h"

#include <platform/foundation/bundle.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace platform::ui {

namespace {

// The mutex guards the plain members; the counter is atomic because ThreadContexts::ensure() reads
// it without taking the lock.
struct FontRegistry {
    std::mutex lock;
    std::set<std::string> directories;
    // Keyed by the name given to Font::withName(), be it a PostScript name or a family. The tuple
    // holds family, PostScript name, weight and italic.
    std::map<std::string, std::tuple<std::string, std::string, double, bool>> lookups;
    std::atomic<unsigned> generation { 0 };
    bool defaultsRegistered = false;
};

FontRegistry& registry()
{
    static FontRegistry r;
    return r;
}

void ensureDefaultFonts()
{
    auto& r = registry();
    {
        // The lock is dropped before the folders are registered, because registerFontDirectory()
        // takes the same non-recursive mutex and would deadlock.
        std::lock_guard guard(r.lock);
        if (r.defaultsRegistered)
            return;
        r.defaultsRegistered = true;
    }
    if (const char* env = std::getenv("KEVRA_FONTS_DIR"))
        Font::registerFontDirectory(env);
    // The bundle's fonts: those of an installed program lie in its own bundle, and a program
    // of the build tree finds the build's bundle; the build's folder stays for programs that
    // run without one.
    if (Font::registerFontDirectory(platform::foundation::Bundle::main()->resourcePath() / "fonts"))
        return;
#ifdef KEVRA_UI_FONTS_DIR
    Font::registerFontDirectory(KEVRA_UI_FONTS_DIR);
#endif
}

// The tests climb fontconfig's scale, so the first bound not below the weight decides: 190 is past
// demibold (180) and stops at bold (200).
double weightFromFontconfig(int fcWeight)
{
    if (fcWeight <= FC_WEIGHT_THIN)
        return FontWeight::Thin;
    if (fcWeight <= FC_WEIGHT_EXTRALIGHT)
        return FontWeight::UltraLight;
    if (fcWeight <= FC_WEIGHT_LIGHT)
        return FontWeight::Light;
    // Fontconfig's book is 75 and its regular 80, so the added 5 takes in the regular weight.
    if (fcWeight <= FC_WEIGHT_BOOK + 5)
        return FontWeight::Regular;
    if (fcWeight <= FC_WEIGHT_MEDIUM)
        return FontWeight::Medium;
    if (fcWeight <= FC_WEIGHT_DEMIBOLD)
        return FontWeight::Semibold;
    if (fcWeight <= FC_WEIGHT_BOLD)
        return FontWeight::Bold;
    if (fcWeight <= FC_WEIGHT_EXTRABOLD)
        return FontWeight::Heavy;
    return FontWeight::Black;
}

PangoWeight pangoWeight(double weight)
{
    if (weight <= -0.7)
        return PANGO_WEIGHT_ULTRALIGHT;
    if (weight <= -0.5)
        return PANGO_WEIGHT_THIN;
    if (weight <= -0.2)
        return PANGO_WEIGHT_LIGHT;
    if (weight < 0.1)
        return PANGO_WEIGHT_NORMAL;
    if (weight < 0.27)
        return PANGO_WEIGHT_MEDIUM;
    if (weight < 0.35)
        return PANGO_WEIGHT_SEMIBOLD;
    if (weight < 0.5)
        return PANGO_WEIGHT_BOLD;
    if (weight < 0.6)
        return PANGO_WEIGHT_ULTRABOLD;
    return PANGO_WEIGHT_HEAVY;
}

// The first face whose `property` equals `value` exactly: family, PostScript name, weight, italic.
std::optional<std::tuple<std::string, std::string, double, bool>> findFace(const char* property, const std::string& value)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8*>(value.c_str()));
    // Names the properties the listed patterns will carry; one left out here could not be read
    // from them below.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    std::optional<std::tuple<std::string, std::string, double, bool>> result;
    if (set) {
        // Prefer the regular upright face of a family.
        int best = -1, bestScore = 1 << 30;
        for (int i = 0; i < set->nfont; ++i) {
            // A failed FcPatternGetInteger leaves its variable alone, so a face that states no
            // weight or slant counts as regular and upright.
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
            // The distance from regular ranks the upright faces, and 1000 puts slanted ones behind
            // them: upright bold scores 200 - 80 = 120, regular italic 1000. On a tie the face
            // listed first stays.
            int score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
            if (score < bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best >= 0) {
            FcChar8* family = nullptr;
            FcChar8* ps = nullptr;
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetString(set->fonts[best], FC_FAMILY, 0, &family);
            FcPatternGetString(set->fonts[best], FC_POSTSCRIPT_NAME, 0, &ps);
            FcPatternGetInteger(set->fonts[best], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(set->fonts[best], FC_SLANT, 0, &slant);
            // The strings belong to the font set, so they are copied before it is destroyed. A
            // face lacking one of the names gets the searched value in its place.
            result = std::make_tuple(family ? std::string(reinterpret_cast<char*>(family)) : value,
                ps ? std::string(reinterpret_cast<char*>(ps)) : value, weightFromFontconfig(weight), slant != FC_SLANT_ROMAN);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return result;
}

// The Pango objects of one thread, held by reference and given back when the thread ends. They are
// kept per thread because a Pango context must not be used by two threads at once.
struct ThreadContexts {
    unsigned generation = ~0u;
    PangoFontMap* fontMap = nullptr;
    PangoContext* measuring = nullptr;
    PangoContext* drawing = nullptr;

    ~ThreadContexts() { release(); }
    // Clearing the pointers lets this run again, from ensure() and later from the destructor,
    // without dropping a reference twice.
    void release()
    {
        if (measuring)
            g_object_unref(measuring);
        if (drawing)
            g_object_unref(drawing);
        if (fontMap)
            g_object_unref(fontMap);
        measuring = drawing = nullptr;
        fontMap = nullptr;
    }
    void ensure()
    {
        ensureDefaultFonts();
        // Read after the default fonts are registered, so that the increments of that registration
        // are already counted and do not force a second rebuild.
        unsigned now = registry().generation.load();
        if (fontMap && generation == now)
            return;
        release();
        generation = now;
        // A new map starts without the matches cached by the old one, so faces registered since
        // then can be found.
        fontMap = pango_cairo_font_map_new();
        measuring = pango_font_map_create_context(fontMap);
        drawing = pango_font_map_create_context(fontMap);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // Without hinting, and with unrounded glyph positions below, advances stay fractional and
        // scale with the size. Both contexts get the same options, so text is drawn at the width
        // it was measured with.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(measuring, options);
        pango_cairo_context_set_font_options(drawing, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(measuring, FALSE);
        pango_context_set_round_glyph_positions(drawing, FALSE);
    }
};

ThreadContexts& threadContexts()
{
    thread_local ThreadContexts contexts;
    contexts.ensure();
    return contexts;
}

} // namespace

namespace text {
PangoContext* measuringContext() { return threadContexts().measuring; }
// The context is borrowed and shared by the callers on this thread. The update copies the
// transform and target options of `cairo`, so ask again after changing its matrix. A later request
// may free the context if fonts were registered in between.
PangoContext* drawingContext(cairo_t* cairo)
{
    auto* context = threadContexts().drawing;
    pango_cairo_update_context(cairo, context);
    return context;
}
} // namespace text

bool Font::registerFontDirectory(const std::filesystem::path& directory)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    std::error_code ignored;
    if (!std::filesystem::is_directory(directory, ignored))
        return false;
    // Folders are compared as spelled. A repeat succeeds at once, without loading the files again
    // or disturbing the caches.
    if (!r.directories.insert(directory.string()).second)
        return true;
    FcInit();
    FcConfig* config = FcConfigGetCurrent();
    bool ok = true;
    // A folder's fonts.conf (its names for the faces) applies while its files are scanned.
    // Files are added one by one, past fontconfig's folder caches, so that a cache written
    // without those rules never stands in for them.
    auto rules = directory / "fonts.conf";
    if (std::filesystem::is_regular_file(rules, ignored))
        ok = FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue) == FcTrue;
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        // The comparison is case-sensitive, so a file ending in ".TTF" is passed over.
        auto extension = entry.path().extension().string();
        if (entry.is_regular_file(ignored) && (extension == ".ttf" || extension == ".otf" || extension == ".ttc"))
            files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting gives fontconfig the files in the same
    // order on each run.
    std::sort(files.begin(), files.end());
    for (auto& file : files)
        ok = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())) == FcTrue && ok;
    // Remembered faces may not be the best match any more. Raising the generation after the files
    // are added makes threads rebuild against the complete set.
    r.lookups.clear();
    r.generation.fetch_add(1);
    return ok;
}

const std::string& Font::systemFontFamily()
{
    static const std::string family = "Arimo";
    return family;
}

Font::Font() : Font(systemFont(systemFontSize())) {}

Font::Font(std::string family, std::string postScriptName, double size, double weight, bool italic)
    : m_family(std::move(family))
    , m_postScriptName(std::move(postScriptName))
    , m_size(size)
    , m_weight(weight)
    , m_italic(italic)
{
}

// Tries the name as a PostScript name first, then as a family, and returns nothing if neither is
// known. A size of zero or less means the system size.
std::optional<Font> Font::withName(const std::string& name, double size)
{
    // Must come before the lock below, which registering the default folders also takes.
    ensureDefaultFonts();
    auto& r = registry();
    std::optional<std::tuple<std::string, std::string, double, bool>> face;
    {
        std::lock_guard guard(r.lock);
        auto it = r.lookups.find(name);
        if (it != r.lookups.end()) {
            face = it->second;
        } else {
            FcInit();
            face = findFace(FC_POSTSCRIPT_NAME, name);
            if (!face)
                face = findFace(FC_FAMILY, name);
            // Only faces found are kept: one missing now may be registered later.
            if (face)
                r.lookups[name] = *face;
        }
    }
    if (!face)
        return std::nullopt;
    auto& [family, ps, weight, italic] = *face;
    return Font(family, ps, size > 0 ? size : systemFontSize(), weight, italic);
}

// The name has two forms: semibold and heavier ask for the bold face, the rest for the regular
// one. The requested weight itself is kept unrounded in the font.
Font Font::systemFont(double size, double weight)
{
    std::string ps = systemFontFamily() + (weight >= FontWeight::Semibold ? "-Bold" : "-Regular");
    return Font(systemFontFamily(), ps, size > 0 ? size : systemFontSize(), weight, false);
}

Font Font::monospacedSystemFont(double size, double weight)
{
    return Font("Cousine", weight >= FontWeight::Semibold ? "Cousine-Bold" : "Cousine-Regular", size > 0 ? size : systemFontSize(), weight,
        false);
}

Font Font::withSize(double size) const
{
    // Works on a copy, so the original is untouched. The size is taken as given, with no fallback
    // to the system size.
    Font f = *this;
    f.m_size = size;
    return f;
}

Font Font::withWeight(double weight) const
{
    Font f = *this;
    f.m_weight = weight;
    return f;
}

Font Font::withItalic(bool italic) const
{
    Font f = *this;
    f.m_italic = italic;
    return f;
}

// The face is described by family, weight and style; the PostScript name takes no part. The caller
// owns the result and frees it with pango_font_description_free().
PangoFontDescription* Font::createDescription() const
{
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, m_family.c_str());
    // An absolute size is in device units and does not depend on the context's resolution. Pango
    // counts in 1/1024 units, so a size of 12 is passed as 12288.
    pango_font_description_set_absolute_size(description, m_size * PANGO_SCALE);
    pango_font_description_set_weight(description, pangoWeight(m_weight));
    pango_font_description_set_style(description, m_italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

namespace {
struct Metrics {
    double ascent, descent, height;
};

// Asks Pango anew on each call, so code that needs several values for one font pays for a lookup
// each time. The numbers are divided by PANGO_SCALE to bring them back to the font's own unit.
Metrics metricsOf(const Font& font)
{
    PangoFontDescription* description = font.createDescription();
    PangoFontMetrics* metrics = pango_context_get_metrics(text::measuringContext(), description, nullptr);
    Metrics m { pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE), pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE),
        pango_font_metrics_get_height(metrics) / double(PANGO_SCALE) };
    pango_font_metrics_unref(metrics);
    pango_font_description_free(description);
    // Pango reports a height of zero when the line height is not known; ascent plus descent then
    // stands in, so 11 and 3 give 14.
    if (m.height <= 0)
        m.height = m.ascent + m.descent;
    return m;
}
} // namespace

double Font::ascender() const { return metricsOf(*this).ascent; }
// Pango gives the descent as a positive distance; here it is negative, below the baseline.
double Font::descender() const { return -metricsOf(*this).descent; }
double Font::lineHeight() const { return metricsOf(*this).height; }
// An estimate taken from the ascent, not read from the font: an ascent of 10 gives 7.
double Font::capHeight() const { return metricsOf(*this).ascent * 0.7; }

} // namespace platform::ui
