#pragma once

namespace kevra::render {

class ImageModel;

// The image of a Scaleform fallback's impostor bitmap, shared by every fallback entity of
// one model; the model unloads, reloads and releases it with its own.
struct SWFModel {
    ImageModel* impostorModel = nullptr;
};

} // namespace kevra::render
