/*
 * Makes a folder of its own under the temporary folder for a test and removes it with the object,
 * and reads files whole for comparison.
 */
#include <testing/support/temp_dir.h>

#include <fstream>
#include <sstream>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing::support {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kevra-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so `pattern` is the real path
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string fileContents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace testing::support
