#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The text of a file of tests/data.
inline std::string fixture(const char* name)
{
    std::ifstream in(std::string(KEVRA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
