/*
 * Checks how the records of the upload and conversion chain are read from the service's JSON and
 * from the storage host's XML. The tests feed literal answers to the static readers without any
 * network, and look both at the values read and at the answers refused. A refusal covers the whole
 * record: a required field that is missing, or a token with a plain http address, yields no record
 * rather than a partly filled one.
 */
#include <app/sync/media_service_records.h>

#include <json/reader.h>

#include <gtest/gtest.h>

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &json, nullptr)) << text;
    return json;
}

// Shared by the tests as a well-formed token, so that a refusal elsewhere comes from the part
// under test.
const char* kToken = R"({"url":"https://media.test/done","method":"POST","header":"Bearer t"})";

// `uploadTo` is pasted before another member and must end with a comma, `extra` comes last and
// must begin with one. Both may be empty and the text stays valid JSON.
std::string initAnswer(const std::string& uploadTo, const std::string& extra = "")
{
    return std::string(R"({"conversion":true,"success":true,"mime":"video/mp4",)") + uploadTo + R"("success_hmac_token":)" + kToken + extra + "}";
}

} // namespace

TEST(MediaUploadInitResult, ReadsTheAnswerAndItsFormParameters)
{
    auto made = QVMediaUploadInitResult::modelFromJSONDictionary(
        parse(initAnswer(R"("upload_to":"https://bucket.test/",)", R"(,"params":"key=a%20b&policy=x&loose")")));
    ASSERT_TRUE(made) << made.error().description();
    EXPECT_TRUE(made->needsConversion());
    EXPECT_EQ(made->uploadURL()->absoluteString(), "https://bucket.test/");
    EXPECT_EQ(made->uploadCompleteToken()->header(), "Bearer t");
    // Names and values are percent-decoded, so "a%20b" becomes "a b"; "loose" has no equals sign
    // and is dropped.
    EXPECT_EQ(made->parameters(), (std::map<std::string, std::string> { { "key", "a b" }, { "policy", "x" } }));
}

TEST(MediaUploadInitResult, RefusesAnAnswerWithoutItsURLOrTokenOrOverPlainHTTP)
{
    struct Case {
        const char* name;
        std::string json;
    };
    // Each case has a single defect and is otherwise acceptable, so a refusal can be traced to it.
    const Case cases[] = {
        { "no upload_to", initAnswer("") },
        { "no token", R"({"conversion":false,"success":true,"upload_to":"https://bucket.test/"})" },
        { "plain http upload", initAnswer(R"("upload_to":"http://bucket.test/",)") },
        { "plain http token", R"({"conversion":false,"success":true,"upload_to":"https://bucket.test/","success_hmac_token":{"url":"http://media.test/done","method":"POST","header":"Bearer t"}})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QVMediaUploadInitResult::modelFromJSONDictionary(parse(c.json)));
    }
}

TEST(S3UploadResult, ReadsThePostResponseFieldsOnly)
{
    auto made = QVS3UploadResult::resultWithXMLString(
        "<PostResponse><Location>https://bucket.test/a%20b.mp4</Location><Bucket>media</Bucket><Key>k/1</Key><ETag>\"e1\"</ETag>"
        "<Key>k/2</Key><Empty/></PostResponse>");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->url()->absoluteString(), "https://bucket.test/a%20b.mp4");
    EXPECT_EQ(made->bucket(), "media");
    EXPECT_EQ(made->key(), "k/2") << "a later element replaces an earlier one";
    EXPECT_EQ(made->entityTag(), "\"e1\"");
    // The last text breaks off inside an element: fields met before the XML error are not handed
    // out. The error document is well formed but has another root.
    for (auto text : { "", "<Error><Code>AccessDenied</Code></Error>", "not xml at all", "<PostResponse><Key>" })
        EXPECT_FALSE(QVS3UploadResult::resultWithXMLString(text)) << text;
}

TEST(MediaConversionJobResult, ReadsTheDurationFromADecimalText)
{
    struct Case {
        const char* duration;
        std::optional<double> read;
    };
    // Zero is accepted in the spellings "0" and "0.000" but not as "0.0", which is refused like
    // "abc". A refused duration costs the whole record, not just this field.
    for (auto c : { Case { "12.5", 12.5 }, Case { "0.000", 0.0 }, Case { "0", 0.0 }, Case { "abc", std::nullopt }, Case { "0.0", std::nullopt } }) {
        SCOPED_TRACE(c.duration);
        auto json = parse(std::string(R"({"uri":"https://cdn.test/c.mp4","size":10,"md5sum":"ab","duration":")") + c.duration + "\"}");
        auto made = QVMediaConversionJobResult::modelFromJSONDictionary(json);
        ASSERT_EQ(made.hasValue(), c.read.has_value());
        if (made) {
            EXPECT_EQ(made->duration(), c.read);
        }
    }
    auto made = QVMediaConversionJobResult::modelFromJSONDictionary(parse(R"({"uri":"u","size":10,"md5sum":"ab","duration":"12.5"})"));
    ASSERT_TRUE(made);
    auto written = made->JSONDictionary();
    ASSERT_TRUE(written);
    // Written with three decimals, the same form as the "0.000" that the cases above read back.
    EXPECT_EQ((*written)["duration"].asString(), "12.500");
    EXPECT_FALSE(written->isMember("page")) << "nothing is written as null";
}

TEST(MediaConversionStatusResult, ReadsANullProgressAsZeroAndTheSlideDeck)
{
    // The slides are empty objects because their number is what counts here; the page addresses
    // are derived from the pdf's address.
    auto made = QVMediaConversionStatusResult::modelFromJSONDictionary(parse(std::string(R"({"success":true,"status":2,"progress":null,"remaining":null,)")
        + R"("format":"media_ppt_2","media_token":)" + kToken
        + R"(,"results":[{"pdf":"https://cdn.test/deck.v2.pdf","slides":[{},{},{}]}]})"));
    ASSERT_TRUE(made) << made.error().description();
    EXPECT_EQ(made->percentComplete(), 0);
    EXPECT_EQ(made->pendingCount(), 0);
    EXPECT_EQ(made->status(), 2u);
    auto ppt = made->pptResult();
    ASSERT_TRUE(ppt);
    EXPECT_EQ(ppt->slideCount(), 3);
    auto urls = ppt->swfSlideURLs();
    ASSERT_TRUE(urls);
    ASSERT_EQ(urls->size(), 3u);
    // Pages count from 1, so index 2 is page 3. Just the last ".pdf" is turned into "_pdf": the
    // dot in "deck.v2" stays.
    EXPECT_EQ(urls->at(2).absoluteString(), "https://cdn.test/deck.v2_pdf_page_3.swf");

    // With another format the answer is still a valid record, also without a finish token; it
    // merely has no slide deck.
    auto other = QVMediaConversionStatusResult::modelFromJSONDictionary(parse(R"({"success":true,"status":5,"format":"media_video","results":[]})"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->pptResult());
    EXPECT_FALSE(QVMediaConversionStatusResult::modelFromJSONDictionary(
        parse(R"({"success":true,"status":5,"format":"f","media_token":{"url":"http://x.test/","method":"POST","header":"h"}})")))
        << "a finish token over plain http";
}

// A missing conversion token is a normal answer and means there is nothing to convert. A token
// that is present but not https refuses the whole answer instead of being treated as missing.
TEST(MediaUploadCompleteResult, ConvertsOnlyWithAnHTTPSConversionToken)
{
    std::string base = R"({"mime":"video/mp4","media_id":9,"success":true,"media_url":"https://cdn.test/m.mp4")";
    auto plain = QVMediaUploadCompleteResult::modelFromJSONDictionary(parse(base + "}"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->conversionStartToken());
    auto converted = QVMediaUploadCompleteResult::modelFromJSONDictionary(parse(base + R"(,"conversion_token":)" + kToken + "}"));
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->conversionStartToken());
    EXPECT_FALSE(QVMediaUploadCompleteResult::modelFromJSONDictionary(
        parse(base + R"(,"conversion_token":{"url":"http://x.test/","method":"POST","header":"h"}})")));
}

TEST(MediaConversionFinishResult, ReadsEveryConvertedFile)
{
    auto made = QVMediaConversionFinishResult::modelFromJSONDictionary(parse(
        R"({"success":true,"results":[{"mime":"video/mp4","media_id":1,"media_url":"https://cdn.test/1.mp4"},{"mime":"image/jpeg","media_id":2,"media_url":"https://cdn.test/2.jpg"}]})"));
    ASSERT_TRUE(made) << made.error().description();
    ASSERT_EQ(made->mediaDescriptors().size(), 2u);
    EXPECT_EQ(made->mediaDescriptors()[1].mediaID(), 2);
    // One incomplete entry, here without its id and address, refuses the list as a whole.
    EXPECT_FALSE(QVMediaConversionFinishResult::modelFromJSONDictionary(parse(R"({"success":true,"results":[{"mime":"x"}]})")));
    auto start = QVMediaConversionStartResult::modelFromJSONDictionary(parse(std::string(R"({"success":true,"job_uuid":"j-1","conversion_status_token":)") + kToken + "}"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->jobID(), "j-1");
}
