#pragma once

#include <filesystem>
#include <memory>
#include <string>

// What becomes of an answer: kept in memory as bytes, text or parsed JSON, or written to a
// file. Immutable: copies share the object.
class QVResponseOutput final {
public:
    enum Type : unsigned { Memory = 0, File = 1, TemporaryFile = 2 };
    enum Format : unsigned { Data = 0, String = 1, JSON = 2 };

    QVResponseOutput(std::filesystem::path filePath, unsigned type, unsigned format);

    static std::shared_ptr<const QVResponseOutput> outputWithFilePathTypeFormat(std::filesystem::path filePath, unsigned type,
        unsigned format);
    static std::shared_ptr<const QVResponseOutput> outputToFileAtPath(std::filesystem::path filePath);
    // A new unique name in the system's temporary folder.
    static std::shared_ptr<const QVResponseOutput> outputToTemporaryFile();
    static std::shared_ptr<const QVResponseOutput> outputToMemoryWithFormat(unsigned format);

    unsigned type() const { return m_type; }
    unsigned format() const { return m_format; }
    const std::filesystem::path& filePath() const { return m_filePath; }
    bool writesToFile() const { return m_type == File || m_type == TemporaryFile; }
    // "<QVResponseOutput: 0badf00d> to: memory, format: json"
    std::string description() const;

private:
    std::filesystem::path m_filePath;
    unsigned m_type;
    unsigned m_format;
};
