// One analytics line of twenty fields, built and rendered per iteration: the Eventry line
// against the same flat object written by RapidJSON's Writer, and built as a jsoncpp value and
// written by its compact writer.

#include <eventry/log_line.h>

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace {

// Fixed answers keep every line identical and keep system queries out of the measured time. The
// getters still return strings by value, so all three benchmarks pay for those copies on each
// line.
class BenchEnvironment final : public eventry::MacLogEnvironmentProvider {
public:
    std::string appLanguage() const override { return "en"; }
    std::string appVersion() const override { return "6.3.1 (5012)"; }
    std::string clientDateTime() const override { return "2026-03-14T15:09:26.535+0100"; }
    std::string deviceID() const override { return "8F3E2A51-6C1D-4B7A-9E0F-2D4C6B8A1E3F"; }
    eventry::LogField::NetworkStatusValue networkStatus() const override
    {
        return eventry::LogField::NetworkStatusValue::online;
    }
    // Both optional ids hold a value, so the lines carry numbers and the null branches of the two
    // references are not taken.
    std::optional<std::int64_t> organizationID() const override { return 4211; }
    std::string osVersion() const override { return "13.6.1"; }
    std::optional<std::int64_t> userID() const override { return 90817263; }
};

// 15 common fields and 5 own ones: the two counts, the version text, the status, the error.
void eventryLine(benchmark::State& state)
{
    BenchEnvironment environment;
    for (auto _ : state) {
        // The two references spell out the same four values under their own keys, 12 as
        // num_local_kevra_own and 30 as num_synced_kevra_own. A change to an argument here has to
        // be made there too, or the lines compared are no longer equal.
        eventry::LogLine::Migration::VO5KevraMigrationBackgroundProcessFailed line(
            12, 30, "5.4.2", "ERR_MIGRATION_DISK_FULL", environment);
        auto text = line.jsonRepresentation();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(eventryLine)->Name("analytics line of 20 fields/ours");

// A jsoncpp object keeps its members sorted by key, so this text has the same fields in another
// order than the assignments below. Each member is a separate tree node that is built, and freed
// again, within the iteration.
void jsoncppLine(benchmark::State& state)
{
    state.counters["goal"] = 0.25; // the largest ratio of our time to this one's
    BenchEnvironment environment;
    // The settings are made once, outside the timing. Json::writeString still creates a new writer
    // from this builder on each call, which does count.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    for (auto _ : state) {
        Json::Value line(Json::objectValue);
        line["version"] = 0;
        line["_action"] = "migrate";
        line["object"] = "vo5_kevras";
        line["trigger"] = "machine";
        line["platform"] = "mac";
        line["_category"] = "desktop_client_structured";
        line["feature"] = "migration";
        line["app_language"] = environment.appLanguage();
        line["app_version"] = environment.appVersion();
        line["client_datetime"] = environment.clientDateTime();
        line["device_id"] = environment.deviceID();
        line["network_status"] = std::string(environment.networkStatus().rawValue());
        auto organization = environment.organizationID();
        // A missing id becomes a default Json::Value, which is null. The key stays in the object,
        // so the line has twenty fields either way.
        line["organization_id"] = organization ? Json::Value(Json::Int64(*organization)) : Json::Value();
        line["os_version"] = environment.osVersion();
        auto user = environment.userID();
        line["user_id"] = user ? Json::Value(Json::Int64(*user)) : Json::Value();
        line["num_local_kevra_own"] = Json::Int64(12);
        line["num_synced_kevra_own"] = Json::Int64(30);
        line["previous_desktop_version"] = "5.4.2";
        line["status"] = "failed";
        line["errorcode"] = "ERR_MIGRATION_DISK_FULL";
        auto text = Json::writeString(builder, line);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(jsoncppLine)->Name("analytics line of 20 fields/reference:jsoncpp");

// RapidJSON's SAX writer into a reused buffer, the text copied out as a line would own it.
void rapidjsonLine(benchmark::State& state)
{
    state.counters["goal"] = 1.5; // the largest ratio of our time to this one's
    BenchEnvironment environment;
    rapidjson::StringBuffer buffer;
    for (auto _ : state) {
        // Clear drops the text but keeps the allocated memory, so after the first line the buffer
        // no longer has to grow.
        buffer.Clear();
        // A Writer accepts one root value, so each line gets a new one. It writes into buffer,
        // which has to outlive it.
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // The value is passed with its length and needs no search for its end. Literals are first
        // turned into a std::string by the parameter type, so "desktop_client_structured", with 25
        // characters, may cost an allocation here.
        auto text = [&writer](const char* key, const std::string& value) {
            writer.Key(key);
            writer.String(value.data(), rapidjson::SizeType(value.size()));
        };
        writer.StartObject();
        writer.Key("version");
        writer.Int(0);
        text("_action", "migrate");
        text("object", "vo5_kevras");
        text("trigger", "machine");
        text("platform", "mac");
        text("_category", "desktop_client_structured");
        text("feature", "migration");
        text("app_language", environment.appLanguage());
        text("app_version", environment.appVersion());
        text("client_datetime", environment.clientDateTime());
        text("device_id", environment.deviceID());
        text("network_status", std::string(environment.networkStatus().rawValue()));
        writer.Key("organization_id");
        // After Key the writer expects exactly one value. Writing null for a missing id keeps keys
        // and values paired; skipping it would make the next key land where a value belongs.
        if (auto organization = environment.organizationID())
            writer.Int64(*organization);
        else
            writer.Null();
        text("os_version", environment.osVersion());
        writer.Key("user_id");
        if (auto user = environment.userID())
            writer.Int64(*user);
        else
            writer.Null();
        writer.Key("num_local_kevra_own");
        writer.Int64(12);
        writer.Key("num_synced_kevra_own");
        writer.Int64(30);
        text("previous_desktop_version", "5.4.2");
        text("status", "failed");
        text("errorcode", "ERR_MIGRATION_DISK_FULL");
        writer.EndObject();
        // Copied only after EndObject, when the closing brace is in the buffer. GetSize leaves out
        // the terminating zero, so the string holds just the JSON text.
        std::string line(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rapidjsonLine)->Name("analytics line of 20 fields/reference:RapidJSON Writer");

} // namespace

BENCHMARK_MAIN();
