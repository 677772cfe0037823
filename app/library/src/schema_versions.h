#pragma once

#include <string>

// The schema-version texts the parsers are chosen by.
inline bool parserSchemaVersionIsZUI(const std::string& version) { return version == "0"; }
inline bool parserSchemaVersionIsBrio(const std::string& version) { return version == "2"; }
