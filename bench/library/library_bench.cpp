#include <app/library/remote_kevra.h>

#include <json/reader.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kEntries = 5000;

// A list answer of the service: 5,000 entries with owner, permissions, dates and thumbnail.
const std::string& listAnswer()
{
    static const std::string text = [] {
        std::string t = R"({"meta":{"total_count":)" + std::to_string(kEntries) + R"(},"objects":[)";
        for (int i = 0; i < kEntries; ++i) {
            if (i)
                t += ',';
            std::string id = std::to_string(100000000000 + i);
            t += R"({"id":")" + id + R"(","title":"Quarterly review )" + std::to_string(i) + R"(","description":"Numbers and plans",)"
                + R"("created_at":"2017-07-14T10:00:00","modified_at":"2018-01-02T03:04:05","owner_id":4242,)"
                + R"("owner":{"id":4242,"first_name":"Ada","last_name":"Lovelace"},"public":true,"showcase_prohibited":)"
                + (i % 3 ? "false" : "true") + R"(,"copyright":)" + (i % 2 ? "1" : "0") + R"(,"current_version":)" + std::to_string(i % 40)
                + R"(,"schema_version":"0","hash":"9b74c9897bac770ffc029102a200c5de",)"
                + R"("user_permissions":{"can_edit":true,"can_comment":true,"can_delete":false,"can_make_copy":true},)"
                + R"("thumb_url":"https://thumbs.example.com/)" + id + R"(_3_0.png"})";
        }
        return t + "]}";
    }();
    return text;
}

Json::Value parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value json;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
        std::abort();
    return json;
}

// The reference: jsoncpp parsing the same text, nothing more.
void BM_JsoncppParseListAnswer(benchmark::State& state)
{
    const std::string& text = listAnswer();
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(text));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_JsoncppParseListAnswer)->Unit(benchmark::kMillisecond);

// The same parse, then the mapping to the list result with every entry's models.
void BM_ParseAndMapListAnswer(benchmark::State& state)
{
    const std::string& text = listAnswer();
    for (auto _ : state) {
        auto result = QVRemoteKevraListResult::modelFromJSONDictionary(parse(text));
        if (!result || result->objects().size() != kEntries)
            state.SkipWithError("the answer did not map");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ParseAndMapListAnswer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
