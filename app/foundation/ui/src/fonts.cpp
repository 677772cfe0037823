/*
 * Turns a font face or a named text role into a font of a given size, with a system font standing
 * in when a named face can't be found. Role names and role functions are expanded from one list,
 * QV_FONT_ROLES, so lookup by name and the direct call reach the same face. Both end in
 * qv_fontWithFace, which sends the two UI faces to the system fonts and the others through the
 * Raleway table. A failed lookup is logged before the fallback is returned.
 */
#include <app/foundation/ui/fonts.h>

#include <app/foundation/diagnostics/diagnostic_log.h>

#include <string>

using platform::ui::Font;

namespace {

struct FaceEntry {
    QVFontFace face;
    const char* postScriptName;
    // Set for the heavier faces: a missing SemiBold gives the bold system font, a missing Medium
    // the regular one.
    bool fallsBackToBold;
};

constexpr FaceEntry ralewayFaces[] = {
    { QVFontFace::Regular, "RalewayKevra-Regular", false },
    { QVFontFace::Medium, "RalewayKevra-Medium", false },
    { QVFontFace::SemiBold, "RalewayKevra-SemiBold", true },
    { QVFontFace::Bold, "RalewayKevra-Bold", true },
    { QVFontFace::Black, "RalewayKevra-Black", true },
};

struct RoleEntry {
    const char* name;
    QVFontFace face;
};

// Turns one list item into a row; #name makes the role's function name its lookup string.
#define QV_FONT_ENTRY(name, face) { #name, QVFontFace::face },
constexpr RoleEntry roleTable[] = { QV_FONT_ROLES(QV_FONT_ENTRY) };
#undef QV_FONT_ENTRY

Font raleway(QVFontFace face, double size, platform::base::SourceLocation location)
{
    for (auto& entry : ralewayFaces)
        if (entry.face == face)
            return qv_fontNamedOrFallback(entry.postScriptName, size, qv_fallbackFontForFace(face, size), location);
    return Font::systemFont(size);
}

} // namespace

Font qv_fontWithFace(QVFontFace face, double size)
{
    switch (face) {
    case QVFontFace::UI:
        return qv_uiFontOfSize(size);
    case QVFontFace::BoldUI:
        return qv_boldUIFontOfSize(size);
    default:
        // The location is taken here, so a missing face is logged against this function, not
        // against the caller that asked for the font.
        return raleway(face, size, platform::base::SourceLocation::current());
    }
}

Font qv_ralewayRegularOfSize(double size) { return raleway(QVFontFace::Regular, size, platform::base::SourceLocation::current()); }
Font qv_ralewayMediumOfSize(double size) { return raleway(QVFontFace::Medium, size, platform::base::SourceLocation::current()); }
Font qv_ralewaySemiboldOfSize(double size) { return raleway(QVFontFace::SemiBold, size, platform::base::SourceLocation::current()); }
Font qv_ralewayBoldOfSize(double size) { return raleway(QVFontFace::Bold, size, platform::base::SourceLocation::current()); }
Font qv_ralewayBlackOfSize(double size) { return raleway(QVFontFace::Black, size, platform::base::SourceLocation::current()); }
Font qv_uiFontOfSize(double size) { return Font::systemFont(size); }
Font qv_boldUIFontOfSize(double size) { return Font::boldSystemFont(size); }

// Has no fallback and logs nothing, so the caller has to handle an empty result.
std::optional<Font> qv_logoFontOfSize(double size)
{
    return Font::withName("DazavazSansOTCE-Bold", size);
}

Font qv_fontNamedOrFallback(const std::string& name, double size, const Font& fallback, platform::base::SourceLocation location)
{
    if (auto font = Font::withName(name, size))
        return *font;
    logMissingFontFamilyWithName(name, location);
    return fallback;
}

Font qv_fallbackFontForFace(QVFontFace face, double size)
{
    // BoldUI has no row in the table, so it is settled before the loop.
    if (face == QVFontFace::BoldUI)
        return Font::boldSystemFont(size);
    for (auto& entry : ralewayFaces)
        if (entry.face == face && entry.fallsBackToBold)
            return Font::boldSystemFont(size);
    return Font::systemFont(size);
}

void logMissingFontFamilyWithName(const std::string& name, platform::base::SourceLocation location)
{
    // A face missing from the bundle is a packaging fault worth a crash report.
    logError("Could not find font with name " + name + ",", { QVKevraLogTagCrashReport, QVKevraLogTagInvestigate }, {}, location.file_name(),
        location.function_name(), static_cast<int>(location.line()));
}

// Defines one function per role from the list that also filled roleTable, so a role added there
// gets both its function and its row.
#define QV_FONT_DEFINE(name, face) \
    Font name(double size) { return qv_fontWithFace(QVFontFace::face, size); }
QV_FONT_ROLES(QV_FONT_DEFINE)
#undef QV_FONT_DEFINE

std::optional<QVFontFace> qv_faceOfFontRole(std::string_view role)
{
    for (auto& entry : roleTable)
        if (role == entry.name)
            return entry.face;
    return std::nullopt;
}

std::optional<Font> qv_fontForRole(std::string_view role, double size)
{
    auto face = qv_faceOfFontRole(role);
    if (!face)
        return std::nullopt;
    return qv_fontWithFace(*face, size);
}

const std::vector<std::string>& qv_fontRoleNames()
{
    // Built on the first call and kept from then on, so callers can hold the returned reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (auto& entry : roleTable)
            result.emplace_back(entry.name);
        return result;
    }();
    return names;
}
