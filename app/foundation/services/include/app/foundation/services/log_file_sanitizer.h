#pragma once

#include <platform/base/error.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Cuts oversized log files into pieces and filters files down to their valid JSON lines.
// Lines end only at line feeds: the line and paragraph separators a JSON string may hold
// are part of their line.
class QVLogFileSanitizer final {
public:
    static constexpr std::size_t kLinesPerPiece = 50;

    // Pieces of 50 lines, written atomically beside the file as "<name>_<i>.<extension>";
    // true when every piece was written. `pieces` receives those written, also on failure.
    static bool splitLogFileAtPath(const std::filesystem::path& path, Error* error, std::vector<std::filesystem::path>* pieces = nullptr);
    // The lines that parse as JSON (bare values count, empty lines do not), joined with line
    // feeds; none when the file cannot be read or is empty.
    static std::optional<std::string> validJSONLinesFromLogFileAtPath(const std::filesystem::path& path, Error* error);

    static std::vector<std::string> linesOfText(const std::string& text);
};
