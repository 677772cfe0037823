/*
 * Looks up line metrics for older fonts by exact, case-sensitive source name. Both queries go
 * through LegacyTable, which copies the fixed rows into a hash map on first use and leaves it
 * unchanged afterwards.
 */
#include <kevra/text/font_registry.h>

#include <unordered_map>

namespace kevra {

namespace {

struct LegacyRow {
    const char* name;
    LineMetrics metrics;
};

// Source names of faces of the older font format with their measured line metrics.
constexpr LegacyRow LEGACY_ROWS[] = {
    { "ACaslonReg.swf", { 24.0, 16.8, 0 } },
    { "arial-bold.swf", { 21.7, 5.05, 0 } },
    { "Georgia.swf", { 22.0, 5.25, 0 } },
    { "verdana.swf", { 24.1, 5.0, 0 } },
    { "Arabica-Italic.swf", { 15.25, 4.2, 0 } },
    { "BakerScript.swf", { 34.25, 27.35, 0 } },
    { "talldark.swf", { 16.8, 0, 0 } },
    { "NanumGothicBold_Kevra.swf", { 22.05, 5.5, 0 } },
};

const std::unordered_map<std::string, LineMetrics>& LegacyTable()
{
    // Initialising a local static is thread-safe in C++, so concurrent first calls still build one
    // map.
    static const std::unordered_map<std::string, LineMetrics> table = [] {
        std::unordered_map<std::string, LineMetrics> rows;
        rows.max_load_factor(1.0f);
        for (const auto& row : LEGACY_ROWS)
            rows.emplace(row.name, row.metrics);
        return rows;
    }();
    return table;
}

} // namespace

bool HasLegacyMetrics(const std::string& name)
{
    return LegacyTable().count(name) != 0;
}

// An unknown name gives a default LineMetrics, so callers that must tell it from a real row ask
// HasLegacyMetrics first.
LineMetrics GetLegacyMetrics(const std::string& name)
{
    auto found = LegacyTable().find(name);
    return found == LegacyTable().end() ? LineMetrics {} : found->second;
}

} // namespace kevra
