/*
 * Checks what an HTTP request holds after construction, how it builds a multipart body, how it
 * survives a trip through a stream, and how a JSON request turns a response into a call of its own
 * callback. Nothing is sent: the tests read the public fields after a setter ran, or invoke the
 * stored callback with a response made by hand. The JSON cases run under a LogCapture, so the
 * warning that goes with a failure can be compared as well.
 */
#include "log_capture.h"

#include <kevra/foundation/json_request.h>
#include <kevra/foundation/memory_stream.h>

#include <gtest/gtest.h>

using namespace kevra;

namespace {
// Leaves the headers empty, so a Content-Type found later was put there by SetPostData or by the
// test itself.
HTTPRequest PostRequest(HTTPParameters parameters = {})
{
    return HTTPRequest("https://example.invalid/upload", HTTPRequest::POST, {}, std::move(parameters), [](const HTTPResponse&) {});
}

// The boundary here has to equal HTTPRequest::BOUNDARY; in the body each delimiter carries two
// more dashes in front.
const std::string CONTENT_TYPE = "multipart/form-data; boundary=0xGvHuHoPsPjDpR";
} // namespace

TEST(HTTPRequest, MultipartBodyHoldsTheParametersAndTheFile)
{
    HTTPRequest request = PostRequest({ { "id", "7" } });
    request.SetPostData({ 'x', 'y' }, "a.bin");
    // Parameters come before the file part, a blank line parts a part's headers from its content,
    // and the last delimiter alone ends in two dashes.
    EXPECT_EQ(request.postBody,
        "--0xGvHuHoPsPjDpR\r\n"
        "Content-Disposition: form-data; name=\"id\"\r\n"
        "\r\n"
        "7\r\n"
        "--0xGvHuHoPsPjDpR\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n"
        "xy\r\n"
        "--0xGvHuHoPsPjDpR--\r\n");
    EXPECT_EQ(request.headers.at("Content-Type"), CONTENT_TYPE);
}

TEST(HTTPRequest, MultipartBodyWithoutParametersOrDataStillHasTheFilePart)
{
    HTTPRequest request = PostRequest();
    request.SetPostData({}, "empty.bin");
    // With no data, the blank line that ends the headers is followed directly by the line break
    // that ends the content, hence two bare breaks in a row.
    EXPECT_EQ(request.postBody,
        "--0xGvHuHoPsPjDpR\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"empty.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n"
        "\r\n"
        "--0xGvHuHoPsPjDpR--\r\n");
}

TEST(HTTPRequest, MultipartKeepsBinaryDataAndAnExistingContentType)
{
    HTTPRequest request = PostRequest();
    request.headers["Content-Type"] = "application/x-custom";
    // A zero byte, a line break and 0xFF are the values that text handling would cut short or
    // alter.
    std::vector<char> data { '\0', '\r', '\n', '\xFF' };
    request.SetPostData(data, "b.bin");
    // The length is given because the literal has a zero byte at index 4, where construction from
    // a plain pointer would stop. The 19 bytes are the blank line (4), the data (4), the closing
    // line break (2) and the first 9 characters of the delimiter.
    EXPECT_NE(request.postBody.find(std::string("\r\n\r\n\0\r\n\xFF\r\n--0xGvHuHoPsPjDpR--\r\n", 19)), std::string::npos);
    EXPECT_EQ(request.headers.at("Content-Type"), "application/x-custom");
}

TEST(HTTPRequest, NamesCannotBreakOutOfTheirQuotes)
{
    HTTPRequest request = PostRequest({ { "a\"b\r\nX-Injected: 1", "v" } });
    request.SetPostData({ 'z' }, "evil\".bin\r\n\r\nforged");
    // The quote becomes %22, CR becomes %0D and LF becomes %0A, which keeps the name within its
    // quotes and on one header line.
    EXPECT_NE(request.postBody.find("name=\"a%22b%0D%0AX-Injected: 1\"\r\n"), std::string::npos);
    EXPECT_NE(request.postBody.find("filename=\"evil%22.bin%0D%0A%0D%0Aforged\"\r\n"), std::string::npos);
    // The text itself is still in the body; what must be absent is a line break right before it,
    // which would make it a header.
    EXPECT_EQ(request.postBody.find("\r\nX-Injected"), std::string::npos);
}

TEST(HTTPRequest, ConstructorsFillTheDefaults)
{
    HTTPRequest request("u", HTTPRequest::GET, nullptr);
    // Path equality covers the root too, so this tells an empty DEFAULT path from an empty NONE
    // path.
    EXPECT_EQ(request.filePath, Path(DEFAULT));
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.postBody.empty());
    EXPECT_FALSE(request.withCredentials);
    EXPECT_FALSE(request.uintCallback);
    EXPECT_EQ(HTTPRequest::BOUNDARY, "0xGvHuHoPsPjDpR");
    EXPECT_EQ(to_string(HTTPRequest::GET), "GET");
    EXPECT_EQ(to_string(HTTPRequest::POST), "POST");
    // A value without a name yields empty text instead of an error.
    EXPECT_EQ(to_string(static_cast<HTTPRequest::Method>(2)), "");
}

TEST(HTTPRequest, StreamsAndReadsBackEverythingButTheCallbacks)
{
    HTTPRequest original("https://example.invalid/a?b", HTTPRequest::POST, { { "Accept", "*/*" }, { "X-A", "1" } }, { { "k", "v" } },
        Path(CACHE, "dl/file.bin"), [](const HTTPResponse&) {});
    // The explicit length of 10 carries the zero byte at index 4 and the five bytes behind it into
    // the body.
    original.SetPostBody(std::string("body\0bytes", 10));
    MemoryStream stream(0, 256);
    EXPECT_TRUE(WriteHTTPRequest(original, stream));
    // Writing leaves the position at the end, so the read would find nothing without this.
    stream.Rewind();

    int called = 0;
    // The target starts with other values, so a field the reader skipped would show. The stale
    // entries also prove that headers and parameters are replaced, not merged.
    HTTPRequest copy("old", HTTPRequest::GET, { { "Stale", "x" } }, { { "stale", "y" } }, [&](const HTTPResponse&) { ++called; });
    // Set on the copy alone and expected to be still set afterwards, so the read must not reset
    // it.
    copy.SetWithCredentials(true);
    EXPECT_TRUE(ReadHTTPRequest(copy, stream));
    EXPECT_EQ(copy.url, original.url);
    EXPECT_EQ(copy.filePath, original.filePath);
    EXPECT_EQ(copy.method, HTTPRequest::POST);
    EXPECT_EQ(copy.headers, original.headers);
    EXPECT_EQ(copy.parameters, original.parameters);
    EXPECT_EQ(copy.postBody, original.postBody);
    EXPECT_TRUE(copy.withCredentials);
    // A callback cannot be streamed; the copy keeps the one it was constructed with, which the
    // counter confirms.
    copy.callback(HTTPResponse(200, "", 0));
    EXPECT_EQ(called, 1);
}

TEST(HTTPRequest, ReadingRefusesCountsTheStreamCannotHold)
{
    MemoryStream stream(0, 64);
    stream.WriteString(std::string("u"));
    WriteFilePath(stream, Path(DEFAULT));
    stream.WriteInt(0);
    // The largest int32 as a count with no bytes behind it: the reader must refuse it rather than
    // reserve memory or loop by it.
    stream.WriteInt(0x7FFFFFFF);
    stream.Rewind();
    HTTPRequest request("old", HTTPRequest::GET, { { "Stale", "x" } }, {}, nullptr);
    EXPECT_FALSE(ReadHTTPRequest(request, stream));
    // A refused read has already dropped the old headers, so after a false result the request is
    // not in its former state.
    EXPECT_TRUE(request.headers.empty());
}

TEST(HTTPResponse, HoldsBytesOrAFile)
{
    HTTPResponse bytes(200, "abc", 3);
    EXPECT_EQ(bytes.data, (std::vector<unsigned char> { 'a', 'b', 'c' }));
    EXPECT_TRUE(bytes.filePath.empty());
    // The count decides how much is taken, so with 0 the text is ignored.
    EXPECT_TRUE(HTTPResponse(204, "abc", 0).data.empty());
    // The std::string argument selects the constructor that takes a file path, and the data then
    // stays empty.
    HTTPResponse file(200, std::string("/tmp/body"));
    EXPECT_EQ(file.filePath, "/tmp/body");
    EXPECT_TRUE(file.data.empty());
}

TEST(JSONRequest, HandsOverTheParsedAnswerOrAFailure)
{
    struct Case {
        const char* name;
        HTTPResponse response;
        bool ok;
        Json::ValueType type;
        // Empty means that the case must log nothing.
        std::string message;
    };
    // The last case has status 200 but keeps its body in a file. Its data is empty, so it fails
    // just like an empty answer.
    const Case cases[] = {
        { "array", HTTPResponse(200, "[1,2]", 5), true, Json::arrayValue, "" },
        { "with a comment", HTTPResponse(200, "// note\n{\"a\": 1}", 17), true, Json::objectValue, "" },
        { "empty", HTTPResponse(200, "", 0), false, Json::nullValue, "JSONRequest contained no data" },
        { "not JSON", HTTPResponse(200, "{oops", 5), false, Json::nullValue, "JSONRequest parser failed" },
        { "error status", HTTPResponse(404, "[1]", 3), false, Json::nullValue, "JSONRequest failed, HTTP error: 404" },
        { "body in a file", HTTPResponse(200, std::string("/tmp/x.json")), false, Json::nullValue, "JSONRequest contained no data" },
    };
    for (auto& c : cases) {
        // Created anew in each round, because its constructor empties the shared lines and the
        // count below must cover one case.
        LogCapture capture;
        int calls = 0;
        // Starts as the opposite of the expected result, so a callback that never ran cannot pass
        // by chance.
        bool ok = !c.ok;
        Json::Value got;
        JSONRequest request("u", HTTPRequest::GET, [&](Json::Value value, bool success) {
            ++calls;
            got = std::move(value);
            ok = success;
        });
        // This is the response callback that JSONRequest installed itself; it checks and parses
        // the response, then calls the lambda above.
        request.callback(c.response);
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(got.type(), c.type) << c.name;
        if (c.message.empty()) {
            EXPECT_TRUE(capture.Lines().empty()) << c.name;
        } else {
            // Stops the test when the line is missing, since the next two checks index it.
            ASSERT_EQ(capture.Lines().size(), 1u) << c.name;
            EXPECT_EQ(capture.Lines()[0].message, c.message) << c.name;
            EXPECT_EQ(capture.Lines()[0].level, LOG_WARN) << c.name;
        }
    }
}

TEST(JSONRequest, AJsonBodyIsWrittenCompactlyWithALineFeed)
{
    Json::Value body;
    body["name"] = "a b";
    body["list"].append(1);
    body["list"].append(2.5);
    JSONRequest request("u", HTTPRequest::POST, { { "Content-Type", "application/json" } }, body, [](Json::Value, bool) {});
    // Members are written in key order, so "list" comes first although "name" was set first.
    EXPECT_EQ(request.postBody, "{\"list\":[1,2.5],\"name\":\"a b\"}\n");
    EXPECT_TRUE(request.parameters.empty());
    EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
}
