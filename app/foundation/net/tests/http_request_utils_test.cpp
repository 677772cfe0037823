/*
 * Tests the HTTP helpers, first as plain functions and then against a local service. Tables of
 * cases cover byte ranges, MIME types by file extension and the parsing of multipart forms, where
 * a body is read completely or refused. The last fixture sends requests through the whole network
 * stack and waits on the main loop for the signal to end. It shows how body parts are joined and
 * which failures turn into an answer.
 */
#include <testing/foundation/http_fixture.h>

#include <app/foundation/net/http_request_utils.h>

#include <platform/foundation/files.h>

using testing::support::runMainUntil;

namespace {

// first and length describe the slice of the full data expected as the body. A null contentRange
// means the header must be absent.
struct RangeCase {
    const char* name;
    const char* header; // null: no Range header
    long status;
    const char* contentRange;
    std::size_t first;
    std::size_t length;
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, AnswersOneRangeOrEverything)
{
    auto& c = GetParam();
    std::string data;
    // The letters repeat every 26 bytes, so a slice that is off by one position differs from the
    // expected one.
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>('a' + i % 26);
    std::map<std::string, std::string> headers;
    if (c.header)
        headers["Range"] = c.header;
    auto [response, body] = QVHTTPRequestUtils::partialResponseForURLHeadersData(*URL::parse("https://x.org/v/Movie.MP4"), headers, data);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, c.status);
    EXPECT_EQ(response->headerFields.value("Accept-Ranges"), "bytes");
    EXPECT_EQ(response->headerFields.value("Content-Type"), "video/mp4");
    // Compared as optionals, so a header present with an empty value does not pass for a missing
    // one.
    EXPECT_EQ(response->headerFields.value("Content-Range"), c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt);
    EXPECT_EQ(response->headerFields.value("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(body, data.substr(c.first, c.length));
}

// Range ends are inclusive: 10-20 is 11 bytes. An end past the data is cut to the last byte, so
// 900-5000 of 1000 gives 900-999. A header that cannot be served as one range is ignored, and the
// full 1000 bytes go out with status 200.
INSTANTIATE_TEST_SUITE_P(HTTPRequestUtils, RangeTest, ::testing::Values(
    RangeCase { "first_hundred", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100 },
    RangeCase { "open_end", "bytes=900-", 206, "bytes 900-999/1000", 900, 100 },
    RangeCase { "end_beyond_size", "bytes=900-5000", 206, "bytes 900-999/1000", 900, 100 },
    RangeCase { "blanks_everywhere", " bytes = 10 - 20 ", 206, "bytes 10-20/1000", 10, 11 },
    RangeCase { "start_at_size", "bytes=1000-", 200, nullptr, 0, 1000 },
    RangeCase { "last_before_first", "bytes=5-4", 200, nullptr, 0, 1000 },
    RangeCase { "suffix_range", "bytes=-100", 200, nullptr, 0, 1000 },
    RangeCase { "range_list", "bytes=0-1,5-6", 200, nullptr, 0, 1000 },
    RangeCase { "overflowing_number", "bytes=99999999999999999999-", 200, nullptr, 0, 1000 },
    RangeCase { "no_header", nullptr, 200, nullptr, 0, 1000 }),
    [](auto& info) { return std::string(info.param.name); });

// The headers are a plain map, so "range" in lower case is not found. The result holds offset and
// length: bytes 2-3 give { 2, 2 }.
TEST(HTTPRequestUtils, RangeHeaderNameIsExact)
{
    EXPECT_FALSE(QVHTTPRequestUtils::partialResponseRangeFromHeadersFullSize({ { "range", "bytes=0-1" } }, 10));
    EXPECT_EQ(QVHTTPRequestUtils::partialResponseRangeFromHeadersFullSize({ { "Range", "bytes=2-3" } }, 10), (QVByteRange { 2, 2 }));
}

TEST(HTTPRequestUtils, MIMETypesByExtension)
{
    // A change to the table's number of entries has to be made here as well.
    EXPECT_EQ(QVHTTPRequestUtils::mimeTypesForExtension().size(), 28u);
    // Extensions match in any case, folders in front of the name do not matter, and an unknown or
    // missing extension gives the general binary type.
    for (auto [name, type] : std::vector<std::pair<const char*, const char*>> { { "Movie.MP4", "video/mp4" }, { "/a/b/deck.pptx",
             "application/vnd.openxmlformats-officedocument.presentationml.presentation" }, { "noextension", "application/octet-stream" },
             { "file.xyz", "application/octet-stream" }, { "photo.JPE", "image/jpeg" } })
        EXPECT_EQ(QVHTTPRequestUtils::mimeTypeForFileName(name), type) << name;
}

// fields is checked only for bodies that parse.
struct MultipartCase {
    const char* name;
    std::string body;
    bool parses;
    std::size_t fields;
};

class MultipartTest : public ::testing::TestWithParam<MultipartCase> {};

TEST_P(MultipartTest, ParsesWholeBodiesOrNothing)
{
    auto& c = GetParam();
    auto fields = QVHTTPRequestUtils::multipartFormDictionaryFromDataUsingBoundary(c.body, "XyZ");
    // ASSERT stops the case here on a mismatch, before the number of fields is looked at.
    ASSERT_EQ(fields.has_value(), c.parses);
    if (fields) {
        EXPECT_EQ(fields->size(), c.fields);
    }
}

// Two text parts and one file. The escape \x89 ends before the P, which is no hex digit, so the
// file's content is four bytes.
const std::string kForm = "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n"
                          "--XyZ\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nimage\r\n"
                          "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n"
                          "--XyZ--\r\n";

// A lone closing line is a valid form with zero fields, unlike a refused body, which gives no
// dictionary. One bad part refuses the whole body; in the last case the line break that must end
// the content is missing before the closing line.
INSTANTIATE_TEST_SUITE_P(HTTPRequestUtils, MultipartTest, ::testing::Values(
    MultipartCase { "two_texts_one_file", kForm, true, 3 },
    MultipartCase { "closing_only", "--XyZ--\r\n", true, 0 },
    MultipartCase { "no_delimiter", "just bytes", false, 0 },
    MultipartCase { "part_without_name", "--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n--XyZ--", false, 0 },
    MultipartCase { "no_header_end", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", false, 0 },
    MultipartCase { "no_closing", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue", false, 0 },
    MultipartCase { "content_too_short", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--XyZ--", false, 0 }),
    [](auto& info) { return std::string(info.param.name); });

// The parts without a Content-Type come back as text, the one that has it as raw bytes. Using
// std::get on the wrong alternative throws and fails the test.
TEST(HTTPRequestUtils, MultipartValuesAreTextOrBytes)
{
    auto fields = QVHTTPRequestUtils::multipartFormDictionaryFromDataUsingBoundary(kForm, "XyZ");
    ASSERT_TRUE(fields);
    EXPECT_EQ(std::get<std::string>(fields->at("title")), "Hello");
    auto& png = std::get<platform::foundation::Data>(fields->at("file"));
    EXPECT_EQ(std::string(png.begin(), png.end()), "\x89PNG");
}

// Where a part ends when its bytes hold text like the boundary: at the next delimiter if any
// follows, else at the first closing line; boundary text followed by anything else is content.
TEST(HTTPRequestUtils, MultipartPartsEndAtTheNextDelimiterElseTheFirstClosingLine)
{
    // The Content-Type is there to get the part back as bytes; a filename is not needed for that.
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\nContent-Type: a/b\r\n\r\n";
    struct Case {
        const char* name;
        std::string rest;
        std::string content;
    };
    // In the second case a real delimiter follows, so "--XyZ--b" stays content; in the third none
    // follows, so the same text ends the part after "a". In the last case the match is the final
    // "--XyZ", and the two bytes before it, here dashes, are dropped as the line break would be.
    for (const auto& c : std::vector<Case> {
             { "boundary_text_inside", "a--XyZb--XyZ\r--XyZ-x\r\n--XyZ--\r\n", "a--XyZb--XyZ\r--XyZ-x" },
             { "closing_before_a_delimiter", "a\r\n--XyZ--b\r\n--XyZ\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n--XyZ--",
                 "a\r\n--XyZ--b" },
             { "two_closing_lines", "a\r\n--XyZ--b\r\n--XyZ--\r\n", "a" },
             { "boundary_at_the_very_end", "ab\r\n--XyZ--\r\n--XyZ", "ab" },
             { "overlapping_dashes", "a\r\n----XyZ\r\n", "a\r\n" } }) {
        auto fields = QVHTTPRequestUtils::multipartFormDictionaryFromDataUsingBoundary(head + c.rest, "XyZ");
        ASSERT_TRUE(fields) << c.name;
        auto& bytes = std::get<platform::foundation::Data>(fields->at("file"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content) << c.name;
    }
}

class PassThroughTest : public HTTPStackTest {
protected:
    // Runs one request to its end and returns the answer, or nothing when the signal fails;
    // failure then receives the error if the caller passed a place for it.
    std::optional<QVHTTPAnswer> pass(const std::shared_ptr<QVHTTPRequestUtils>& utils, unsigned method, const std::string& path,
        std::vector<QVRequestBodyPart> parts, std::optional<Error>* failure = nullptr, std::map<std::string, std::string> headers = {})
    {
        std::optional<QVHTTPAnswer> answer;
        bool ended = false;
        utils->performHTTPRequest(method, *URL::parse(service->baseURL() + path), std::nullopt, [headers] { return headers; },
                 [parts] { return parts; })
            .subscribe([&](const QVHTTPAnswer& a) { answer = a; },
                [&](const Error& e) {
                    if (failure)
                        *failure = e;
                    ended = true;
                },
                [&] { ended = true; });
        // EXPECT rather than ASSERT, because ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(runMainUntil([&] { return ended; }));
        return answer;
    }
};

TEST_F(PassThroughTest, SendsEveryBodyPartAndTheContentOfFileParts)
{
    ASSERT_TRUE(platform::foundation::writeFileAtomically(temp / "part.txt", std::string_view("FROM-FILE")));
    auto utils = QVHTTPRequestUtils::create(session);
    // The parts are joined in the order given, and the file's content stands in the middle where
    // its part is listed. The service echoes the body back inside a JSON object.
    auto answer = pass(utils, QVRequestMethodPOST, "/echo",
        { QVRequestBodyPart(QVRequestBodyPart::Bytes, "head-"), QVRequestBodyPart(QVRequestBodyPart::File, (temp / "part.txt").string()),
            QVRequestBodyPart(QVRequestBodyPart::Bytes, "-tail") },
        nullptr, { { "Content-Type", "text/plain" } });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first->statusCode, 200);
    Json::Value echo;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(answer->second.data(), answer->second.data() + answer->second.size(), &echo, nullptr));
    EXPECT_EQ(echo["body"].asString(), "head-FROM-FILE-tail");
}

TEST_F(PassThroughTest, MissingFilePartFailsInsteadOfSendingItsPath)
{
    auto utils = QVHTTPRequestUtils::create(session);
    std::optional<Error> failure;
    auto answer = pass(utils, QVRequestMethodPOST, "/echo", { QVRequestBodyPart(QVRequestBodyPart::File, (temp / "gone").string()) }, &failure);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(failure);
    // The failure comes before anything is sent: the service has seen no request.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(PassThroughTest, TimeOutBecomesA408AndOtherFailuresFail)
{
    // The session gives up after 0.3, before the slow path answers.
    auto quick = QVNetworkSession::create(makeManager(0.3), jar);
    auto utils = QVHTTPRequestUtils::create(quick);
    auto answer = pass(utils, QVRequestMethodGET, "/slow/1500", {});
    ASSERT_TRUE(answer);
    // The time-out arrives as a value and not as an error, with a 408 response and an empty body,
    // so callers have to look at the status.
    EXPECT_EQ(answer->first->statusCode, 408);
    EXPECT_TRUE(answer->second.empty());

    std::optional<Error> failure;
    EXPECT_FALSE(pass(utils, QVRequestMethodGET, "/status/500", {}, &failure));
    ASSERT_TRUE(failure);
    // A status of 500 ends the signal with an error, which still carries the response for callers
    // that need the status.
    EXPECT_EQ(failure->code(), -1011);
    EXPECT_TRUE(failure->value(kQVRequestErrorResponseKey));
}

} // namespace
