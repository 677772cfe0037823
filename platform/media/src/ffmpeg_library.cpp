/*
 * Loads the FFmpeg libraries with dlopen on first use and fills a table of function pointers that
 * the rest of the module calls through. The result, good or bad, is kept in one function-local
 * static, so loading is tried once and every later call sees the same outcome. Callers go through
 * loadFfmpeg first, since ffmpeg() hands out the table without checking for an error.
 */
#include "ffmpeg_library.h"

#include <platform/base/log_sink.h>

#include <dlfcn.h>

namespace platform::media {

namespace {

struct Loaded {
    FfmpegFunctions functions;
    std::string error; // empty when every function was found
};

// By the major versions of the headers compiled against, so that the ABI always matches.
std::string soname(const char* library, int major) { return std::string("lib") + library + ".so." + std::to_string(major); }

Loaded load()
{
    Loaded loaded;
    struct Library {
        const char* stem;
        int major;
        void* handle = nullptr;
    };
    // Dependencies first, so that a missing one is named for itself.
    Library avutil { "avutil", LIBAVUTIL_VERSION_MAJOR };
    Library swresample { "swresample", LIBSWRESAMPLE_VERSION_MAJOR };
    Library avcodec { "avcodec", LIBAVCODEC_VERSION_MAJOR };
    Library avformat { "avformat", LIBAVFORMAT_VERSION_MAJOR };
    Library swscale { "swscale", LIBSWSCALE_VERSION_MAJOR };
    // The first failure ends the load with the whole table still null.
    for (Library* library : { &avutil, &swresample, &avcodec, &avformat, &swscale }) {
        // For example, "avcodec" with major 60 gives libavcodec.so.60.
        const std::string file = soname(library->stem, library->major);
        // RTLD_LOCAL keeps the symbols out of the global scope, so they are reached only through
        // dlsym on these handles.
        library->handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library->handle) {
            const char* reason = dlerror();
            loaded.error = "cannot load " + file + ": " + (reason ? reason : "unknown error");
            return loaded;
        }
    }
    // The libraries stay loaded for the process's life: decoders may still run on other threads.
    FfmpegFunctions& f = loaded.functions;
// Expanded once per listed function. The first missing symbol sets the error and the check on it
// skips the rest, so the message names that one and later pointers stay null. The dlerror() call
// before dlsym clears any older message, so the reason read afterwards belongs to this lookup.
// decltype gives each pointer the type declared in the header.
#define KEVRA_FFMPEG_RESOLVE(library, name)                                                                                        \
    if (loaded.error.empty()) {                                                                                                    \
        dlerror();                                                                                                                 \
        f.name = reinterpret_cast<decltype(f.name)>(dlsym(library.handle, #name));                                                 \
        if (!f.name) {                                                                                                             \
            const char* reason = dlerror();                                                                                        \
            loaded.error = "cannot find " #name " in " + soname(library.stem, library.major) + ": "                               \
                + (reason ? reason : "no such symbol");                                                                            \
        }                                                                                                                          \
    }
    KEVRA_FFMPEG_FUNCTIONS(KEVRA_FFMPEG_RESOLVE)
#undef KEVRA_FFMPEG_RESOLVE
    return loaded;
}

const Loaded& loaded()
{
    // Initialising a local static is thread-safe: threads arriving during the load wait for it,
    // and the error is logged a single time.
    static const Loaded once = [] {
        Loaded result = load();
        if (!result.error.empty())
            platform::base::logMessage(platform::base::LogLevel::Error, "media: " + result.error);
        return result;
    }();
    return once;
}

} // namespace

const FfmpegFunctions* loadFfmpeg(std::string* why)
{
    const Loaded& state = loaded();
    if (!state.error.empty()) {
        // `why` is written only on failure; on success the caller's string keeps its contents.
        if (why)
            *why = state.error;
        return nullptr;
    }
    // Points into the static, so it stays valid after the call and is the same for every caller.
    return &state.functions;
}

const FfmpegFunctions& ffmpeg() { return loaded().functions; }

} // namespace platform::media
