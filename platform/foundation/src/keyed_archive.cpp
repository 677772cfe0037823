/*
 * Writes dictionaries of property values as a tagged JSON archive and reads them back. Writing
 * appends text straight to a string, either in one call or entry by entry, and both ways put the
 * members "$archiver", "$top" and "$version" in the same order. Reading first tries a strict
 * one-pass scanner over the text; when that gives up, the JSON tree reader takes the same text
 * from its start and is the one that reports errors. Scanner methods share one cursor, which
 * mostly moves forward even when they fail, so a failed scan is abandoned and not resumed. Writer
 * and readers must agree on the "$" tags and on the extra "$" put before ordinary keys.
 */
#include <platform/foundation/keyed_archive.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include "property_json.h"

#include <platform/foundation/base64.h>
#include <platform/foundation/text.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>

namespace platform::foundation {

// Both writers put this name in the text and every reading path compares it exactly, so a changed
// value makes texts written with the old one unreadable.
static constexpr const char* kArchiverName = "KevraKeyedArchive";

// An entry already under the class key is overwritten. The name goes in as a string because only a
// string there is written and read as a class tag.
PropertyDictionary makeArchivedObject(std::string_view className, PropertyDictionary properties)
{
    properties[kArchivedClassKey] = std::string(className);
    return properties;
}

// Gives nothing for a value that is no dictionary, for one without the class key, and for one
// whose class entry is not a string.
std::optional<std::string> archivedClassName(const PropertyValue& value)
{
    auto* dictionary = value.dictionary();
    if (!dictionary)
        return std::nullopt;
    auto it = dictionary->find(kArchivedClassKey);
    if (it == dictionary->end() || !it->second.string())
        return std::nullopt;
    return *it->second.string();
}

// A value with no class at all fails with the same error as one of another class; "foundClass" is
// then the empty text.
Expected<PropertyDictionary> archivedObjectProperties(const PropertyValue& value, std::string_view expectedClass)
{
    auto name = archivedClassName(value);
    if (!name || *name != expectedClass)
        return Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorWrongClass,
            { { "expectedClass", std::string(expectedClass) }, { "foundClass", name.value_or("") } });
    // The value is const, so the properties are copied, and the tag is taken out of the copy
    // alone. Passing the result to makeArchivedObject with the same class puts it back.
    PropertyDictionary properties = *value.dictionary();
    properties.erase(kArchivedClassKey);
    return properties;
}

namespace {

// Writes the archive's text straight from the values, byte for byte as the JSON tree's writer
// gives it (compact, keys in byte order, texts with only the escapes it makes, reals with 17
// significant digits): a large library's list is written whole at every change, and building
// the tree and copying every value into it first was most of that work.
class ArchiveWriter final {
public:
    // Keeps a reference and appends to whatever the string already holds, so the string must
    // outlive the writer.
    explicit ArchiveWriter(std::string& out) : m_out(out) {}

    void writeValue(const PropertyValue& value)
    {
        switch (value.kind()) {
        case PropertyValue::Kind::Null: m_out += "null"; return;
        case PropertyValue::Kind::Boolean: m_out += *value.boolean() ? "true" : "false"; return;
        case PropertyValue::Kind::Integer: writeInteger(*value.integer()); return;
        case PropertyValue::Kind::Real: {
            double r = *value.real();
            // JSON has no spelling for NaN or the infinities, so these become a tagged object
            // instead of a bare number.
            if (std::isfinite(r))
                writeReal(r);
            else
                writeNonFiniteReal(r);
            return;
        }
        case PropertyValue::Kind::String: writeText(*value.string()); return;
        case PropertyValue::Kind::Data:
            // Bytes become an object with the single member "$data". The reader takes the tag only
            // when it stands alone, so nothing else may be written into this object.
            m_out += "{\"$data\":";
            writeText(base64Encode(*value.data()));
            m_out += '}';
            return;
        case PropertyValue::Kind::Date: {
            // Seconds JSON cannot write are tagged as such a real is, or the date would not read back.
            double seconds = value.date()->timeIntervalSinceReferenceDate();
            m_out += "{\"$date\":";
            if (std::isfinite(seconds))
                writeReal(seconds);
            else
                writeNonFiniteReal(seconds);
            m_out += '}';
            return;
        }
        case PropertyValue::Kind::Array: {
            m_out += '[';
            bool first = true;
            for (const auto& element : *value.array()) {
                if (!first)
                    m_out += ',';
                first = false;
                writeValue(element);
            }
            m_out += ']';
            return;
        }
        case PropertyValue::Kind::Dictionary: writeDictionary(*value.dictionary()); return;
        }
        // Reached only if the kind matches no case above; the text then still holds a value after
        // its key or comma.
        m_out += "null";
    }

    // Relies on the dictionary giving its keys in byte order, and only works out whether escaping
    // disturbs that order. Without a class tag it does not: "$a" and "$b" become "$$a" and "$$b",
    // still in order and still before any key that starts with a higher byte.
    void writeDictionary(const PropertyDictionary& dictionary)
    {
        // A key that begins with "$" is written with one more in front, which may move it past
        // a class tag: then the written keys are put in order again.
        bool escapes = false, tag = false;
        for (const auto& [key, element] : dictionary) {
            if (key.empty() || key[0] != '$')
                continue;
            if (isClassTag(key, element))
                tag = true;
            else
                escapes = true;
        }
        m_out += '{';
        // Example: the dictionary holds "$class" with a text and "$zeta". They come in that order,
        // but "$zeta" is written "$$zeta", and "$" sorts before "c", so it must now go first.
        if (escapes && tag) {
            // Only the keys are copied here. The pointers refer to values inside the dictionary,
            // which stays unchanged while this runs.
            std::vector<std::pair<std::string, const PropertyValue*>> entries;
            entries.reserve(dictionary.size());
            for (const auto& [key, element] : dictionary)
                entries.emplace_back(writtenKey(key, element), &element);
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            bool first = true;
            for (const auto& [key, element] : entries) {
                if (!first)
                    m_out += ',';
                first = false;
                writeText(key);
                m_out += ':';
                writeValue(*element);
            }
        } else {
            bool first = true;
            for (const auto& [key, element] : dictionary) {
                if (!first)
                    m_out += ',';
                first = false;
                // The extra "$" goes out together with the opening quote, which spares this common
                // path a new string for the key. The result must match what writtenKey gives on
                // the sorted path.
                if (!key.empty() && key[0] == '$' && !isClassTag(key, element))
                    m_out += "\"$";
                else
                    m_out += '"';
                writeTextBody(key);
                m_out += "\":";
                writeValue(element);
            }
        }
        m_out += '}';
    }

    // A key as it is written, and the colon after it.
    void writeKey(std::string_view written)
    {
        writeText(written);
        m_out += ':';
    }

private:
    // Only a text "$class" is a class tag on reading; any other "$class" value is an ordinary
    // key and is escaped, or it would not read back.
    static bool isClassTag(const std::string& key, const PropertyValue& value)
    {
        return key == kArchivedClassKey && value.kind() == PropertyValue::Kind::String;
    }
    static std::string writtenKey(const std::string& key, const PropertyValue& value)
    {
        // A key that already starts with "$$" gets one more as well: "$$a" is written "$$$a". The
        // reader takes exactly one off, so each key comes back as it was.
        return !key.empty() && key[0] == '$' && !isClassTag(key, value) ? "$" + key : key;
    }

    void writeInteger(std::int64_t value)
    {
        // The longest value, the lowest 64-bit one, takes 20 characters with its sign, so the
        // conversion cannot run out of room. to_chars writes no terminating zero; the length comes
        // from the end pointer.
        char buffer[24];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)error;
        m_out.append(buffer, end);
    }

    void writeNonFiniteReal(double value)
    {
        // The quick reader gives up at this tag, so an archive that holds such a number is read
        // through the JSON tree.
        m_out += "{\"$real\":";
        m_out += std::isnan(value) ? "\"nan\"" : value > 0 ? "\"inf\"" : "\"-inf\"";
        m_out += '}';
    }

    // Seventeen significant digits are enough to bring any finite double back exactly. 0.1 gives
    // "0.10000000000000001"; 3 gives "3" and then "3.0"; 1e22 gives "1e+22", where the exponent
    // already marks it as real and nothing is added.
    void writeReal(double value)
    {
        char buffer[40];
        int length = std::snprintf(buffer, sizeof buffer, "%.17g", value);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
            length = 0;
        bool point = false;
        for (int i = 0; i < length; ++i) {
            if (buffer[i] == ',')
                buffer[i] = '.'; // a locale's decimal comma, as the tree's writer mends it
            if (buffer[i] == '.' || buffer[i] == 'e')
                point = true;
        }
        m_out.append(buffer, static_cast<std::size_t>(length));
        if (!point)
            m_out += ".0"; // a real stays a real when read again
    }

    void writeText(std::string_view text)
    {
        m_out += '"';
        writeTextBody(text);
        m_out += '"';
    }

    // Copies runs of ordinary characters in one piece: "plain" is where the run not yet written
    // begins, and it is flushed at each character that needs an escape. For a"b the loop writes a,
    // then the escaped quote, and the b goes out after the loop. Bytes from 0x80 up pass through
    // unchanged, so UTF-8 stays as it is.
    void writeTextBody(std::string_view text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_out.append(text.data() + plain, i - plain);
            plain = i + 1;
            switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default:
                m_out += "\\u00";
                m_out += kHex[c >> 4];
                m_out += kHex[c & 0xf];
            }
        }
        // The run after the last escape, or the whole text when there was none.
        m_out.append(text.data() + plain, text.size() - plain);
    }

    std::string& m_out;
};

} // namespace

// Leaves the text open inside "$top", so it is not valid JSON until finish() has closed it.
KeyedArchiveTextWriter::KeyedArchiveTextWriter()
{
    m_text += "{\"$archiver\":\"";
    m_text += kArchiverName;
    m_text += "\",\"$top\":{";
}

// Entries must come in strictly rising key order, since they are written at once and cannot be
// sorted later. A refused call returns before anything is appended, so the text is as it was and
// further entries may follow.
bool KeyedArchiveTextWriter::add(const std::string& key, const PropertyValue& value)
{
    // A "$" key other than a class tag goes with one more "$" in front, which keeps the keys'
    // order among themselves and against every key without one; a class tag would not.
    bool tag = key == kArchivedClassKey && value.kind() == PropertyValue::Kind::String;
    // The count is tested because the last key starts out empty: without it an empty first key
    // would compare as a repeat and be refused.
    if (tag || (m_count > 0 && key <= m_lastKey))
        return false;
    if (m_count > 0)
        m_text += ',';
    ArchiveWriter writer(m_text);
    writer.writeKey(!key.empty() && key[0] == '$' ? "$" + key : key);
    writer.writeValue(value);
    // The key is remembered as given, without the added "$", because the next call compares its
    // own unescaped key with it.
    m_lastKey = key;
    ++m_count;
    return true;
}

// Closes "$top" and moves the text out, so it is called once, after the last add(). With no
// entries added, "$top" is an empty object.
std::string KeyedArchiveTextWriter::finish() &&
{
    m_text += "},\"$version\":";
    m_text += std::to_string(kKeyedArchiveVersion);
    m_text += '}';
    return std::move(m_text);
}

// Gives the same text as a KeyedArchiveTextWriter fed the same entries in order, but also takes a
// class tag at the top level, which add() refuses.
std::string encodeKeyedArchive(const PropertyDictionary& top)
{
    std::string out;
    out += "{\"$archiver\":\"";
    out += kArchiverName;
    out += "\",\"$top\":";
    ArchiveWriter(out).writeDictionary(top);
    out += ",\"$version\":";
    out += std::to_string(kKeyedArchiveVersion);
    out += '}';
    return out;
}

static Error corrupt(const std::string& reason)
{
    return Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt, { { platform::base::kLocalizedFailureReasonKey, reason } });
}

// Accepts only the order the writers use: "$archiver", then "$top". Spaces between the tokens are
// allowed. On failure the cursor may have stopped anywhere in between.
bool KeyedArchiveScanner::openTop()
{
    std::string name;
    skipSpace();
    if (!take('{'))
        return false;
    skipSpace();
    if (!readString(name) || name != "$archiver")
        return false;
    skipSpace();
    if (!take(':'))
        return false;
    skipSpace();
    if (!readString(name) || name != kArchiverName)
        return false;
    skipSpace();
    if (!take(','))
        return false;
    skipSpace();
    if (!readString(name) || name != "$top")
        return false;
    skipSpace();
    if (!take(':'))
        return false;
    skipSpace();
    // The brace is only looked at, not taken: the cursor is left on it for whatever reads the
    // entries.
    return peek() == '{';
}

// Expects the cursor just past the closing brace of "$top". "$version" must be the last member,
// and only spaces may follow the root's brace.
bool KeyedArchiveScanner::closeTop()
{
    std::string name;
    PropertyValue version;
    skipSpace();
    if (!take(','))
        return false;
    skipSpace();
    if (!readString(name) || name != "$version")
        return false;
    skipSpace();
    if (!take(':'))
        return false;
    skipSpace();
    // A version spelt with a point or an exponent is read as a real, has no integer and is
    // refused.
    if (!readNumber(version) || !version.integer() || *version.integer() != kKeyedArchiveVersion)
        return false;
    skipSpace();
    if (!take('}'))
        return false;
    skipSpace();
    return atEnd();
}

// Gives a view into the scanned text itself, so it is good only as long as that text. The cursor
// moves only on success, which lets readString start again from the same opening quote.
bool JSONTextScanner::readPlainString(std::string_view& out)
{
    if (m_at == m_end || *m_at != '"')
        return false;
    const char* start = m_at + 1;
    // This may find an escaped quote instead of the closing one. The backslash before it then lies
    // within the range checked below, and the text is refused.
    const auto* close = static_cast<const char*>(std::memchr(start, '"', static_cast<std::size_t>(m_end - start)));
    if (!close)
        return false;
    // One pass without branches over the text, which the compiler makes wide: most texts are
    // plain ASCII, and one with an escape or a control character is left to the caller.
    unsigned char escapes = 0, high = 0;
    for (const char* p = start; p != close; ++p) {
        auto c = static_cast<unsigned char>(*p);
        escapes |= static_cast<unsigned char>((c < 0x20) | (c == '\\'));
        high |= static_cast<unsigned char>(c >> 7);
    }
    if (escapes)
        return false;
    std::string_view text(start, static_cast<std::size_t>(close - start));
    // Pure ASCII is valid UTF-8 already, so the full check is run only when some byte had its high
    // bit set.
    if (high && !isValidUTF8(text))
        return false;
    m_at = close + 1;
    out = text;
    return true;
}

// Tries the copy without escapes first and walks the text by character only if that fails. The
// second walk can succeed just for texts with short escapes; control characters, bad UTF-8 and a
// missing closing quote fail here too.
bool JSONTextScanner::readString(std::string& out)
{
    std::string_view unescaped;
    if (readPlainString(unescaped)) {
        out.assign(unescaped);
        return true;
    }
    if (!take('"'))
        return false;
    const char* start = m_at;
    bool plain = true;
    bool ascii = true;
    while (m_at != m_end && *m_at != '"') {
        auto c = static_cast<unsigned char>(*m_at);
        if (c < 0x20)
            return false;
        if (c >= 0x80)
            ascii = false;
        // The character after a backslash is stepped over unseen, so an escaped quote does not end
        // the text. It also means the raw text never ends in a lone backslash, so the unescaping
        // loop below can always read one character further.
        if (c == '\\') {
            plain = false;
            if (++m_at == m_end)
                return false;
        }
        ++m_at;
    }
    if (m_at == m_end)
        return false;
    std::string_view raw(start, static_cast<std::size_t>(m_at - start));
    ++m_at;
    if (plain) {
        out.assign(raw);
    } else {
        out.clear();
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                out.push_back(raw[i]);
                continue;
            }
            switch (raw[++i]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            default: return false; // \u and anything else: the full reader's
            }
        }
    }
    // The check runs on the unescaped text. Short escapes add only ASCII characters, so they need
    // no check of their own.
    return ascii || isValidUTF8(out);
}

// Finds the extent of a number without computing it. For "-12.5e3" the start is at the minus, the
// digits at the 1, the count is 2 (whole part only) and it is real; the cursor ends behind the 3.
// Something like "012", "-", "1." or "1e" is refused.
bool JSONTextScanner::takeNumberSpelling(NumberSpelling& out)
{
    out.start = m_at;
    out.negative = take('-');
    out.digits = m_at;
    while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
        ++m_at;
    out.count = static_cast<std::size_t>(m_at - out.digits);
    if (out.count == 0 || (out.count > 1 && *out.digits == '0'))
        return false;
    out.real = false;
    if (m_at != m_end && *m_at == '.') {
        out.real = true;
        const char* fraction = ++m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        if (m_at == fraction)
            return false;
    }
    if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
        out.real = true;
        ++m_at;
        if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
            ++m_at;
        const char* exponent = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        if (m_at == exponent)
            return false;
    }
    // Refuses a number that runs straight on into another sign, point or exponent, such as "1.2.3"
    // or "1-2". Any other character is left for the caller, which looks for a comma or a closing
    // bracket next.
    return m_at == m_end || (*m_at != '.' && *m_at != '+' && *m_at != '-' && *m_at != 'e' && *m_at != 'E');
}

bool KeyedArchiveScanner::readNumber(PropertyValue& out)
{
    NumberSpelling number;
    if (!takeNumberSpelling(number))
        return false;
    if (!number.real) {
        // Eighteen digits stay below 10^18, well within the signed 64-bit range, so the loop below
        // cannot overflow. Longer numbers go to the full reader even if they would fit. "-0" is
        // refused because an integer would lose its sign.
        if (number.count > 18 || (number.negative && number.count == 1 && *number.digits == '0'))
            return false;
        std::int64_t value = 0;
        for (const char* d = number.digits; d != m_at; ++d)
            value = value * 10 + (*d - '0');
        out = PropertyValue(number.negative ? -value : value);
        return true;
    }
    double value = 0;
    // from_chars ignores the locale, unlike the printing side. It must consume exactly the
    // spelling found above, or the value is not taken.
    auto [end, error] = std::from_chars(number.start, m_at, value);
    // Near the ends of the range the two readers may part: left to the full one.
    if (error != std::errc() || end != m_at || !std::isfinite(value) || (value != 0 && std::fabs(value) < std::numeric_limits<double>::min()))
        return false;
    out = PropertyValue(value);
    return true;
}

namespace {

// Reads an archive in the form the writer gives straight into its values, without the JSON
// tree and the second walk over it: a large library's list of server records is one. It takes
// only what it is sure of; at anything else (an escape other than the short ones, a number in
// another spelling or beyond its range, a duplicate key, deep nesting, any error) it gives up
// and the full reader reads the text, so what an archive reads as never depends on which one
// read it.
class QuickArchiveReader final : public KeyedArchiveScanner {
public:
    explicit QuickArchiveReader(std::string_view text) : KeyedArchiveScanner(text) {}

    // Takes the three root members in any order, unlike openTop, but each exactly once: the flags
    // send a repeated one to the last branch, which gives up, as it does for an unknown name.
    std::optional<PropertyDictionary> read()
    {
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        bool archiver = false, version = false;
        std::optional<PropertyDictionary> top;
        for (bool first = true;; first = false) {
            skipSpace();
            // No comma means the object should end here; whether it really does is decided by the
            // test for the brace after the loop. An empty object fails earlier, where a key is
            // expected.
            if (!first && !take(','))
                break;
            skipSpace();
            std::string key;
            if (!readString(key))
                return std::nullopt;
            skipSpace();
            if (!take(':'))
                return std::nullopt;
            skipSpace();
            if (key == "$archiver" && !archiver) {
                std::string name;
                if (!readString(name) || name != kArchiverName)
                    return std::nullopt;
                archiver = true;
            } else if (key == "$version" && !version) {
                PropertyValue number;
                if (!readNumber(number) || !number.integer() || *number.integer() != kKeyedArchiveVersion)
                    return std::nullopt;
                version = true;
            } else if (key == "$top" && !top) {
                PropertyValue value;
                // Being an object in the text is not enough: {"$data":"AA=="} starts with a brace
                // but reads as bytes, so the result must be a dictionary too.
                if (m_at == m_end || *m_at != '{' || !readValue(value, 0) || !value.dictionary())
                    return std::nullopt;
                top = std::move(*value.dictionary());
            } else {
                return std::nullopt;
            }
        }
        if (!take('}') || !archiver || !version || !top)
            return std::nullopt;
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return top;
    }

private:
    // Far below the full reader's limit: deeper texts are left to it.
    static constexpr int kDepthLimit = 64;

    bool readValue(PropertyValue& out, int depth)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        // "$top" is read at depth 0, so 64 nested arrays and objects are taken, itself included,
        // and the 65th makes the reader give up.
        case '{': return depth < kDepthLimit && readObject(out, depth + 1);
        case '[': return depth < kDepthLimit && readArray(out, depth + 1);
        case '"': {
            std::string text;
            if (!readString(text))
                return false;
            out = PropertyValue(std::move(text));
            return true;
        }
        // The value is set before the word is checked. That does no harm, as a false result makes
        // every caller give up and the value is dropped.
        case 't': out = PropertyValue(true); return takeWord("true");
        case 'f': out = PropertyValue(false); return takeWord("false");
        case 'n': out = PropertyValue(); return takeWord("null");
        default: return readNumber(out);
        }
    }

    bool readArray(PropertyValue& out, int depth)
    {
        ++m_at;
        PropertyArray array;
        skipSpace();
        if (!take(']')) {
            for (;;) {
                skipSpace();
                // The element is made in the array first and filled in place. After a trailing
                // comma, as in "[1,]", readValue meets the bracket, finds no number there and
                // fails.
                array.emplace_back();
                if (!readValue(array.back(), depth))
                    return false;
                skipSpace();
                if (take(']'))
                    break;
                if (!take(','))
                    return false;
            }
        }
        out = PropertyValue(std::move(array));
        return true;
    }

    // A lone "$data", "$date" or "$real" member is the value it tags; any other key that
    // begins with "$" is "$class" with a text or an escaped "$$" key.
    bool readObject(PropertyValue& out, int depth)
    {
        ++m_at;
        PropertyDictionary dictionary;
        std::string key;
        std::string firstKey;
        std::optional<PropertyValue> firstValue; // a lone member's, until a second one comes
        std::size_t members = 0;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                skipSpace();
                if (!readString(key))
                    return false;
                skipSpace();
                if (!take(':'))
                    return false;
                skipSpace();
                PropertyValue value;
                if (!readValue(value, depth))
                    return false;
                // The first member is held back because only the end of the object tells whether
                // it stood alone. If a second one follows, both are filed as ordinary members, and
                // file() refuses a plain "$data" or "$date".
                if (++members == 1) {
                    firstKey = std::move(key);
                    firstValue = std::move(value);
                } else {
                    if (firstValue) {
                        if (!file(dictionary, std::move(firstKey), std::move(*firstValue)))
                            return false;
                        firstValue.reset();
                    }
                    if (!file(dictionary, std::move(key), std::move(value)))
                        return false;
                }
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return false;
            }
        }
        // Still set only when there was exactly one member; an empty object skips this and gives
        // an empty dictionary.
        if (firstValue) {
            if (firstKey == "$data") {
                auto* text = firstValue->string();
                if (!text)
                    return false;
                auto bytes = base64Decode(*text);
                if (!bytes)
                    return false;
                out = PropertyValue(std::move(*bytes));
                return true;
            }
            if (firstKey == "$date") {
                auto seconds = firstValue->number();
                if (!seconds)
                    return false;
                out = PropertyValue(Date::fromTimeIntervalSinceReferenceDate(*seconds));
                return true;
            }
            // This also covers dates whose seconds are not finite: their inner "$real" object
            // fails here, and the "$date" around it with it.
            if (firstKey == "$real")
                return false; // rare enough to leave to the full reader
            if (!file(dictionary, std::move(firstKey), std::move(*firstValue)))
                return false;
        }
        out = PropertyValue(std::move(dictionary));
        return true;
    }

    // Takes the escape off a key and adds the entry: "$$a" is stored as "$a". False means a "$"
    // key of unknown meaning, a class entry that is no text, or a key already present, and it ends
    // the whole quick read.
    static bool file(PropertyDictionary& dictionary, std::string key, PropertyValue value)
    {
        if (!key.empty() && key[0] == '$') {
            if (key == kArchivedClassKey) {
                if (!value.string())
                    return false;
            } else if (key.size() > 1 && key[1] == '$') {
                key.erase(0, 1);
            } else {
                return false;
            }
        }
        // The writer sorts the keys: each one then goes at the end without a search.
        if (dictionary.empty() || dictionary.rbegin()->first < key) {
            // The new key is known to be the greatest, so the hint is exact and it cannot be a
            // duplicate.
            dictionary.emplace_hint(dictionary.end(), std::move(key), std::move(value));
            return true;
        }
        // Keys out of order are still taken, by an ordinary search. A key already present,
        // compared after its escape was taken off, gives false.
        return dictionary.try_emplace(std::move(key), std::move(value)).second;
    }
};

} // namespace

namespace detail {

// The members can be set in any order: a jsoncpp object keeps its keys sorted, so "$archiver"
// still comes first in the text. The whole dictionary is copied on the way.
std::string encodedKeyedArchiveThroughJSON(const PropertyDictionary& top)
{
    Json::Value root(Json::objectValue);
    root["$archiver"] = kArchiverName;
    root["$version"] = kKeyedArchiveVersion;
    root["$top"] = jsonFromProperty(PropertyValue(top), JSONForm::Tagged);
    return writeJSONText(root, false);
}

// An empty result says only that the quick reader did not take the text, not that the archive is
// corrupt.
std::optional<PropertyDictionary> quickKeyedArchiveTop(std::string_view text)
{
    return QuickArchiveReader(text).read();
}

} // namespace detail

Expected<PropertyDictionary> decodeKeyedArchive(std::string_view text)
{
    // The quick reader gives no reason when it stops, so every failure is judged again by the full
    // reader, whose value or error is the one returned.
    if (auto top = detail::quickKeyedArchiveTop(text))
        return std::move(*top);
    return detail::fullyDecodedKeyedArchive(text);
}

// A wrong version has its own error code, so callers can tell it from damage. It is checked before
// "$top" is converted, so the content of an archive of another version is never interpreted.
Expected<PropertyDictionary> detail::fullyDecodedKeyedArchive(std::string_view text)
{
    auto root = parseJSONText(text, kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt);
    if (!root)
        return root.error();
    const Json::Value& r = *root;
    // Three members in all, together with the tests for each name, leave no room for others.
    // Looking up a missing name in a const jsoncpp value gives null and inserts nothing, so an
    // absent member simply fails its type test.
    if (!r.isObject() || r.size() != 3 || !r["$archiver"].isString() || r["$archiver"].asString() != kArchiverName)
        return corrupt("not a keyed archive");
    const auto& version = r["$version"];
    // A whole number beyond the signed range cannot be read as one: no version either.
    if (!version.isIntegral() || !version.isInt64() || version.type() == Json::booleanValue)
        return corrupt("no version");
    // jsoncpp counts a whole real as integral, so a version spelt like 2.0 is compared by value
    // here, although the quick reader gives up on it.
    if (version.asLargestInt() != kKeyedArchiveVersion)
        return Error(kKeyedArchiveErrorDomain, kKeyedArchiveErrorVersion, { { "version", static_cast<std::int64_t>(version.asLargestInt()) } });
    if (!r["$top"].isObject())
        return corrupt("top is not a dictionary");
    auto top = propertyFromJSON(r["$top"], JSONForm::Tagged, kKeyedArchiveErrorDomain, kKeyedArchiveErrorCorrupt);
    if (!top)
        return top.error();
    // A JSON object can still read as something else, such as a lone "$data" member giving bytes,
    // so the converted value is tested as well.
    if (!top->dictionary())
        return corrupt("top is not a dictionary");
    return std::move(*top->dictionary());
}

// The text is complete in memory before the file call is made.
Expected<void> writeKeyedArchive(const PropertyDictionary& top, const std::filesystem::path& path)
{
    return writeFileAtomically(path, encodeKeyedArchive(top));
}

Expected<PropertyDictionary> readKeyedArchive(const std::filesystem::path& path)
{
    // A failure to read the file is passed on as it is; an error from decoding knows nothing of
    // the file, so the path is added to it below.
    auto bytes = readFile(path);
    if (!bytes)
        return bytes.error();
    auto decoded = decodeKeyedArchive(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded)
        return decoded.error().withValue(kFilePathErrorKey, path.string());
    return decoded;
}

} // namespace platform::foundation
