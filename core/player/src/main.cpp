// kevra-player: runs the viewer core's engine with the viewer application on a kevra's
// content XML (or, without one, an application that clears the frame), in a window until it
// is closed or Escape is pressed, or headless for a number of frames, writing the last one
// as a PNG. A portable package opens too: its folder, or its zip archive as exported.

#include <kevra/engine/engine.h>
#include <kevra/foundation/zip_utils.h>
#include <kevra/media/linux_media_player.h>
#include <kevra/player/clear_application.h>
#include <kevra/player/shell.h>
#include <kevra/viewer/viewer_app.h>
#include <platform/foundation/bundle.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

void PrintUsage(std::FILE* out)
{
    std::fputs("usage: kevra-player [--headless] [--frames N] [--output FILE.png] [--size WIDTHxHEIGHT]\n"
               "                    [--scale FACTOR] [--config FILE.json] [CONTENT.xml | PACKAGE-FOLDER | PACKAGE.zip]\n"
               "Opens a window when a display is there (Escape or closing it quits); headless, or\n"
               "without a display, it draws N frames (1 unless given) and writes the last to --output.\n",
        out);
}

bool ParseInt(const char* text, int& value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (!end || *end || parsed < 0 || parsed > 100000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseSize(const std::string& text, int32_t size[2])
{
    std::size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    int width = 0, height = 0;
    if (!ParseInt(text.substr(0, x).c_str(), width) || !ParseInt(text.substr(x + 1).c_str(), height) || width == 0 || height == 0)
        return false;
    size[0] = width;
    size[1] = height;
    return true;
}

namespace fs = std::filesystem;

// The content XML of a portable package: "kevra.xml" in the folder given or, for a package
// as it unpacks (the player beside its content folder), the one a few folders down.
std::optional<fs::path> ContentXMLInFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_regular_file(folder / "kevra.xml", error))
        return folder / "kevra.xml";
    std::optional<fs::path> found;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it.depth() > 3) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() != "kevra.xml" || !it->is_regular_file(error))
            continue;
        // The content folder is the one with the package's descriptor beside its XML.
        if (fs::is_regular_file(it->path().parent_path() / "kevra.json", error))
            return it->path();
        if (!found)
            found = it->path();
    }
    return found;
}

bool IsZipArchive(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[4] {};
    return in.read(magic, 4) && std::memcmp(magic, "PK\3\4", 4) == 0;
}

// A package's zip archive unpacks into a folder of its own, gone when the player ends.
struct UnpackedPackage {
    fs::path folder;
    ~UnpackedPackage()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
};

// The content XML for what the command line names; an empty path with a message otherwise.
fs::path ResolveDocument(const fs::path& given, UnpackedPackage& unpacked, std::string& failure)
{
    std::error_code error;
    if (fs::is_directory(given, error)) {
        if (auto xml = ContentXMLInFolder(given))
            return *xml;
        failure = "no kevra.xml in the folder";
        return {};
    }
    if (!fs::is_regular_file(given, error) || !IsZipArchive(given))
        return given;
    std::string pattern = (fs::temp_directory_path(error) / "kevra-player-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data())) {
        failure = "no folder to unpack the package into";
        return {};
    }
    unpacked.folder = pattern;
    if (!kevra::ZipUtils::Unzip(kevra::Path(kevra::NONE, given.string()), kevra::Path(kevra::NONE, unpacked.folder.string()))) {
        failure = "the package does not unpack";
        return {};
    }
    if (auto xml = ContentXMLInFolder(unpacked.folder))
        return *xml;
    failure = "the package holds no kevra.xml";
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    kevra::EngineInitParams params;
    params.window_size[0] = 800;
    params.window_size[1] = 600;
    // The viewer's own pictures (the loading spinner, the play button) are the program's resources.
    params.file_system_paths.resources = platform::foundation::mainResourcePath().string();
    kevra::ShellOptions options;
    options.headless = !kevra::CanOpenWindows();
    options.frames = options.headless ? 1 : 0;
    bool framesGiven = false;
    std::string document;

    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--frames" && hasValue && ParseInt(argv[i + 1], options.frames)) {
            framesGiven = true;
            ++i;
        } else if (argument == "--output" && hasValue) {
            options.output = argv[++i];
        } else if (argument == "--size" && hasValue && ParseSize(argv[i + 1], params.window_size)) {
            ++i;
        } else if (argument == "--scale" && hasValue) {
            options.point_factor = std::strtof(argv[++i], nullptr);
            if (!(options.point_factor > 0 && options.point_factor <= 8)) {
                std::fprintf(stderr, "kevra-player: the scale must be above 0 and at most 8\n");
                return 2;
            }
        } else if (argument == "--config" && hasValue) {
            params.config_file = kevra::Path(kevra::NONE, std::filesystem::absolute(argv[++i]).string());
        } else if (!argument.empty() && argument[0] != '-' && document.empty()) {
            document = std::filesystem::absolute(argument).string();
        } else {
            std::fprintf(stderr, "kevra-player: can't use '%s'\n", argument.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (options.headless && !framesGiven)
        options.frames = 1;

    if (document.empty()) {
        kevra::ClearApplication application;
        return kevra::RunApplication(params, &application, options) == 0 ? 0 : 1;
    }
    UnpackedPackage unpacked;
    std::string failure;
    const std::string given = document;
    document = ResolveDocument(given, unpacked, failure).string();
    if (document.empty()) {
        std::fprintf(stderr, "kevra-player: can't open '%s': %s\n", given.c_str(), failure.c_str());
        return 1;
    }
    // Videos and sounds play through this platform's players.
    std::shared_ptr<QVMediaPlayerFactory> players = kevra::media::InstallMediaPlayerFactory();
    std::unique_ptr<kevra::viewer::IViewerApp> viewer = kevra::viewer::CreateViewerApp({});
    unsigned opened = 0;
    // The canvas needs its window before a document opens: the first ready frame has it.
    kevra::platform::CallOnEngineReady([&] {
        opened = viewer->OpenFromFile(kevra::Path(kevra::NONE, document), "", "1", {}, {});
        if (opened != 0)
            viewer->Quit();
    });
    const int ran = kevra::RunApplication(params, viewer.get(), options);
    kevra::platform::CallOnEngineReady(nullptr);
    if (opened != 0) {
        std::fprintf(stderr, "kevra-player: can't open '%s' (%u)\n", document.c_str(), opened);
        return 1;
    }
    return ran == 0 ? 0 : 1;
}
