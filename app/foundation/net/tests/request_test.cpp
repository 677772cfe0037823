/*
 * Checks how requests are put together, without sending any. A request resolves its base URL,
 * endpoint and scheme policy into one complete URL; its input supplies the body and content type
 * when attached to an outgoing URLRequest, and its output names the destination and format. The
 * factories preset method, headers, token flag and tag, and return nothing if the body cannot be
 * written. The last tests cover escaping an ID into an endpoint and rewinding a multipart body so
 * that it can be sent twice.
 */
#include <app/foundation/net/multipart_form_body.h>
#include <app/foundation/net/path_segment.h>
#include <app/foundation/net/request.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

namespace {

// A null endpoint leaves the request's endpoint unset, which is not the same as setting an empty
// one.
struct URLCase {
    const char* name;
    const char* base;
    const char* endpoint; // null: none
    unsigned policy;
    const char* expected;
};

class CompleteURLTest : public ::testing::TestWithParam<URLCase> {};

TEST_P(CompleteURLTest, ResolvesTheEndpointAndAppliesTheSchemePolicy)
{
    auto& c = GetParam();
    QVRequest request;
    // The parse result is dereferenced at once, so each row needs a base that parses.
    request.baseURL = *URL::parse(c.base);
    if (c.endpoint)
        request.endpoint = c.endpoint;
    request.sslPolicy = c.policy;
    auto url = request.completeURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), c.expected);
}

// Policy 1 turns any scheme into https, even ftp; 2 forces http; 0 and unknown values such as 7
// change nothing. A leading slash decides how an endpoint joins: with base /api/, "/v1/x" gives
// /v1/x but "v1/x" gives /api/v1/x. The absolute endpoint runs under policy 0, so its own scheme
// stays visible.
INSTANTIATE_TEST_SUITE_P(Request, CompleteURLTest, ::testing::Values(
    URLCase { "http_base_forced_to_https", "http://kevra.com/a", nullptr, 1, "https://kevra.com/a" },
    URLCase { "policy_0_keeps_http", "http://kevra.com/a", nullptr, 0, "http://kevra.com/a" },
    URLCase { "policy_2_forces_http", "https://kevra.com/a", nullptr, 2, "http://kevra.com/a" },
    URLCase { "every_scheme_becomes_https", "ftp://kevra.com/a", nullptr, 1, "https://kevra.com/a" },
    URLCase { "rooted_endpoint_replaces_path", "https://kevra.com/api/", "/v1/x", 1, "https://kevra.com/v1/x" },
    URLCase { "relative_endpoint_joins_path", "https://kevra.com/api/", "v1/x", 1, "https://kevra.com/api/v1/x" },
    URLCase { "absolute_endpoint_replaces_base", "https://kevra.com/api/", "http://other.org/y", 0, "http://other.org/y" },
    URLCase { "unknown_policy_keeps_url", "http://kevra.com", "/z", 7, "http://kevra.com/z" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Request, MissingBaseURLHasNoCompleteURL)
{
    QVRequest request;
    request.endpoint = "/x";
    EXPECT_FALSE(request.completeURL());
}

TEST(Request, MethodMapNamesTheSixVerbsAndNothingElse)
{
    auto& map = QVRequest::methodMap();
    EXPECT_EQ(map.size(), 6u);
    EXPECT_EQ(map.at(QVRequestMethodPOST), "POST");
    EXPECT_EQ(map.at(QVRequestMethodOPTIONS), "OPTIONS");
    // Uses count because at would throw for a method that is not in the map.
    EXPECT_EQ(map.count(6), 0u);
}

TEST(RequestInput, StringDescriptionShowsAtMost256Characters)
{
    // Exactly at the limit, nothing is cut and no dots are added; 300 characters become the first
    // 256 and "...".
    std::string exact(256, 'x');
    std::string longer(300, 'y');
    EXPECT_EQ(QVRequestInput::inputWithString(exact)->sourceDescription(), "string: " + exact);
    EXPECT_EQ(QVRequestInput::inputWithString(longer)->sourceDescription(), "string: " + std::string(256, 'y') + "...");
    // Counted in characters: a multi-byte character is never cut.
    std::string accented;
    for (int i = 0; i < 257; ++i)
        accented += "\xc3\xa9";
    // Each character here takes two bytes, so the first 256 of the 257 are 512 bytes. A limit
    // counted in bytes would stop after 128 characters.
    EXPECT_EQ(QVRequestInput::inputWithString(accented)->sourceDescription(), "string: " + accented.substr(0, 512) + "...");
}

TEST(RequestInput, DescriptionNamesClassIdentityAndSource)
{
    auto input = QVRequestInput::inputWithFileAtPath("/tmp/a.bin");
    // The eight hex digits differ between objects, so the text is matched by pattern; regex_match
    // must cover the whole description.
    EXPECT_TRUE(std::regex_match(input->description(), std::regex("<QVRequestInput: [0-9a-f]{8}> file: /tmp/a.bin")))
        << input->description();
    auto output = QVResponseOutput::outputToMemoryWithFormat(QVResponseOutput::JSON);
    EXPECT_TRUE(std::regex_match(output->description(), std::regex("<QVResponseOutput: [0-9a-f]{8}> to: memory, format: json")))
        << output->description();
    // Only the ending is checked, and it shows that a temporary file takes data as its format
    // without being told.
    EXPECT_NE(QVResponseOutput::outputToTemporaryFile()->description().find("to: file, format: data"), std::string::npos);
}

TEST(RequestInput, JSONBodyIsCompactAndTyped)
{
    Json::Value object(Json::objectValue);
    object["a"] = 1;
    object["b"] = "two";
    Error error;
    auto input = QVRequestInput::inputWithJSON(object, &error);
    ASSERT_TRUE(input);
    platform::net::URLRequest outgoing;
    // Attaching writes the body into the outgoing request, while the content type stays with the
    // input for the caller to apply.
    ASSERT_TRUE(input->attachToURLRequest(outgoing, &error));
    EXPECT_EQ(outgoing.body.data, R"({"a":1,"b":"two"})");
    EXPECT_EQ(input->contentType(), "application/json");
}

TEST(RequestInput, UnwritableJSONGivesNoInputAndAnError)
{
    Json::Value nan(Json::arrayValue);
    nan.append(std::nan(""));
    // Two kinds of failure: a bare string or number is refused because the top level must be an
    // object or array, and the array is refused because JSON has no way to write NaN.
    for (const Json::Value& bad : { Json::Value("just text"), Json::Value(3), nan }) {
        Error error;
        EXPECT_FALSE(QVRequestInput::inputWithJSON(bad, &error));
        EXPECT_TRUE(error.matches(kQVServiceErrorDomain, -4)) << error.description();
    }
}

TEST(Request, PostWithUnwritableJSONIsNoRequestInsteadOfOneWithoutBody)
{
    Error error;
    // The factory passes the input's failure on and returns null, so a caller has to check the
    // result before using it.
    EXPECT_FALSE(QVRequest::requestPostToKevraEndpointWithJSON("/x", Json::Value("text"), &error));
    EXPECT_TRUE(error.matches(kQVServiceErrorDomain, -4));

    Json::Value object(Json::objectValue);
    object["k"] = true;
    auto request = QVRequest::requestPostToKevraEndpointWithJSON("/x", object, &error);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QVRequestMethodPOST);
    EXPECT_TRUE(request->sendsCSRFToken);
    EXPECT_EQ(request->output->format(), QVResponseOutput::JSON);
    ASSERT_TRUE(request->input);
    // The checks above cover what the factory presets; the Referer it adds ends in a slash.
    EXPECT_EQ(request->headers.at("Referer").back(), '/');
}

TEST(Request, ServiceFactories)
{
    auto put = QVRequest::requestPUTToKevraEndpoint("/p");
    EXPECT_EQ(put->method, QVRequestMethodPUT);
    // PUT names its content type up front, although no body has been given yet.
    EXPECT_EQ(put->headers.at("Content-Type"), "application/json");
    EXPECT_TRUE(put->sendsCSRFToken);
    auto get = QVRequest::requestGETToKevraEndpoint("/g");
    EXPECT_TRUE(get->headers.empty());
    EXPECT_FALSE(get->sendsCSRFToken);
    ASSERT_TRUE(get->tag);
    // Two requests for the same endpoint get different tags, so cancelling by the tag of one
    // leaves the other running.
    EXPECT_NE(*get->tag, *QVRequest::requestGETToKevraEndpoint("/g")->tag);
}

// A fixed token with an http address, so that a forced change to https would show in the test
// below.
struct Token final : QVServiceTokenProtocol {
    std::optional<URL> url() const override { return *URL::parse("http://storage.kevra.com/up"); }
    unsigned method() const override { return QVRequestMethodPUT; }
    std::string header() const override { return "Bearer abc"; }
};

TEST(Request, TokenRequestKeepsTheTokensSchemeAndCarriesOnlyItsAuthorization)
{
    auto request = QVRequest::requestWithToken(Token());
    EXPECT_EQ(request->completeURL()->absoluteString(), "http://storage.kevra.com/up");
    EXPECT_EQ(request->method, QVRequestMethodPUT);
    // Compares the whole map, so any extra header on a token request fails here.
    EXPECT_EQ(request->headers, (std::map<std::string, std::string> { { "Authorization", "Bearer abc" } }));
    // These flags only ask for the token and cookies. The session still withholds both from hosts
    // outside its list, as its own tests show.
    EXPECT_TRUE(request->sendsCSRFToken);
    EXPECT_TRUE(request->attachCookies);
}

} // namespace

TEST(PathSegment, AnIDFromOutsideStaysOneSegment)
{
    struct Case {
        const char* id;
        // No value means the ID is refused: "." and ".." would be read as path steps, and an empty
        // ID would leave no segment at all. The others are escaped byte by byte outside letters,
        // digits and -._~. The percent sign is escaped too, so "..%2F" becomes "..%252F" and
        // decodes back to the same text, not to a slash.
        std::optional<std::string> endpoint;
    } cases[] = {
        { "abc123", "/api/v4/presentation/abc123/" },
        { "a/b", "/api/v4/presentation/a%2Fb/" },
        { "x?y#z", "/api/v4/presentation/x%3Fy%23z/" },
        { "..%2F", "/api/v4/presentation/..%252F/" },
        { "caf\xC3\xA9 1", "/api/v4/presentation/caf%C3%A9%201/" },
        { "-._~", "/api/v4/presentation/-._~/" },
        { "..", std::nullopt },
        { ".", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv_endpointWithPathSegment("/api/v4/presentation/%@/", c.id), c.endpoint) << c.id;
}

// A multipart upload that a closed connection lost is sent again from its start: its stream,
// stopped anywhere, even past its end, puts itself back and reads whole again.
TEST(MultipartFormBody, ItsStreamStartsAgainWhereverItStopped)
{
    testing::support::TempDir folder;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // body is built from it. Its size takes many reads of the 4096-byte buffer below, and the
    // different ending would expose a lost tail.
    std::ofstream(folder / "kevra.xml") << std::string(70000, 'x') << "end";
    auto body = QVMultipartFormBody::create({ { "version", "2" } }, "file", folder / "kevra.xml", "kevra.xml");
    ASSERT_TRUE(body);
    // The body assembled in one piece is the reference for every streamed read below.
    auto whole = (*body)->assembled();
    ASSERT_TRUE(whole);
    platform::net::URLRequest request;
    ASSERT_TRUE((*body)->requestInput()->attachToURLRequest(request, nullptr));
    ASSERT_TRUE(request.body.rewindStream);
    // Reads until the stream returns 0, its sign for the end.
    auto readAll = [&] {
        std::string out;
        char buffer[4096];
        for (std::size_t n; (n = request.body.stream(buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
        return out;
    };
    // Stops before the first byte, near the start, far into the body, and one byte past its end,
    // which can only be left through the break.
    for (std::size_t stop : { std::size_t(0), std::size_t(10), std::size_t(50000), whole->size() + 1 }) {
        SCOPED_TRACE(stop);
        std::string taken(stop, '\0');
        std::size_t got = 0;
        while (got < stop) {
            // A read may return less than was asked for, so the loop adds up what it got until it
            // reaches the stop.
            auto n = request.body.stream(taken.data() + got, stop - got);
            if (n == 0)
                break;
            got += n;
        }
        ASSERT_TRUE(request.body.rewindStream());
        EXPECT_EQ(readAll(), *whole);
        // readAll leaves the stream at its end; without this rewind the next stop would not be
        // counted from the start.
        ASSERT_TRUE(request.body.rewindStream());
    }
}
