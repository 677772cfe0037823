#pragma once

#include <string>

namespace kevra {

// Without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string Trim(const std::string& text);
// Replaces the first occurrence of `what` in `subject`.
void Replace(const std::string& what, const std::string& with, std::string& subject);
// Replaces every `from` character in `subject` by `to`.
void Replace(std::string& subject, char from, char to);
// Only A to Z change.
std::string ToLower(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);

} // namespace kevra
