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
    ASSERT_EQ(data.size(), 15u);
    EXPECT_EQ(Data(data.begin(), data.begin() + 6), (Data { 0x00, 0x00, 0x00, 0x07, 0x78, 0x9C }));
    auto back = QVKevraXMLRevision::revisionWithData(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, revision);
}

TEST(KevraXMLRevision, EveryRevisionNumberRoundTripsBitForBit)
{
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
    auto cut = Data(zlib.begin(), zlib.end() - 3);
    auto notUTF8 = *qv_zlibDeflate(Data { 0x3C, 0xFF, 0xFE, 0x3E });
    struct Case {
        const char* name;
        Data data;
        std::optional<std::string> xml;
    };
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

TEST(KevraXMLRevision, AnEmptyDocumentIsTheFourRevisionBytesAlone)
{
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

    auto refused = QVKevraXMLRevision::revisionFromData()(std::any(Data { 1, 2 })).first();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain(), QVContinuationErrorDomain);
    EXPECT_EQ(refused.error().code(), -1);
}
