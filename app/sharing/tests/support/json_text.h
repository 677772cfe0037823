#pragma once

#include <json/reader.h>

#include <sstream>
#include <string>

// The JSON value a test writes as text.
inline Json::Value parsedJSON(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}
