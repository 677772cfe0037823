/*
 * Opens log files for upload, either as their raw bytes or as one JSON array built from their
 * lines. Both streamers return null if the file cannot be read and otherwise report the number of
 * bytes to send.
 */
#include <app/foundation/services/log_file_streamer.h>

#include <fstream>
#include <sstream>

std::shared_ptr<std::istream> QVLogFileDefaultStreamer::streamFromLogFile(const QVLogFileInfo& logFile, std::uint64_t* contentLength)
{
    auto stream = std::make_shared<std::ifstream>(logFile.path, std::ios::binary);
    if (!*stream)
        return nullptr;
    // The length is the size recorded in logFile, not measured here, so the caller must keep it
    // current.
    if (contentLength)
        *contentLength = logFile.size;
    return stream;
}

// Lines are joined without being parsed. "{}\n\n[]\n" becomes "[{},[]]": the blank line and the
// empty rest after the last newline are skipped and leave no stray comma. Empty text gives "[]".
std::string QVLogFileJSONStreamer::jsonArrayFromLines(std::string_view text)
{
    std::string body;
    body.reserve(text.size() + 2);
    body += '[';
    bool first = true;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            if (!first)
                body += ',';
            body.append(line);
            first = false;
        }
        // For the last line end is text.size(), so start passes it and the loop ends.
        start = end + 1;
    }
    body += ']';
    return body;
}

std::shared_ptr<std::istream> QVLogFileJSONStreamer::streamFromLogFile(const QVLogFileInfo& logFile, std::uint64_t* contentLength)
{
    auto data = m_fileIO->qv_dataWithContentsOfURLOptions(URL::fileURL(logFile.path), QVDataReadingMappedIfSafe);
    if (!data)
        return nullptr;
    auto body = jsonArrayFromLines(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    // The array's length differs from the file's size, so the built body is measured.
    if (contentLength)
        *contentLength = body.size();
    return std::make_shared<std::istringstream>(std::move(body));
}
