/*
 * Repairs log files that cannot be uploaded as they are, either by cutting a long one into
 * numbered pieces or by keeping only the lines that parse as JSON. Both operations read the whole
 * file into memory and work on the lines that linesOfText yields. Neither changes the source file;
 * replacing or removing it is left to the caller.
 */
#include <app/foundation/services/log_file_sanitizer.h>

#include <app/foundation/values/text_helpers.h>

#include <platform/foundation/files.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>

#include <memory>

namespace pf = platform::foundation;

namespace {

inline constexpr const char* kSanitizerErrorDomain = "QVLogFileSanitizerErrorDomain";

std::optional<std::string> readText(const std::filesystem::path& path, Error* error)
{
    auto data = pf::readFile(path);
    if (!data) {
        if (error)
            *error = data.error();
        return std::nullopt;
    }
    auto text = qv_stringWithUTF8Data(*data);
    // Empty text is reported as an error like undecodable text, so callers have at least one
    // character to work on.
    if (!text || text->empty()) {
        if (error)
            *error = Error(kSanitizerErrorDomain, -1, { { "path", path.string() } });
        return std::nullopt;
    }
    return text;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace

// Yields one more line than there are newlines: "a\nb\n" gives "a", "b" and "", and empty text
// gives one empty line. Joining the result with newlines restores the text exactly.
std::vector<std::string> QVLogFileSanitizer::linesOfText(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool QVLogFileSanitizer::splitLogFileAtPath(const std::filesystem::path& path, Error* error, std::vector<std::filesystem::path>* pieces)
{
    auto text = readText(path, error);
    if (!text)
        return false;
    auto lines = linesOfText(*text);
    // One piece would only be the file again, to be cut again on every pass.
    if (lines.size() <= kLinesPerPiece) {
        if (error)
            *error = Error(kSanitizerErrorDomain, -2, { { "path", path.string() } });
        return false;
    }
    auto stem = path.parent_path() / path.stem();
    auto extension = path.extension().string();
    for (std::size_t i = 0; i * kLinesPerPiece < lines.size(); ++i) {
        auto piece = std::filesystem::path(stem.string() + "_" + std::to_string(i) + extension);
        auto from = i * kLinesPerPiece;
        auto written = pf::writeFileAtomically(piece, joined(lines, from, std::min(from + kLinesPerPiece, lines.size())));
        if (!written) {
            if (error)
                *error = written.error();
            return false;
        }
        // A path is listed only once its piece has been written.
        if (pieces)
            pieces->push_back(piece);
    }
    return true;
}

std::optional<std::string> QVLogFileSanitizer::validJSONLinesFromLogFileAtPath(const std::filesystem::path& path, Error* error)
{
    auto text = readText(path, error);
    if (!text)
        return std::nullopt;
    Json::CharReaderBuilder builder;
    // A line must hold one JSON value and nothing after it, while strictRoot off also lets through
    // a bare number or string.
    builder["failIfExtra"] = true;
    builder["strictRoot"] = false;
    std::vector<std::string> valid;
    for (const auto& line : linesOfText(*text)) {
        Json::Value value;
        if (!line.empty() && pf::readJSONText(builder, line, value))
            valid.push_back(line);
    }
    // Lines are kept as written, not serialized anew. If none parses, the result is an empty
    // string rather than nullopt, so callers must check for both.
    return joined(valid, 0, valid.size());
}
