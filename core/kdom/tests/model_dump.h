#pragma once

#include <core/kdom/model.h>

#include <string>

// A deterministic text of a read document: every field in schema order, a "!" after the
// name of each field marked present. Tests compare it with golden files.
std::string DumpModel(const tinykdom2::Kevra& kevra);
