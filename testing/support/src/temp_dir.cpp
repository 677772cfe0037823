#include <testing/support/temp_dir.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing::support {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kevra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace testing::support
