/*
 * Validates, repairs, converts, compares and measures UTF-8 text. Validation and offset arithmetic
 * work directly on the bytes, while case, normalization, trimming and character boundaries go
 * through ICU's UTF-16 strings and back. Strict checking and repair share one scanner, so they
 * agree on where text first goes wrong. Conversion to ICU strings replaces ill-formed input
 * instead of failing, so callers that must reject it need to validate first.
 */
#include <platform/foundation/text.h>

#include <platform/foundation/errors.h>

#include "icu_support.h"

#include <unicode/brkiter.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace platform::foundation {

namespace {

// Length of a valid sequence at `i`, or 0.
size_t sequenceLength(std::string_view s, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t n;
    // These limits apply to the second byte only and shut out overlong forms, surrogates and
    // values above U+10FFFF. E0 80 80 fails because E0 needs at least A0 next.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 upwards cannot begin a character.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid. This test must precede the reads
    // below.
    if (i + n > s.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return n;
}

std::optional<size_t> firstInvalidUTF8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII, most of any text, pass eight bytes at a time.
        for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
            // Copied rather than read through a cast pointer, as the position need not be aligned
            // for a 64-bit load.
            std::memcpy(&word, s.data() + i, 8);
            // A set top bit says that one of the eight bytes is not ASCII, not which. The code
            // below then advances one character and the outer loop tries whole words again.
            if (word & 0x8080808080808080ull)
                break;
        }
        // The word loop may have consumed the text exactly, leaving no byte to examine.
        if (i >= s.size())
            break;
        size_t n = sequenceLength(s, i);
        if (n == 0)
            return i;
        i += n;
    }
    return std::nullopt;
}

// ICU owns these shared instances, so the reference must not be deleted.
const icu::Normalizer2& normalizer(bool decompose)
{
    UErrorCode status = U_ZERO_ERROR;
    auto* n = decompose ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
    KEVRA_ASSERT(U_SUCCESS(status) && n, "ICU normalisation data missing");
    return *n;
}

icu::UnicodeString normalized(std::string_view text, bool decompose)
{
    UErrorCode status = U_ZERO_ERROR;
    auto result = normalizer(decompose).normalize(icuString(text), status);
    // If normalization fails, the text comes back converted but not normalized.
    return U_SUCCESS(status) ? result : icuString(text);
}

// NFD, without non-spacing marks, case-folded: the form in which "CAFE" and "café" meet.
icu::UnicodeString searchForm(std::string_view text)
{
    // Decomposing comes first, so that é becomes e and a separate accent that the loop can drop.
    // "café" and "CAFE" both end as "cafe".
    auto d = normalized(text, true);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < d.length();) {
        UChar32 c = d.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
        i += U16_LENGTH(c);
    }
    return stripped.foldCase();
}

// Of an ill-formed sequence at `i`: the bytes of it that stand for one U+FFFD (the lead
// byte and those continuations that could still have made a character with it).
size_t maximalSubpartLength(std::string_view s, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // The lead byte ranges and second byte limits repeat those of sequenceLength and must change
    // together with them.
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        // No character can start with this byte, so it is replaced alone.
        return 1;
    }
    size_t k = 1;
    // For E2 82 41, 82 fits and 41 does not, so two bytes become one U+FFFD and the A is read as a
    // character of its own.
    if (i + k < s.size() && byte(i + k) >= low && byte(i + k) <= high) {
        ++k;
        while (k < n && i + k < s.size() && byte(i + k) >= 0x80 && byte(i + k) <= 0xBF)
            ++k;
    }
    return k;
}

} // namespace

icu::UnicodeString icuString(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8String(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isValidUTF8(std::string_view bytes)
{
    return !firstInvalidUTF8(bytes);
}

Expected<std::string> validateUTF8(std::string_view bytes)
{
    // The offset in the error counts bytes from the start, not characters.
    if (auto bad = firstInvalidUTF8(bytes))
        return Error(kTextErrorDomain, kTextErrorInvalidUTF8, { { kOffsetErrorKey, static_cast<std::int64_t>(*bad) } });
    return std::string(bytes);
}

// Returns nullopt when the text is already valid, so that the caller can go on using its own bytes
// without a copy.
std::optional<std::string> replacingInvalidUTF8(std::string_view bytes)
{
    auto bad = firstInvalidUTF8(bytes);
    if (!bad)
        return std::nullopt;
    std::string text;
    text.reserve(bytes.size() + 8);
    size_t copied = 0;
    // For 61 FF 62 the scan starts at 1, appends "a" and U+FFFD, and sets copied to 2; the final
    // append adds "b". Valid stretches are only stepped over here and copied in one piece.
    for (size_t i = *bad; i < bytes.size();) {
        if (size_t n = sequenceLength(bytes, i)) {
            i += n;
            continue;
        }
        text.append(bytes.substr(copied, i - copied)).append("\xEF\xBF\xBD");
        i += maximalSubpartLength(bytes, i);
        copied = i;
    }
    text.append(bytes.substr(copied));
    return text;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    auto u = icuString(text);
    int32_t start = 0, end = u.length();
    while (start < end && u_isUWhiteSpace(u.char32At(start)))
        start += U16_LENGTH(u.char32At(start));
    while (end > start) {
        // Steps back by a whole code point, so a surrogate pair at the end is never split.
        int32_t before = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(before)))
            break;
        end = before;
    }
    return utf8String(icu::UnicodeString(u, start, end - start));
}

bool isBlank(std::string_view text)
{
    return trimmingWhitespaceAndNewlines(text).empty();
}

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view needle)
{
    // ICU's indexOf does not find an empty string, so this case is answered here.
    if (needle.empty())
        return true;
    return searchForm(text).indexOf(searchForm(needle)) >= 0;
}

bool isCanonicallyEqual(std::string_view a, std::string_view b)
{
    // Equal bytes need no normalizing. Otherwise é as U+00E9 and e followed by U+0301 compare
    // equal in composed form.
    return a == b || normalized(a, false) == normalized(b, false);
}

std::string decomposed(std::string_view text)
{
    return utf8String(normalized(text, true));
}

std::string precomposed(std::string_view text)
{
    return utf8String(normalized(text, false));
}

bool isASCII(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string uppercased(std::string_view text)
{
    // The root locale keeps the result independent of the user's language: i becomes I, where
    // Turkish rules give a dotted capital. The length may change, as ß becomes SS.
    return utf8String(icuString(text).toUpper(icu::Locale::getRoot()));
}

std::string lowercased(std::string_view text)
{
    return utf8String(icuString(text).toLower(icu::Locale::getRoot()));
}

std::string lowercased(std::string_view text, const std::string& localeIdentifier)
{
    return utf8String(icuString(text).toLower(icu::Locale::createFromName(localeIdentifier.c_str())));
}

std::string uppercased(std::string_view text, const std::string& localeIdentifier)
{
    return utf8String(icuString(text).toUpper(icu::Locale::createFromName(localeIdentifier.c_str())));
}

std::string firstGraphemeCluster(std::string_view text)
{
    if (text.empty())
        return {};
    const auto unicode = icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the first code point stands in, which may be less than a full
    // cluster.
    if (U_FAILURE(status) || !characters)
        return utf8String(unicode.tempSubString(0, unicode.moveIndex32(0, 1)));
    characters->setText(unicode);
    characters->first();
    // For e followed by U+0301 the boundary lies at 2, so the letter is returned together with its
    // accent.
    const int32_t end = characters->next();
    return utf8String(unicode.tempSubString(0, end == icu::BreakIterator::DONE ? unicode.length() : end));
}

std::u32string unicodeScalars(std::string_view bytes)
{
    // ICU's conversion replaces each maximal ill-formed subsequence with one U+FFFD.
    const auto unicode = icuString(bytes);
    std::u32string scalars;
    // An upper bound, since a scalar takes one or two UTF-16 units.
    scalars.reserve(static_cast<std::size_t>(unicode.length()));
    for (int32_t k = 0; k < unicode.length(); k = unicode.moveIndex32(k, 1))
        scalars.push_back(static_cast<char32_t>(unicode.char32At(k)));
    return scalars;
}

std::size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Counts lead bytes and skips continuations, without converting. "a€😀" gives 1 + 1 + 2 =
        // 4, as four-byte characters need a surrogate pair. The count relies on valid UTF-8.
        if ((u & 0xC0) != 0x80)
            units += u >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::optional<std::size_t> byteOffsetOfUTF16Offset(std::string_view text, std::size_t utf16Offset)
{
    size_t units = 0;
    size_t i = 0;
    while (i < text.size() && units < utf16Offset) {
        auto u = static_cast<unsigned char>(text[i]);
        size_t n = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
        units += n == 4 ? 2 : 1;
        i = std::min(text.size(), i + n);
    }
    // The loop passes the target when it falls inside a surrogate pair: offset 1 in "😀" jumps from
    // 0 to 2 units and gives nullopt. So does an offset past the end, while the end itself gives
    // the text's size.
    if (units != utf16Offset)
        return std::nullopt;
    return i;
}

std::size_t utf16OffsetOfByteOffset(std::string_view text, std::size_t byteOffset)
{
    // An offset past the end is clamped. One inside a character counts that character whole, as
    // its lead byte is included: offsets 1 and 2 in "é" both give 1.
    return utf16Length(text.substr(0, std::min(byteOffset, text.size())));
}

std::u16string toUTF16(std::string_view text)
{
    auto u = icuString(text);
    // The length is passed explicitly, so embedded null characters survive.
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string fromUTF16(std::u16string_view text)
{
    // An unpaired surrogate has no UTF-8 form and comes out as U+FFFD.
    return utf8String(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace platform::foundation
