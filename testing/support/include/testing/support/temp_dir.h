#pragma once

#include <filesystem>
#include <string>

namespace testing::support {

// A private folder made with mkdtemp for one test, removed with everything in it when the
// object goes away.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

// The whole file as text; empty when it cannot be read.
std::string fileContents(const std::filesystem::path& path);

} // namespace testing::support
