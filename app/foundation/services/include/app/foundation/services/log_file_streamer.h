#pragma once

#include <app/foundation/diagnostics/log_manager.h>
#include <app/foundation/values/file_manager.h>

#include <cstdint>
#include <istream>
#include <memory>

// Turns one log file into a request body and its length in bytes.
class QVLogFileStreamer {
public:
    virtual ~QVLogFileStreamer() = default;
    // None when the file cannot be read.
    virtual std::shared_ptr<std::istream> streamFromLogFile(const QVLogFileInfo& logFile, std::uint64_t* contentLength) = 0;
};

// The file as it is on disk, with the record's size as its length.
class QVLogFileDefaultStreamer final : public QVLogFileStreamer {
public:
    std::shared_ptr<std::istream> streamFromLogFile(const QVLogFileInfo& logFile, std::uint64_t* contentLength) override;
};

// The file's lines as one JSON array: "[", the lines joined with ",", "]". Blank lines are
// left out, so an empty line never leaves ",," behind; an empty file gives "[]".
class QVLogFileJSONStreamer final : public QVLogFileStreamer {
public:
    explicit QVLogFileJSONStreamer(std::shared_ptr<QVFileManager> fileIO) : m_fileIO(std::move(fileIO)) {}
    std::shared_ptr<std::istream> streamFromLogFile(const QVLogFileInfo& logFile, std::uint64_t* contentLength) override;
    static std::string jsonArrayFromLines(std::string_view text);

private:
    std::shared_ptr<QVFileManager> m_fileIO;
};
