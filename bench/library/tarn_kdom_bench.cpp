// Summarising a 1 MB document-model document through the parser against calling the same
// script functions directly through JavaScriptCore's C API in the same run: the wrapper's cost.
#include <app/library/tarn_kdom_xml_parser.h>

#include <platform/foundation/bundle.h>

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The size is tested before each append and covers the objects alone, so the result exceeds it by
// at most part of one object plus the enclosing tags. Ids come from the counter, so the same size
// gives the same text.
std::string makeBrioDocument(std::size_t size)
{
    std::string objects;
    for (int i = 0; objects.size() < size; ++i) {
        std::string id = std::to_string(i);
        // Kinds take turns by index: 0 is an image, 1 a text, 2 a PDF, 3 a video, 4 an image
        // again.
        switch (i % 4) {
        case 0:
            objects += "<zImage><id><string value=\"i" + id + "\"/></id><onlineAssetId><string value=\"" + id
                + "\"/></onlineAssetId><onlineAssetUrl><string value=\"https://media.test/i" + id
                + ".png\"/></onlineAssetUrl><localToWorld><transform2D x=\"1\" y=\"2\" rotation=\"0\" scale=\"1\"/></localToWorld></zImage>";
            break;
        case 1:
            objects += "<zText><id><string value=\"t" + id + "\"/></id><text><![CDATA[Some words\nof text " + id + "]]></text></zText>";
            break;
        case 2:
            // Only indices 2, 6, 10 and so on get here, so i % 40 yields ten values and the PDFs
            // share ten URLs. Index 42 gives d2.pdf again, with page 42 % 9 + 1 = 7.
            objects += "<zPdf><id><string value=\"p" + id + "\"/></id><onlineAssetUrl><string value=\"https://media.test/d" + std::to_string(i % 40)
                + ".pdf\"/></onlineAssetUrl><pageNumber><int value=\"" + std::to_string(i % 9 + 1) + "\"/></pageNumber></zPdf>";
            break;
        default:
            objects += "<zVideo><id><string value=\"v" + id + "\"/></id><onlineAssetId><string value=\"yt" + id
                + "\"/></onlineAssetId><videoType><string value=\"youtube\"/></videoType></zVideo>";
            break;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kevra><zObjects><array>" + objects + "</array></zObjects></kevra>";
}

const std::string& brioDocument()
{
    // Built on the first call and then kept, so both benchmarks parse the very same text.
    static const std::string text = makeBrioDocument(1024 * 1024);
    return text;
}

std::string resource(const char* name)
{
    std::ifstream in(*platform::foundation::Bundle::main()->pathForResource(name, "js"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_DirectScriptCalls(benchmark::State& state)
{
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    // Both scripts run in one context, so globals set by the first are there for the second and
    // for the lookups below.
    for (const char* name : { "kdom-converter-app", "kdom-parser" }) {
        JSStringRef script = JSStringCreateWithUTF8CString(resource(name).c_str());
        JSEvaluateScript(context, script, nullptr, nullptr, 1, nullptr);
        JSStringRelease(script);
    }
    JSObjectRef global = JSContextGetGlobalObject(context);
    // Finds a function as a property of the global object, so the scripts must define it there; a
    // top-level let or const would not be found. The global object keeps the result alive.
    auto function = [&](const char* name) {
        JSStringRef key = JSStringCreateWithUTF8CString(name);
        JSObjectRef found = JSValueToObject(context, JSObjectGetProperty(context, global, key, nullptr), nullptr);
        JSStringRelease(key);
        return found;
    };
    JSObjectRef parse = function("parseXmlToKevraDom");
    JSObjectRef info = function("getKevraInfo");
    JSStringRef kevraKey = JSStringCreateWithUTF8CString("kevra");
    for (auto _ : state) {
        // The conversion from UTF-8 is repeated in each iteration and so counts as part of the
        // direct call's cost.
        JSStringRef text = JSStringCreateWithUTF8CString(brioDocument().c_str());
        JSValueRef argument = JSValueMakeString(context, text);
        JSValueRef parsed = JSObjectCallAsFunction(context, parse, nullptr, 1, &argument, nullptr);
        // The parse result is a wrapper object; its kevra property is what the summary function
        // takes.
        JSValueRef kevra = JSObjectGetProperty(context, JSValueToObject(context, parsed, nullptr), kevraKey, nullptr);
        benchmark::DoNotOptimize(JSObjectCallAsFunction(context, info, nullptr, 1, &kevra, nullptr));
        JSStringRelease(text);
    }
    JSStringRelease(kevraKey);
    JSGlobalContextRelease(context);
}
BENCHMARK(BM_DirectScriptCalls)->Unit(benchmark::kMillisecond);

void BM_TarnSummary(benchmark::State& state)
{
    // Made once outside the loop, so its construction is not timed, just as the direct side loads
    // its scripts beforehand.
    QVTarnKDOMXMLParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.domFromXMLString(brioDocument()));
}
BENCHMARK(BM_TarnSummary)->Unit(benchmark::kMillisecond);

} // namespace
