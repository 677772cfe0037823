#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/path.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kevra::render {

// The render model of one SWF shown natively. Main thread only.
class XVGModel {
public:
    enum LoadResult : int32_t { kLoaded = 0, kFailed = 1, kUnsupported = 2 };
    using LoadCallback = std::function<void(LoadResult)>;

    virtual void Load() = 0;
    virtual int AddLoadCallback(const LoadCallback& done) = 0;
    virtual void RemoveLoadCallback(int id) = 0;
    // These three need a loaded frame.
    virtual const TBounds2D<float>& GetModelBounds() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual bool IsSupported() const = 0;
    virtual ~XVGModel() = default;
};

// The vector-graphics library links the renderer, not the other way round: it plugs its
// models and its loader into the model manager through this.
class XVGModelFactory {
public:
    virtual XVGModel* CreateXVGModel(const std::string& name, const Path& file, const Path& cacheDir) = 0;
    virtual void ReleaseModel(XVGModel* model) = 0;
    virtual void UnloadAllModels() = 0;
    virtual void ReloadAllModels() = 0;
    virtual void ReleaseAllModels() = 0;
    virtual int32_t GetNumLoadJobs() const = 0;

protected:
    ~XVGModelFactory() = default;
};

} // namespace kevra::render
