/*
 * Checks the conversion between a revision, a 32-bit number with XML text, and its envelope: four
 * big-endian bytes of number, then the compressed text, or nothing more when the text is empty.
 * Envelopes come from serializedRepresentation or are put together by hand, and revisionWithData
 * reads them back, yielding nothing for input that is too short, does not decompress or is not
 * UTF-8. Writing does not check the text, so malformed UTF-8 can be serialized and is refused only
 * on reading. The last test runs the same conversions as signal steps that carry std::any values.
 */
#include <app/sync/kevra_xml_revision.h>

#include <app/foundation/values/data_encoding.h>

#include <platform/reactive/signal.h>

#include <gtest/gtest.h>

using platform::foundation::Data;

namespace {

Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

// Joins the parts unchecked, so a test can build envelopes the writer would not produce, such as
// one with a gzip stream or with plain text after the number.
Data envelope(std::uint32_t revision, const Data& compressed)
{
    auto out = QVKevraXMLRevision::bigEndianDataFromUInt(revision);
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

} // namespace

TEST(KevraXMLRevision, WritesTheNumberBigEndianThenOneZlibStream)
{
    QVKevraXMLRevision revision("abc", 7);
    auto data = revision.serializedRepresentation();
    // Four number bytes plus eleven of zlib: two of header, five of deflate data for "abc" and
    // four of Adler-32.
    ASSERT_EQ(data.size(), 15u);
    EXPECT_EQ(Data(data.begin(), data.begin() + 6), (Data { 0x00, 0x00, 0x00, 0x07, 0x78, 0x9C }));
    auto back = QVKevraXMLRevision::revisionWithData(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, revision);
}

TEST(KevraXMLRevision, EveryRevisionNumberRoundTripsBitForBit)
{
    // The values sit on both sides of the sign bit: 0x80000000 becomes the lowest int32 and
    // 0xFFFFFFFF becomes -1, and the same four bytes must come out again.
    for (std::uint32_t raw : { 0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu }) {
        SCOPED_TRACE(raw);
        QVKevraXMLRevision revision("<kevra/>", static_cast<std::int32_t>(raw));
        auto data = revision.serializedRepresentation();
        EXPECT_EQ(QVKevraXMLRevision::bigEndianUIntFromData(data), raw);
        auto back = QVKevraXMLRevision::revisionWithData(data);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->revisionNumber(), static_cast<std::int32_t>(raw));
        EXPECT_EQ(back->serializedRepresentation(), data);
    }
    EXPECT_LT(QVKevraXMLRevision::revisionWithData(QVKevraXMLRevision("", static_cast<std::int32_t>(0x80000000u)).serializedRepresentation())
                  ->revisionNumber(),
        0);
}

TEST(KevraXMLRevision, ReadsWhatAnEnvelopeCanHold)
{
    auto zlib = *qv_zlibDeflate(bytes("<kevra>ü</kevra>"));
    auto gzip = *qv_gzipDeflate(bytes("<kevra>ü</kevra>"));
    // Takes three of the four Adler-32 bytes off the end. The deflate data is still whole, so the
    // case fails only if the reader insists on a finished stream.
    auto cut = Data(zlib.begin(), zlib.end() - 3);
    // The bytes 0xFF and 0xFE occur nowhere in UTF-8, so this stream decompresses well and must be
    // refused by the text check.
    auto notUTF8 = *qv_zlibDeflate(Data { 0x3C, 0xFF, 0xFE, 0x3E });
    struct Case {
        const char* name;
        Data data;
        std::optional<std::string> xml;
    };
    // Exactly four bytes is a valid envelope with empty text, which differs from no revision at
    // all: hence std::string() in the first row and nullopt for three bytes.
    const Case cases[] = {
        { "four bytes", Data { 0, 0, 0, 9 }, std::string() },
        { "three bytes", Data { 0, 0, 9 }, std::nullopt },
        { "empty", Data {}, std::nullopt },
        { "zlib", envelope(3, zlib), std::string("<kevra>ü</kevra>") },
        { "gzip", envelope(3, gzip), std::string("<kevra>ü</kevra>") },
        { "cut short", envelope(3, cut), std::nullopt },
        { "not UTF-8", envelope(3, notUTF8), std::nullopt },
        { "not compressed", envelope(3, bytes("<kevra/>")), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto revision = QVKevraXMLRevision::revisionWithData(c.data);
        ASSERT_EQ(revision.has_value(), c.xml.has_value());
        if (revision) {
            EXPECT_EQ(revision->xml(), *c.xml);
        }
    }
}

TEST(KevraXMLRevision, TellsUTF8FromOtherBytesAnywhereInTheText)
{
    // Forty ASCII bytes keep the odd sequence away from the start or the end, so a check that
    // skips over ASCII in blocks still has to find it.
    std::string ascii(40, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // Worked out, C0 AF is 0x2F spread over two bytes, ED A0 80 is U+D800, and F4 90 80 80 is
    // U+110000, one past the last code point. E2 82 lacks the third byte of its sequence.
    const Case cases[] = {
        { "two, three and four bytes", ascii + "é€😀" + ascii + "x", true },
        { "overlong slash", ascii + "\xC0\xAF" + ascii, false },
        { "surrogate", ascii + "\xED\xA0\x80", false },
        { "above the range", "\xF4\x90\x80\x80" + ascii, false },
        { "cut at the end", ascii + "\xE2\x82", false },
        { "lone continuation", ascii + "\x80" + ascii, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = QVKevraXMLRevision::revisionWithData(envelope(1, *qv_zlibDeflate(bytes(c.text))));
        EXPECT_EQ(read.has_value(), c.readable);
    }
}

TEST(KevraXMLRevision, ReadsADocumentManyTimesLargerThanItsStream)
{
    std::string big(3 * 1024 * 1024, 'k');
    big += "ü";
    auto back = QVKevraXMLRevision::revisionWithData(QVKevraXMLRevision(big, 4).serializedRepresentation());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->xml(), big);
    // A gzip stream may consist of several members, whose texts are joined. A reader that stopped
    // at the end of the first would return only "<a>".
    auto twoMembers = *qv_gzipDeflate(bytes("<a>"));
    auto second = *qv_gzipDeflate(bytes("</a>"));
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    EXPECT_EQ(QVKevraXMLRevision::revisionWithData(envelope(1, twoMembers))->xml(), "<a></a>");
}

namespace {

// Megabytes of ASCII runs of every length and characters of two, three and four bytes, with a
// four-byte character across every multiple of 64 KiB, where a reader that takes the stream
// apart in windows of a power of two cuts it.
std::string mixedWidthText(std::size_t size)
{
    static const char* const wide[] = { "é", "€", "😀", "ж", "中" };
    std::string text;
    // A fixed seed and wrapping unsigned arithmetic give the same text on each run.
    unsigned seed = 11;
    while (text.size() < size) {
        const std::size_t boundary = (text.size() / 65536 + 1) * 65536;
        // One round adds at most 22 letters and a character of 4 bytes, 26 in all. Starting at
        // least 33 bytes short of the boundary, it ends at least 7 short, so the subtraction in
        // the padding below cannot wrap.
        while (text.size() + 32 < boundary) {
            seed = seed * 1103515245u + 12345u;
            text.append((seed >> 16) % 23, static_cast<char>('a' + seed % 26));
            text += wide[(seed >> 8) % 5];
        }
        text.append(boundary - 2 - text.size(), 'x');
        // Starts two bytes before the boundary and ends two after it: the first one fills offsets
        // 65534 to 65537, leaving the text 65538 bytes long.
        text += "😀";
    }
    return text;
}

} // namespace

TEST(KevraXMLRevision, LongTextsRoundTripAndAreCheckedWhereverTheirSequencesFall)
{
    const std::string text = mixedWidthText(3 * 1024 * 1024);
    std::string cutInside = text;
    auto euro = cutInside.find("\xE2\x82\xAC", cutInside.size() / 2);
    ASSERT_NE(euro, std::string::npos);
    // Turns E2 82 AC into E2 82 61, a sequence without its last byte, past the middle of the text.
    cutInside[euro + 2] = 'a';
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // The prefix of 65538 bytes in the last row ends right after the first boundary character.
    // Another length could split a character and make the row unreadable.
    const Case cases[] = {
        { "mixed widths", text, true },
        { "a sequence cut deep inside", cutInside, false },
        { "a sequence cut at the very end", text + "\xF0\x9F\x98", false },
        { "shrinks a hundredfold", std::string(2 * 1024 * 1024, 'k') + text.substr(0, 65538), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVKevraXMLRevision revision(c.text, 9);
        auto data = revision.serializedRepresentation();
        // The envelope's stream is the one the general deflate makes of the same text.
        EXPECT_EQ(data, envelope(9, *qv_zlibDeflate(bytes(c.text))));
        auto back = QVKevraXMLRevision::revisionWithData(data);
        ASSERT_EQ(back.has_value(), c.readable);
        if (back) {
            EXPECT_TRUE(*back == revision);
        }
    }
}

TEST(KevraXMLRevision, AnEmptyDocumentIsTheFourRevisionBytesAlone)
{
    // 258 is 0x0102, hence the final bytes 1 and 2. No stream follows, not even the compressed
    // form of an empty text.
    EXPECT_EQ(QVKevraXMLRevision("", 258).serializedRepresentation(), (Data { 0, 0, 1, 2 }));
}

TEST(KevraXMLRevision, PipelineStepsConvertOrFailWithTheContinuationError)
{
    auto data = QVKevraXMLRevision("<a/>", 5).serializedRepresentation();
    auto revision = QVKevraXMLRevision::revisionFromData()(std::any(data)).first();
    ASSERT_TRUE(revision);
    EXPECT_EQ(std::any_cast<QVKevraXMLRevision>(*revision), QVKevraXMLRevision("<a/>", 5));
    auto back = QVKevraXMLRevision::serializedRepresentationFromRevision()(*revision).first();
    ASSERT_TRUE(back);
    EXPECT_EQ(std::any_cast<Data>(*back), data);

    // Two bytes cannot hold the number, so the step ends in an error where revisionWithData would
    // return an empty optional.
    auto refused = QVKevraXMLRevision::revisionFromData()(std::any(Data { 1, 2 })).first();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain(), QVContinuationErrorDomain);
    EXPECT_EQ(refused.error().code(), -1);
}
