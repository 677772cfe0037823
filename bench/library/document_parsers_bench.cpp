// Summarising a kevra document against the bare work underneath it in the same run: the
// zooming reader against pugixml's load of the same text.
#include <app/library/zui_xml_parser.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

namespace {

// A zooming document of about the given size, with the objects, tracks and path steps real
// documents hold most.
std::string makeZoomingDocument(std::size_t size)
{
    // Three buffers, because the finished text holds the objects first, then the tracks inside the
    // sound element, then the steps inside the path.
    std::string body;
    std::string tracks;
    std::string path;
    // The sum of all three buffers decides when to stop, so the last fragment and the wrapper take
    // the text a little past the requested size.
    for (int i = 0; body.size() + tracks.size() + path.size() < size; ++i) {
        std::string id = std::to_string(i);
        switch (i % 6) {
        case 0:
            // The id appears both as bare text in the source, beside its child elements, and in
            // the resource's own id element, so a reader meets mixed content here.
            body += "<object id=\"img" + id + "\" type=\"image\" x=\"" + id + "\" y=\"20\" rotation=\"0\" scale=\"1.5\"><source>" + id
                + "<url>photo" + id + ".jpg</url><crop x=\"0\" y=\"0\" w=\"100\" h=\"80\"/></source><resource><id>" + id
                + "</id><url>https://media.test/photo" + id + ".jpg</url></resource></object>";
            break;
        case 1:
            body += "<object id=\"txt" + id + "\" type=\"text\" x=\"" + id
                + "\" y=\"40\"><p align=\"center\"><ft s=\"22\" f=\"Raleway\" c=\"#333333\">Text block number " + id
                + " with a few words in it</ft></p></object>";
            break;
        case 2:
            body += "<object id=\"vid" + id + "\" type=\"video\" x=\"1\" y=\"2\"><source>-" + id + "<url>clip" + id
                + ".mp4</url></source></object>";
            break;
        case 3:
            body += "<object id=\"yt" + id + "\" type=\"youtube\" x=\"5\" y=\"6\"><source>v" + id + "</source></object>";
            break;
        case 4:
            // Tracks get the ids t4, t10, t16 and so on, since this case runs when i % 6 is 4.
            tracks += "<t id=\"t" + id + "\" url=\"song" + id + ".mp3\" resource=\"null\"/>";
            break;
        default:
            path += "<s id=\"s" + id + "\" obj=\"img" + id + "\"><playTrack id=\"t" + id + "\"/></s>";
            break;
        }
    }
    // The background track t4 is the first one the loop makes, so it exists once the loop has run
    // five times. The CDATA section carries the style rules as plain character data.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><zuikevra version=\"0\">" + body + "<sound bgTrackId=\"t4\">" + tracks
        + "</sound><path>" + path + "</path><style><![CDATA[@font-face{src:url('Raleway.ttf')} .mainLogo{src:url(logo.png)}]]></style>"
        + "<hash>0badf00d</hash></zuikevra>";
}

const std::string& zoomingDocument()
{
    // Built on the first call and kept for the whole run, so both benchmarks work on the same
    // bytes.
    static const std::string text = makeZoomingDocument(5 * 1024 * 1024);
    return text;
}

void BM_PugixmlLoad(benchmark::State& state)
{
    const std::string& text = zoomingDocument();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer parses a private copy of the text, so the shared string stays unchanged for
        // the next pass; that copy is part of the time measured.
        benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond);

void BM_ZoomingSummary(benchmark::State& state)
{
    const std::string& text = zoomingDocument();
    // One parser serves all passes, so its construction is not timed.
    QVZUIXMLParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.domFromXMLString(text));
    // Counts the input text, not the summary, so this byte rate compares directly with pugixml's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ZoomingSummary)->Unit(benchmark::kMillisecond);

} // namespace
