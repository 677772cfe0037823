/*
 * Tests how MipmapServiceProtocol reads search answers and what it sends. Element and Description
 * build answer bodies, and a table of cases feeds them straight into CreateResponse, checking the
 * counts, the success flag, the log and the telemetry event of each. The later tests look at the
 * parsed data, then at a real exchange with the service double, where ProcessCompletedRequests has
 * to be pumped for the answer to arrive. Throughout, a bad element costs only its own image, which
 * is then counted as a miss.
 */
#include "mipmap_test_support.h"

#include <kevra/viewer/common/mipmap_service_protocol.h>

#include <algorithm>
#include <cctype>

using kevra::HTTPResponse;
using kevra::common_viewer::MipmapServiceProtocol;
using kevra::common_viewer::PackagedMipmapCacheResponse;
using kevra::common_viewer::Request;
using mipmaptest::MipmapServiceTest;
using mipmaptest::RecordingHost;

namespace {

// One answer element: its key, and a description of `levels` levels of one package each.
std::string Element(const std::string& url, bool pot, const std::string& version = "1",
    const std::string& description = "", const std::string& mapping = "")
{
    // An empty description or mapping selects the default: two levels, 1000x700 and 500x350, in
    // packages "a" and "b". The version is pasted in as raw JSON, so a caller can pass a quoted
    // "1" to send text where a number belongs.
    std::string desc = description.empty()
        ? R"({"tile_params":{"border":8,"size":512,"mipmap_format":"PNG"},)"
          R"("levels":[{"level":0,"layout":{"width":1000,"height":700}},{"level":1,"layout":{"width":500,"height":350}}],)"
          R"("packages":[{"pkg":"a","levels":[0]},{"pkg":"b","levels":[1]}]})"
        : description;
    // The description is sent as a string value, so its quotes are escaped: {"level":0} becomes
    // {\"level\":0}. Backslashes are not escaped, so a description must not contain any.
    std::string quoted;
    for (char c : desc) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    std::string map = mapping.empty()
        ? R"([{"name":"a","url":"https://cdn.example/a.zip"},{"name":"b","url":"https://cdn.example/b.zip"}])"
        : mapping;
    return R"({"key_data":{"url":")" + url + R"(","make_pot":)" + (pot ? "true" : "false") + R"(,"mipmap_version":)"
        + version + R"(},"data":{"url_mapping":)" + map + R"(,"mipmap_desc":")" + quoted + R"("}})";
}

// Takes `levels` and `packages` as JSON arrays and leaves the quoting to Element, so cases can be
// written as ordinary JSON.
std::string Description(const std::string& format, const std::string& levels, const std::string& packages)
{
    return R"({"tile_params":{"border":8,"size":512,"mipmap_format":")" + format + R"("},"levels":)" + levels
        + R"(,"packages":)" + packages + "}";
}

// Level 1 is listed before level 0 on purpose, so each case using it also covers sorting by level.
const std::string kTwoLevels = R"([{"level":1,"layout":{"width":500,"height":350}},{"level":0,"layout":{"width":1000,"height":700}}])";

// One row of the table. Each row is read against the same two requests, so `mipmaps` and `misses`
// add up to 2.
struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    int mipmaps;
    int misses;
    bool success;
    std::string logged;  // a line the answer logs, or empty
    std::string failure; // the cache failure sent, or empty
};

// The fixture derives from the plain Test class, so the parameter interface is added here to make
// it usable with TEST_P.
class ProtocolAnswers : public MipmapServiceTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ProtocolAnswers, ParseAsTheTableSays)
{
    const AnswerCase& c = GetParam();
    LogCapture log;
    std::vector<Request> asked { { "https://img.example/a.png", false }, { "https://img.example/b.png", false } };
    // Starts as the opposite of the expected value, so the check fails if CreateResponse leaves
    // the flag unwritten.
    bool success = !c.success;
    HTTPResponse answer(c.status, c.body.data(), c.body.size());
    PackagedMipmapCacheResponse response
        = MipmapServiceProtocol::CreateResponse(answer, asked, "http://s/v1/mipmapcache/search/", host.get(), success);
    EXPECT_EQ(int(response.mipmaps.size()), c.mipmaps);
    EXPECT_EQ(int(response.misses.size()), c.misses);
    EXPECT_EQ(success, c.success);
    if (!c.logged.empty()) {
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
    auto failures = host->Events("mipmap_cache_failure");
    // Rows without a failure must send no event at all, which keeps ordinary misses, such as the
    // empty array, out of the failure telemetry.
    if (c.failure.empty()) {
        EXPECT_TRUE(failures.empty());
    } else {
        ASSERT_EQ(failures.size(), 1u) << "one event per answer";
        EXPECT_EQ(RecordingHost::Text(failures[0], "error_type"), c.failure);
        EXPECT_EQ(RecordingHost::Text(failures[0], "service_url"), "http://s/v1/mipmapcache/search/");
        EXPECT_EQ(failures[0].trigger, "machine");
    }
}

const std::string kA = "https://img.example/a.png";
const std::string kB = "https://img.example/b.png";

// The success flag is false only for status 500 and for text that does not parse; a root that is
// not an array counts as a successful answer with two misses. In "second_element_for_one_request"
// the first element uses up the request for a, the second finds none left and is skipped, and b
// stays a miss, giving 1 and 1. "elements_not_objects" holds three bad elements but still expects
// a single event. The row names become part of the test names, so they are limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ProtocolAnswers,
    ::testing::Values(AnswerCase { "empty_array", 200, "[]", 0, 2, true, "", "" },
        AnswerCase { "both_found", 200, "[" + Element(kA, false) + "," + Element(kB, false) + "]", 2, 0, true, "", "" },
        AnswerCase { "with_comments", 200, "// cached\n[" + Element(kA, false) + "]", 1, 1, true, "", "" },
        AnswerCase { "make_pot_mismatch", 200, "[" + Element(kA, true) + "]", 0, 2, true,
            "Skipping unexpected item in response: {" + kA + ", true}", "protocol" },
        AnswerCase { "second_element_for_one_request", 200, "[" + Element(kA, false) + "," + Element(kA, false) + "]", 1, 1,
            true, "Skipping unexpected item in response", "protocol" },
        AnswerCase { "version_two", 200, "[" + Element(kA, false, "2") + "]", 0, 2, true,
            "Unexpected mipmap version (2) for image: " + kA, "protocol" },
        AnswerCase { "version_as_text", 200, "[" + Element(kA, false, "\"1\"") + "]", 0, 2, true,
            "invalid json for image: " + kA, "protocol" },
        AnswerCase { "lower_case_format", 200,
            "[" + Element(kA, false, "1", Description("jpeg", kTwoLevels, R"([{"pkg":"a","levels":[0,1]}])")) + "]", 0, 2, true,
            "invalid mipmap format value", "protocol" },
        AnswerCase { "empty_levels", 200, "[" + Element(kA, false, "1", Description("PNG", "[]", "[]")) + "]", 0, 2, true,
            "empty levels array", "protocol" },
        AnswerCase { "levels_out_of_order", 200,
            "[" + Element(kA, false, "1", Description("JPEG", kTwoLevels, R"([{"pkg":"b","levels":[1]},{"pkg":"a","levels":[0]}])")) + "]",
            1, 1, true, "", "" },
        AnswerCase { "level_listed_twice", 200,
            "[" + Element(kA, false, "1", Description("PNG", R"([{"level":0,"layout":{"width":9,"height":9}},{"level":0,"layout":{"width":9,"height":9}}])", R"([{"pkg":"a","levels":[0,1]}])")) + "]",
            0, 2, true, "invalid values in layouts", "protocol" },
        AnswerCase { "level_in_two_packages", 200,
            "[" + Element(kA, false, "1", Description("PNG", kTwoLevels, R"([{"pkg":"a","levels":[0,1]},{"pkg":"b","levels":[1]}])")) + "]",
            0, 2, true, "invalid level values in packages", "protocol" },
        AnswerCase { "level_in_no_package", 200,
            "[" + Element(kA, false, "1", Description("PNG", kTwoLevels, R"([{"pkg":"a","levels":[0]}])")) + "]", 0, 2, true,
            "Missing level in packages", "protocol" },
        AnswerCase { "no_packages", 200, "[" + Element(kA, false, "1", Description("PNG", kTwoLevels, "[]")) + "]", 0, 2, true,
            "Missing level in packages", "protocol" },
        AnswerCase { "package_without_mapping", 200,
            "[" + Element(kA, false, "1", Description("PNG", kTwoLevels, R"([{"pkg":"zzz","levels":[0,1]}])")) + "]", 0, 2, true,
            "local path without url mapping", "protocol" },
        AnswerCase { "elements_not_objects", 200, R"([1, "x", {"key_data": 3, "data": []}])", 0, 2, true, "invalid json for image",
            "protocol" },
        AnswerCase { "status_500", 500, "oops", 0, 2, false, "failed, HTTP error: 500.", "http" },
        AnswerCase { "not_json", 200, "{not json", 0, 2, false, "parsing json response failed", "parse_json" },
        AnswerCase { "root_not_array", 200, R"({"a":1})", 0, 2, true, "response json is not an array", "protocol" }),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Package "a" is mapped twice and the later url wins. An empty service url and a null host are
// accepted, so parsing does not depend on telemetry.
TEST_F(MipmapServiceTest, ParsedDataNamesLevelsPackagesAndTheLaterMapping)
{
    std::string mapping = R"([{"name":"a","url":"https://old.example/a.zip"},{"name":"b","url":"https://cdn.example/b.zip"},{"name":"a","url":"https://cdn.example/a.zip"}])";
    std::string body = "[" + Element(kA, false, "1", Description("JPEG", kTwoLevels, R"([{"pkg":"b","levels":[1]},{"pkg":"a","levels":[0]}])"), mapping) + "]";
    bool success = false;
    auto response = MipmapServiceProtocol::CreateResponse(HTTPResponse(200, body.data(), body.size()), { { kA, false } }, "", nullptr, success);
    ASSERT_EQ(response.mipmaps.size(), 1u);
    const auto& data = response.mipmaps[0];
    EXPECT_EQ(data.url, kA);
    EXPECT_EQ(data.format, kevra::render::ImageFileFormat::JPG);
    ASSERT_EQ(data.layouts.size(), 2u);
    // Layouts are indexed by level whatever order the answer lists them in, and take tile size 512
    // and border 8 from the shared tile parameters.
    EXPECT_EQ(data.layouts[0], kevra::render::TileLayout(1000, 700, 512, 8));
    EXPECT_EQ(data.layouts[1], kevra::render::TileLayout(500, 350, 512, 8));
    // Packages keep the order of the answer, b at index 0 and a at index 1. Level 0 is in a and
    // level 1 in b, hence { 1, 0 }.
    EXPECT_EQ(data.package_of_level, (std::vector<int> { 1, 0 }));
    EXPECT_EQ(data.GetPackageForLevel(0).url, "https://cdn.example/a.zip");
    EXPECT_EQ(data.GetPackageForLevel(1).levels, std::vector<int> { 1 });
}

// The service answers for the url without its query, and that has to match the request that was
// asked with "?version=3". The caller gets its own spelling back and can look the result up by it.
TEST_F(MipmapServiceTest, AnswersAreMatchedOnTheUrlAsSent)
{
    std::string asked = kA + "?version=3";
    std::string body = "[" + Element(kA, false) + "]";
    bool success = false;
    auto response = MipmapServiceProtocol::CreateResponse(HTTPResponse(200, body.data(), body.size()), { { asked, false } }, "",
        nullptr, success);
    ASSERT_EQ(response.mipmaps.size(), 1u);
    EXPECT_EQ(response.mipmaps[0].url, asked) << "handed back as it was asked";
    EXPECT_TRUE(response.misses.empty());
}

// Four requests shrink to three: the repeated one is dropped, while b with and without make_pot
// counts as two. The query "?x=1" is not sent.
TEST_F(MipmapServiceTest, OneSearchCarriesEveryDistinctRequestCompactly)
{
    MipmapServiceProtocol protocol;
    protocol.SetServiceURL(BaseURL());
    EXPECT_EQ(protocol.GetSearchURL(), BaseURL() + "v1/mipmapcache/search/");
    script->setAnswer(200, "[" + Element(kA, false) + "]");
    std::vector<Request> asked { { kA + "?x=1", false }, { kA + "?x=1", false }, { kB, true }, { kB, false } };
    std::vector<std::pair<PackagedMipmapCacheResponse, bool>> answers;
    protocol.GetCacheInfoAsync(asked, [&answers](PackagedMipmapCacheResponse response, bool ok) { answers.emplace_back(std::move(response), ok); });
    ASSERT_TRUE(WaitFor([&] { return !answers.empty(); }, [&] { protocol.ProcessCompletedRequests(); }));
    EXPECT_TRUE(answers[0].second);
    EXPECT_EQ(answers[0].first.mipmaps.size(), 1u);
    // The only element answers a, so both variants of b are misses. The repeated request is not
    // counted again.
    EXPECT_EQ(answers[0].first.misses.size(), 2u);

    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/mipmapcache/search/");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // The token is 27 letters, and the cookie has to carry the same one as the header. Its value
    // is not fixed, so the test compares the two instead of expecting a constant.
    std::string token = sent.header("X-csrftoken");
    EXPECT_EQ(token.size(), 27u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalpha(c); }));
    EXPECT_EQ(sent.header("Cookie"), "csrftoken=" + token);
    // Objects follow the distinct requests; members are in byte order of their names.
    EXPECT_EQ(sent.body,
        R"([{"make_pot":false,"mipmap_version":1,"url":")" + kA + R"("},)"
        R"({"make_pot":true,"mipmap_version":1,"url":")" + kB + R"("},)"
        R"({"make_pot":false,"mipmap_version":1,"url":")" + kB + "\"}]\n");
}

// The callback runs inside the call, with success and no items, and the service double sees no
// request.
TEST_F(MipmapServiceTest, AnEmptyBatchIsAnsweredAtOnceWithoutARequest)
{
    MipmapServiceProtocol protocol;
    protocol.SetServiceURL(BaseURL());
    bool called = false;
    protocol.GetCacheInfoAsync({}, [&called](PackagedMipmapCacheResponse response, bool ok) {
        called = true;
        EXPECT_TRUE(ok);
        EXPECT_TRUE(response.mipmaps.empty());
        EXPECT_TRUE(response.misses.empty());
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(service->requests().empty());
}

// Destroying the protocol with a request under way must drop the answer.
TEST_F(MipmapServiceTest, AnAnswerAfterTheProtocolIsGoneIsDropped)
{
    auto protocol = std::make_unique<MipmapServiceProtocol>();
    protocol->SetServiceURL(BaseURL());
    bool called = false;
    protocol->GetCacheInfoAsync({ { kA, false } }, [&called](PackagedMipmapCacheResponse, bool) { called = true; });
    protocol.reset();
    // Has to come before the check: a transfer still running could otherwise finish later and go
    // unnoticed, or write to `called` after the test has returned.
    host->Reset(); // waits for a transfer in flight
    EXPECT_FALSE(called);
}

} // namespace
