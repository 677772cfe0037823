// Reading a document into the model against tinyxml2's bare parse of the same text.
#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>

#include <platform/base/log_sink.h>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>

namespace {

// Builds one synthetic XML presentation of about 5 MB and times two ways of reading it: tinyxml2's
// parse alone, and Deserialize filling a fresh Kevra. Small helpers return XML fragments,
// makeDocument joins them into a whole document, and document() keeps the result so that both
// benchmarks read identical text. The helpers put their values into the markup unescaped, so
// callers must pass text that is already valid inside an attribute. Each benchmark fetches the
// text before its timed loop, which keeps the building out of the measurement.
std::string str(const char* field, const std::string& value)
{
    return std::string("<") + field + "><string value=\"" + value + "\"/></" + field + ">";
}

std::string dbl(const char* field, double value)
{
    // std::to_string writes a double with six decimals, so 640 becomes "640.000000".
    return std::string("<") + field + "><double value=\"" + std::to_string(value) + "\"/></" + field + ">";
}

std::string place(int i)
{
    // The remainders keep x below 5000 and y below 3000 however many objects are made: i = 400
    // gives x = 5200 % 5000 = 200 and y = 2800.
    return "<localToWorld><transform2D x=\"" + std::to_string(i * 13 % 5000) + "\" y=\"" + std::to_string(i * 7 % 3000)
        + "\" rotation=\"0.25\" scale=\"1.5\"/></localToWorld>";
}

std::string classes(int i) { return "<styleClasses><array><token value=\"c" + std::to_string(i % 7) + "\"/></array></styleClasses>"; }

// A presentation of about the given size, of the kinds of objects real documents hold most.
std::string makeDocument(std::size_t size)
{
    std::string objects;
    // Gathered apart from the objects because the path array comes before zObjects in the finished
    // text, so its references point forward.
    std::string path;
    // Only the fragments count towards the size; the wrapper added at the end makes the result
    // slightly longer.
    for (int i = 0; objects.size() + path.size() < size; ++i) {
        std::string id = "obj-" + std::to_string(i);
        switch (i % 5) {
        case 0:
            objects += "<zText>" + str("id", id) + place(i) + classes(i)
                + "<text><text><width>420</width><p align=\"center\"><span size=\"24\" color=\"3355443\" font=\"Open Sans\">Title number "
                + std::to_string(i) + "</span></p><p listType=\"bullet\"><span weight=\"bold\">A point</span><span> and its detail &amp; more</span></p></text></text></zText>\n";
            break;
        case 1:
            objects += "<zImage>" + str("id", id) + place(i) + str("onlineAssetUrl", "https://media.example/images/" + id + ".jpg")
                + str("offlineAssetId", id) + dbl("width", 640) + dbl("height", 480) + "</zImage>\n";
            break;
        case 2:
            // The children are the two objects made just before: i = 7 refers to obj-6, a zImage,
            // and obj-5, a zText. The first frame comes at i = 2, so no index is negative.
            objects += "<zBracketFrame>" + str("id", id) + place(i) + classes(i) + dbl("width", 800) + dbl("height", 600)
                + "<children><array><ref value=\"obj-" + std::to_string(i - 1) + "\"/><ref value=\"obj-" + std::to_string(i - 2)
                + "\"/></array></children><xFields><xField name=\"isChapter\"><xBool value=\"true\"/></xField></xFields></zBracketFrame>\n";
            break;
        case 3:
            // obj-1 is made before the first arrow at i = 3, so the target exists in any document
            // that holds an arrow.
            objects += "<zArrow>" + str("id", id) + place(i) + dbl("arcHeight", 12) + dbl("startEndDistance", 300)
                + "<connectorHead><connectorEnd><target><ref value=\"obj-1\"/></target></connectorEnd></connectorHead>"
                + "<connectorTail><nothing/></connectorTail></zArrow>\n";
            break;
        default:
            objects += "<zCircle>" + str("id", id) + place(i) + dbl("radius", 40) + "</zCircle>\n";
            path += "<flyToObject><target><ref value=\"" + id + "\"/></target></flyToObject>\n";
            break;
        }
    }
    // The one style rule selects zText.c1; the first zText with class c1 is i = 15, as 15 % 5 is 0
    // and 15 % 7 is 1.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kevra><aspectRatio><aspectRatio value=\"16:9\"/></aspectRatio>"
           "<documentStyle><documentStyle><styleDeclarations><array><styleDeclaration><styleSelector><simpleSelector value=\"zText.c1\"/>"
           "</styleSelector><styleBlock><styleBlock><color><color value=\"#336699\"/></color></styleBlock></styleBlock></styleDeclaration>"
           "</array></styleDeclarations></documentStyle></documentStyle>\n<path><array>\n"
        + path + "</array></path>\n<zObjects><array>\n" + objects + "</array></zObjects></kevra>\n";
}

const std::string& document()
{
    static const std::string text = makeDocument(5 * 1024 * 1024);
    return text;
}

// Reference: tinyxml2 parsing the text into its own tree, nothing more.
void BM_Tinyxml2BareParse(benchmark::State& state)
{
    state.counters["goal"] = 1.2; // the largest ratio of our time to this one's
    const std::string& text = document();
    for (auto _ : state) {
        // Constructed inside the loop, so each pass also pays for freeing the tree, as the model's
        // row does for its Kevra.
        tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
        parsed.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(parsed.FirstChildElement());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tinyxml2BareParse)->Name("document read of 5 MB/reference:tinyxml2 bare parse")->Unit(benchmark::kMillisecond);

// The parse plus the walk into the typed model.
void BM_ReadIntoModel(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        tinykdom2::Kevra kevra;
        auto result = tinykdom2::xml::Deserialize(text, kevra);
        // A failed read reports the row as an error, so it can't pass for a fast time.
        if (result.IsFailed())
            state.SkipWithError(result.Message().c_str());
        benchmark::DoNotOptimize(kevra.GetZObjects().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadIntoModel)->Name("document read of 5 MB/ours")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
