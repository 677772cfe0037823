// A mipmap service answer of 2,000 images (each with its nested description of six levels
// in three packages) through the protocol's parser, against jsoncpp parsing the same text
// alone, in the same run.

#include <kevra/foundation/http_response.h>
#include <kevra/viewer/common/mipmap_service_protocol.h>

#include <benchmark/benchmark.h>

#include <json/reader.h>

#include <memory>
#include <string>
#include <vector>

namespace cv = kevra::common_viewer;

namespace {

// The answer text and its requests are built once, on first use, and shared by both benchmarks, so
// that generating them stays outside the timed loops. Each JSON item has a request with the same
// URL at the same position, and the protocol's parser is given both. The reference turns the same
// text into a generic Json::Value tree and stops there. Both report their rate in items, kItems
// for each iteration.
constexpr int kItems = 2000;

struct Answer {
    Answer()
    {
        // The raw strings keep their backslashes, so the description lands in the answer as one
        // JSON string with escaped quotes. A parser has to unescape it and then parse the result a
        // second time to reach the levels; the jsoncpp loop leaves it as a string.
        std::string desc = R"({\"tile_params\":{\"border\":8,\"size\":512,\"mipmap_format\":\"JPEG\"},\"levels\":[)";
        // Each level halves the one before and rounds down: level 0 is 8000 x 6000, level 5 is 250
        // x 187.
        for (int level = 0; level < 6; ++level)
            desc += std::string(level ? "," : "") + R"({\"level\":)" + std::to_string(level) + R"(,\"layout\":{\"width\":)"
                + std::to_string(8000 >> level) + R"(,\"height\":)" + std::to_string(6000 >> level) + "}}";
        desc += R"(],\"packages\":[{\"pkg\":\"a\",\"levels\":[0]},{\"pkg\":\"b\",\"levels\":[1,2]},{\"pkg\":\"c\",\"levels\":[3,4,5]}]})";
        text = "[";
        for (int i = 0; i < kItems; ++i) {
            std::string url = "https://img.example/images/" + std::to_string(i) + ".jpg";
            requests.push_back({ url, false });
            text += std::string(i ? "," : "") + R"({"key_data":{"url":")" + url
                + R"(","make_pot":false,"mipmap_version":1},"data":{"url_mapping":[)"
                + R"({"name":"a","url":"https://cdn.example/)" + std::to_string(i) + R"(/a.zip"},)"
                + R"({"name":"b","url":"https://cdn.example/)" + std::to_string(i) + R"(/b.zip"},)"
                + R"({"name":"c","url":"https://cdn.example/)" + std::to_string(i) + R"(/c.zip"}],"mipmap_desc":")" + desc
                + R"("}})";
        }
        text += "]";
    }
    std::string text;
    std::vector<cv::Request> requests;
};

const Answer& TheAnswer()
{
    static const Answer answer;
    return answer;
}

} // namespace

static void BM_MipmapAnswer_Ours(benchmark::State& state)
{
    const Answer& answer = TheAnswer();
    // The response gets a pointer into the static answer, which stays valid for the whole run.
    kevra::HTTPResponse response(200, answer.text.data(), answer.text.size());
    for (auto _ : state) {
        bool success = false;
        cv::PackagedMipmapCacheResponse parsed = cv::MipmapServiceProtocol::CreateResponse(response, answer.requests, "", nullptr, success);
        // Checked in each iteration, since an answer given up early would otherwise be timed as a
        // fast parse.
        if (parsed.mipmaps.size() != std::size_t(kItems))
            state.SkipWithError("the answer did not parse");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_MipmapAnswer_Ours)->Name("mipmap answer of 2000 images/ours")->Unit(benchmark::kMillisecond);

static void BM_MipmapAnswer_Jsoncpp(benchmark::State& state)
{
    const Answer& answer = TheAnswer();
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        // The tree is local to the iteration, so its destruction is timed too, as that of `parsed`
        // is in the other benchmark.
        Json::Value root;
        std::string errors;
        reader->parse(answer.text.data(), answer.text.data() + answer.text.size(), &root, &errors);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["goal"] = 2.0; // the largest ratio of our time to this one's
}
BENCHMARK(BM_MipmapAnswer_Jsoncpp)->Name("mipmap answer of 2000 images/reference:jsoncpp parse")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
