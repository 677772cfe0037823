#pragma once

#include <platform/base/expected.h>
#include <platform/foundation/property_value.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The keyed archive: how the application stores objects. Files in this form exist on
// users' disks, so the format below never changes; a new need gets a new version number
// and the reader keeps reading version 1.
//
// Version 1 is one UTF-8 JSON object:
//   {"$archiver": "KevraKeyedArchive", "$version": 1, "$top": <dictionary>}
// Values inside "$top":
//   null, true/false, integers (no fraction or exponent), reals (always with a fraction
//   or exponent), texts and arrays as JSON;
//   bytes      {"$data": "<Base64, standard alphabet, padded>"}
//   dates      {"$date": <seconds since 2001-01-01T00:00:00Z>}
//   reals JSON cannot write: {"$real": "nan" | "inf" | "-inf"}
//   dates of such seconds:   {"$date": {"$real": "nan" | "inf" | "-inf"}} (no number JSON
//              reads stands for them; earlier writers wrote no text that read back for them)
//   dictionaries as JSON objects; an archived object is a dictionary whose "$class" key
//   holds its class name, next to its properties.
// A dictionary key that begins with "$" (other than "$class") is written with one more
// "$" in front ("$$x" stands for the key "$x"), so no key is ever taken for a tag. Keys
// are written in ascending byte order, without indentation, so one dictionary always
// gives the same bytes. A reader refuses anything else (unknown tags, another archiver
// name, a later version) with a kKeyedArchiveErrorDomain error.
namespace platform::foundation {

inline constexpr const char* kArchivedClassKey = "$class";
inline constexpr int kKeyedArchiveVersion = 1;

// An archived object: its properties and its class tag.
PropertyDictionary makeArchivedObject(std::string_view className, PropertyDictionary properties);
std::optional<std::string> archivedClassName(const PropertyValue& value);
// The properties of an archived object of class `expectedClass`, without the tag;
// kKeyedArchiveErrorWrongClass for another class or a value that is no archived object.
Expected<PropertyDictionary> archivedObjectProperties(const PropertyValue& value, std::string_view expectedClass);

std::string encodeKeyedArchive(const PropertyDictionary& top);
Expected<PropertyDictionary> decodeKeyedArchive(std::string_view text);

// An archive's text written entry by entry, for a top too large to be built whole first: the
// same text encodeKeyedArchive gives for the dictionary of the entries added.
class KeyedArchiveTextWriter final {
public:
    KeyedArchiveTextWriter();
    // False, and nothing written, for a key not after the one before and for a class tag: the
    // caller then encodes the dictionary whole.
    bool add(const std::string& key, const PropertyValue& value);
    std::string finish() &&;

private:
    std::string m_text;
    std::string m_lastKey;
    std::size_t m_count = 0;
};

// Atomic write of an archive file; reading fails with kKeyedArchiveErrorCorrupt on a
// damaged file and with the file error when it cannot be read.
Expected<void> writeKeyedArchive(const PropertyDictionary& top, const std::filesystem::path& path);
Expected<PropertyDictionary> readKeyedArchive(const std::filesystem::path& path);

// A scanner over JSON text for readers that take the common forms straight into their own records
// and leave anything they are unsure of to a full JSON reader.
class JSONTextScanner {
public:
    explicit JSONTextScanner(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\t' || *m_at == '\r'))
            ++m_at;
    }
    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool takeWord(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    // The next character, or "\0" at the end.
    char peek() const { return m_at == m_end ? '\0' : *m_at; }
    bool atEnd() const { return m_at == m_end; }

    // A text with no escapes but the short ones, valid UTF-8.
    bool readString(std::string& out);
    // A text without escapes, valid UTF-8, as it stands in the text: false (nothing taken)
    // for any other.
    bool readPlainString(std::string_view& out);

    // A number's spelling as JSON writes it, taken whole: where it and its digits begin, how many
    // digits come before any fraction, and whether it has a fraction or an exponent. False for
    // any other spelling.
    struct NumberSpelling {
        const char* start = nullptr;
        const char* digits = nullptr;
        std::size_t count = 0;
        bool negative = false;
        bool real = false;
    };
    bool takeNumberSpelling(NumberSpelling& out);

protected:
    const char* m_at;
    const char* m_end;
};

// A reader over an archive's text for a caller that reads its values straight into its own
// records: the header, the texts and numbers as the quick reader below takes them, and nothing it
// is unsure of. A caller that meets anything else gives up and reads the text with
// decodeKeyedArchive, so what it reads never differs from what that gives.
class KeyedArchiveScanner : public JSONTextScanner {
public:
    using JSONTextScanner::JSONTextScanner;

    // Through the header in the writer's order ("$archiver", "$top") to the top dictionary's "{".
    bool openTop();
    // After the top dictionary: "$version" 1 and the end of the text, as the writer ends it.
    bool closeTop();

    // An integer as the writer spells it (up to 18 digits), or a real with a fraction or an
    // exponent within the range of a double.
    bool readNumber(PropertyValue& out);
};

namespace detail {
// The archive's top as read without the JSON tree, for the forms the writer gives; none for any
// other text, which decodeKeyedArchive then reads in full. Where it answers, it answers as that.
std::optional<PropertyDictionary> quickKeyedArchiveTop(std::string_view text);
// The archive written through the JSON tree, whose text the writer gives byte for byte.
std::string encodedKeyedArchiveThroughJSON(const PropertyDictionary& top);
// The archive read through the JSON tree, as decodeKeyedArchive reads what the quick reader leaves.
Expected<PropertyDictionary> fullyDecodedKeyedArchive(std::string_view text);
} // namespace detail

} // namespace platform::foundation
