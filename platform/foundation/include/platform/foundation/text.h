#pragma once

#include <platform/base/expected.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Unicode text operations on UTF-8 strings (ICU underneath). Functions that take text
// expect valid UTF-8; check outside input with isValidUTF8 or validateUTF8 first.
namespace platform::foundation {

// Strict: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUTF8(std::string_view bytes);
// The bytes as text, or kTextErrorInvalidUTF8 with the offset of the first bad byte.
Expected<std::string> validateUTF8(std::string_view bytes);
// The bytes as text, as a browser decodes them: each ill-formed sequence (its maximal part
// that could begin a character, else one byte, as the Unicode Standard recommends) becomes
// one U+FFFD. None when the bytes are UTF-8 already.
std::optional<std::string> replacingInvalidUTF8(std::string_view bytes);

// Without white space and line breaks (the Unicode White_Space characters) at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
bool isBlank(std::string_view text);

// Whether `needle` occurs in `text` when case and diacritics are ignored ("CAFE" in
// "café"); an empty needle is always found.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle);
// Canonical equivalence: the NFC forms are equal.
bool isCanonicallyEqual(std::string_view a, std::string_view b);

std::string decomposed(std::string_view text);  // NFD
std::string precomposed(std::string_view text); // NFC
bool isASCII(std::string_view text);

// Case mapping without a locale's special rules (no Turkish dotless i).
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);
// Case mapping by the rules of an ICU locale ("tr" maps "I" to a dotless "ı").
std::string lowercased(std::string_view text, const std::string& localeIdentifier);
// "tr" maps "i" to a dotted "İ".
std::string uppercased(std::string_view text, const std::string& localeIdentifier);

// The first user-perceived character (extended grapheme cluster): "e" with a combining accent,
// or a whole emoji sequence; empty for empty text.
std::string firstGraphemeCluster(std::string_view text);
// The Unicode scalar values of the bytes, in order; each ill-formed UTF-8 sequence counts as
// one U+FFFD.
std::u32string unicodeScalars(std::string_view bytes);

// Counting in UTF-16 code units, the unit of ranges that callers share with the
// platform's regular expressions and text views.
std::size_t utf16Length(std::string_view text);
// The byte offset of a UTF-16 offset; none when it lies beyond the end or inside a
// surrogate pair.
std::optional<std::size_t> byteOffsetOfUTF16Offset(std::string_view text, std::size_t utf16Offset);
std::size_t utf16OffsetOfByteOffset(std::string_view text, std::size_t byteOffset);
std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view text);

} // namespace platform::foundation
