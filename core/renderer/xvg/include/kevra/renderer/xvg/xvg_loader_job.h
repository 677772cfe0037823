#pragma once

#include <kevra/engine/job_system.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/stream.h>
#include <kevra/renderer/xvg/frame_def.h>

#include <cstdint>

namespace kevra::render {

struct XVGLoaderJobData {
    XVGLoaderJobData() : swfPath(NONE), bitmapDir(NONE) {}
    XVGLoaderJobData(const Path& swf, const Path& bitmaps) : swfPath(swf), bitmapDir(bitmaps) {}

    bool GetData(Stream& stream) const;
    // The size is not consulted.
    static XVGLoaderJobData Create(Stream& stream, int size);

    Path swfPath;
    Path bitmapDir;
};

// The converted and merged first frame, present only for a supported file that loaded.
// Moved, never copied.
struct XVGLoaderJobResult {
    XVGLoaderJobResult() = default;
    XVGLoaderJobResult(XVGLoaderJobResult&&) = default;
    XVGLoaderJobResult& operator=(XVGLoaderJobResult&&) = default;

    bool GetData(Stream& stream) const;
    static XVGLoaderJobResult Create(Stream& stream, int size);

    int32_t status = 0; // the SWF loader's result
    bool supported = false;
    xvg::FrameDef frame;
};

// Reads, converts, judges and merges one SWF on the job thread. The renderer's start gives
// it job type number 7.
struct XVGLoaderJob final : Job<XVGLoaderJobResult, XVGLoaderJobData> {
    static XVGLoaderJobResult Execute(int32_t id, XVGLoaderJobData data);
};

} // namespace kevra::render
