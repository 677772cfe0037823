/*
 * Times a JSON round trip of one fixed descriptor text: through jsoncpp alone, with a model in
 * between, and with the model's dictionary form as well. All three runs start from kDescriptorJSON
 * and use a reader and writer settings made before the timed loop, so the time above the jsoncpp
 * run is the cost of the mapping. BenchDescriptor::describe ties members to JSON keys, which means
 * that text, schema and members have to change together.
 */
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model.h>
#include <app/foundation/values/typed_id.h>

#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

using platform::foundation::Date;

namespace {

// A descriptor of 23 keys, shaped like a kevra's stored description: ids, folder, texts,
// dates, checksums, owner, privacy, revisions, rights and schema version.
class BenchDescriptor final : public QVModel<BenchDescriptor> {
    QV_MODEL(BenchDescriptor);

public:
    // Ties each property name to a member and, where the JSON spelling differs, to its key:
    // kevraDescription is read from "description". title, privacy and tags name no key, and the
    // text spells them like the property.
    static void describe(Schema& s)
    {
        // The two id members have types of their own, so they bring a transformer between JSON
        // string and id. requiredKeys lists property names, "localID" and not the JSON key
        // "local_id".
        s.property("localID", &BenchDescriptor::localID, "local_id")
            .property("kevraOID", &BenchDescriptor::kevraOID, "oid", QVStringConvertibleJSONTransformer::transformerForClass<QVKevraOID>())
            .property("storageFolder", &BenchDescriptor::storageFolder, "storage_folder")
            .property("title", &BenchDescriptor::title)
            .property("kevraDescription", &BenchDescriptor::kevraDescription, "description")
            .property("createdAt", &BenchDescriptor::createdAt, "created_at")
            .property("modifiedAt", &BenchDescriptor::modifiedAt, "modified_at")
            .property("lastSyncedAt", &BenchDescriptor::lastSyncedAt, "last_synced_at")
            .property("contentChecksum", &BenchDescriptor::contentChecksum, "content_checksum")
            .property("mediaChecksum", &BenchDescriptor::mediaChecksum, "media_checksum")
            .property("ownerOID", &BenchDescriptor::ownerOID, "owner_oid", QVStringConvertibleJSONTransformer::transformerForClass<QVUserOID>())
            .property("ownerName", &BenchDescriptor::ownerName, "owner_name")
            .property("privacy", &BenchDescriptor::privacy)
            .property("localRevision", &BenchDescriptor::localRevision, "local_revision")
            .property("serverRevision", &BenchDescriptor::serverRevision, "server_revision")
            .property("baseRevision", &BenchDescriptor::baseRevision, "base_revision")
            .property("canEdit", &BenchDescriptor::canEdit, "can_edit")
            .property("canShare", &BenchDescriptor::canShare, "can_share")
            .property("canDelete", &BenchDescriptor::canDelete, "can_delete")
            .property("isTeamKevra", &BenchDescriptor::isTeamKevra, "is_team")
            .property("schemaVersion", &BenchDescriptor::schemaVersion, "schema_version")
            .property("themeID", &BenchDescriptor::themeID, "theme_id")
            .property("tags", &BenchDescriptor::tags)
            .requiredKeys({ "localID", "storageFolder", "title" })
            .ignoresUnknownKeys();
    }

    std::optional<std::string> localID;
    std::optional<QVKevraOID> kevraOID;
    std::optional<std::string> storageFolder;
    std::optional<std::string> title;
    std::optional<std::string> kevraDescription;
    // The dates are plain numbers in the text, with fractions such as .5 and .25 that a double
    // holds exactly, so reading and writing them as doubles loses no digits.
    std::optional<Date> createdAt;
    std::optional<Date> modifiedAt;
    std::optional<Date> lastSyncedAt;
    std::optional<std::string> contentChecksum;
    std::optional<std::string> mediaChecksum;
    std::optional<QVUserOID> ownerOID;
    std::optional<std::string> ownerName;
    // Unlike the optionals above, the plain integers and flags have no absent state: a 0 or false
    // does not tell whether the key was given.
    std::int64_t privacy = 0;
    std::int64_t localRevision = 0;
    std::int64_t serverRevision = 0;
    std::int64_t baseRevision = 0;
    bool canEdit = false;
    bool canShare = false;
    bool canDelete = false;
    bool isTeamKevra = false;
    std::optional<std::string> schemaVersion;
    std::optional<std::string> themeID;
    std::vector<std::string> tags;
};

// The line breaks inside the raw string are part of the text. They fall between JSON tokens, where
// the parser skips them as white space. All 23 keys of the schema are present, among them the
// three required ones.
const char* kDescriptorJSON = R"({"local_id":"8C1F2E4A-33B1-4C1D-9A0E-6F2B1D3C4E5F","oid":"k1x9qz7bm2aa",
"storage_folder":"0B4D6F8A-1C3E-4A5B-8D7C-9E0F1A2B3C4D","title":"Quarterly plan for the northern region",
"description":"Figures, goals and the road map for the next quarter, with the team's notes.",
"created_at":1514764800.5,"modified_at":1520000000.25,"last_synced_at":1520000100.0,
"content_checksum":"9e107d9d372bb6826bd81d3542a419d6","media_checksum":"e4d909c290d0fb1ca068ffaddf22cbd0",
"owner_oid":"u7w3rt5yq1zz","owner_name":"Ada Lovelace","privacy":2,"local_revision":41,"server_revision":42,
"base_revision":40,"can_edit":true,"can_share":true,"can_delete":false,"is_team":false,"schema_version":"0",
"theme_id":"classic-light","tags":["plan","q3","north"]})";

// newCharReader returns an owning raw pointer, which is wrapped at once. The reader keeps its own
// copy of the settings, so the builder may go out of scope here.
std::unique_ptr<Json::CharReader> makeReader()
{
    Json::CharReaderBuilder builder;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

Json::StreamWriterBuilder compactWriter()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return builder;
}

// The reference: parse the text with jsoncpp and write it back, nothing else.
void BM_JsoncppParseAndWrite(benchmark::State& state)
{
    // With 2.0, a reference time of 10 µs allows a run through the model 20 µs. The counter is
    // only reported and stops nothing.
    state.counters["goal"] = 2.0; // the largest ratio of our time to this one's
    auto reader = makeReader();
    auto writer = compactWriter();
    std::string text = kDescriptorJSON;
    for (auto _ : state) {
        // A new root in each iteration puts building and freeing the whole tree into the measured
        // time, in this run as in the two model runs.
        Json::Value root;
        std::string errors;
        reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        std::string out = Json::writeString(writer, root);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_JsoncppParseAndWrite)->Name("descriptor JSON round trip/reference:jsoncpp parse + write");

// The same text parsed into the model and written back from it: the model layer's mapping
// both ways on top of the same jsoncpp parse and write.
void BM_ModelParseAndWrite(benchmark::State& state)
{
    auto reader = makeReader();
    auto writer = compactWriter();
    std::string text = kDescriptorJSON;
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        // The model and its JSON form are dereferenced below without a test, so the fixed text has
        // to satisfy the schema. An edit to kDescriptorJSON must keep local_id, storage_folder and
        // title.
        auto model = BenchDescriptor::modelFromJSONDictionary(root);
        std::string out = Json::writeString(writer, *model->JSONDictionary());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ModelParseAndWrite)->Name("descriptor JSON round trip/ours:through the model");

// The model's dictionary form as well: parse into the model, take dictionaryValue, make a
// second model from it and write that one.
void BM_ModelParseDictionaryValueAndWrite(benchmark::State& state)
{
    auto reader = makeReader();
    auto writer = compactWriter();
    std::string text = kDescriptorJSON;
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        auto model = BenchDescriptor::modelFromJSONDictionary(root);
        // The text is parsed once but a model is built twice. Only the second one is written, so
        // the time above the previous benchmark is that of dictionaryValue and modelWithDictionary
        // together.
        auto again = BenchDescriptor::modelWithDictionary(model->dictionaryValue());
        std::string out = Json::writeString(writer, *again->JSONDictionary());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ModelParseDictionaryValueAndWrite)->Name("descriptor JSON round trip/ours:through the model and dictionaryValue");

} // namespace

BENCHMARK_MAIN();
