#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/renderer/xvg/frame_def.h>
#include <kevra/renderer/xvg/xvg_loader.h>
#include <kevra/renderer/swf_model.h>
#include <kevra/renderer/xvg_model.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kevra::render {

class GlyphShapeCache;
class Renderer;
class ImageModel;
class ModelManager;
class ShapeModel;
class TextModel;
class XVGModels;
class XVGEntityImpl;
class XVGImpostor;

// One SWF's first frame, converted on the job thread, with the image, shape and text
// models made of it and the names of its disk cache.
class XVGModelLocal final : public XVGModel {
public:
    static constexpr int kImpostorVersion = 11;

    XVGModelLocal(XVGModels& owner, const std::string& name, const Path& filePath, const Path& cacheDir);
    XVGModelLocal(const XVGModelLocal&) = delete;
    XVGModelLocal& operator=(const XVGModelLocal&) = delete;
    ~XVGModelLocal() override;

    void Load() override;
    int AddLoadCallback(const LoadCallback& done) override;
    void RemoveLoadCallback(int id) override;
    const TBounds2D<float>& GetModelBounds() const override { return m_frame->modelBounds; }
    float GetWidth() const override;
    float GetHeight() const override;
    bool IsSupported() const override { return m_loadState == kStateLoaded; }

    void Unload();
    void Reload();
    // Removes the model's cache directory; refused (false) when it does not resolve below
    // the cache directory.
    bool DeleteCacheFiles();

    const std::string& GetName() const { return m_name; }
    const Path& GetFilePath() const { return m_filePath; }
    const Path& GetCacheDir() const { return m_cacheDir; }
    // The cache directory's entry for this model: the name itself when it is a plain
    // identifier, else a digest of it, so that no name can reach outside the cache.
    Path GetXVGCacheDir() const;
    Path GetBitmapDir() const;
    std::string GetBitmapName(int id) const;
    static std::string GetImpostorName(const Rectangle& rect);
    Path GetImpostorPath(const Rectangle& rect) const;

    // The impostor of a clip rectangle: the one held, one made from a file already in the
    // cache (its bitmap loading), or a new one whose bitmap is still to be rendered.
    XVGImpostor* GetImpostor(const Rectangle& rect) const;
    XVGImpostor* LoadImpostor(XVGEntityImpl* entity, const Rectangle& rect);
    XVGImpostor* CreateImpostor(XVGEntityImpl* entity, const Rectangle& rect);

    SWFModel& GetSWFModel() { return m_swfModel; }
    XVGModels& GetOwner() const { return m_owner; }
    const std::shared_ptr<xvg::FrameDef>& GetFrame() const { return m_frame; }
    int32_t GetLoadState() const { return m_loadState; }
    ShapeModel* GetShapeModel(int32_t id) const;
    TextModel* GetTextModel(int32_t id) const;
    ImageModel* GetImageModel(int32_t id) const;

    ListNode m_listLink;

private:
    enum LoadState : int32_t { kStateNotLoaded = 0, kStateLoading = 1, kStateLoaded = 2, kStateUnsupported = 3, kStateFailed = 4 };

    void OnLoaded(const std::shared_ptr<xvg::FrameDef>& frame);
    void OnError(XVGLoader::Error error);
    void RegisterFont(const xvg::FrameDef& frame, const xvg::FontDef& font);
    void CreateImageModels();
    void CreateShapeModels();
    void CreateTextModels();
    void ExecuteLoadCallbacks();
    void EndLoad(int32_t state);
    bool IsInsideCacheDir(const Path& path) const;

    XVGModels& m_owner;
    std::string m_name;
    Path m_filePath;
    Path m_cacheDir;
    int m_nextCallbackId = 1;
    std::unordered_map<int, LoadCallback> m_loadCallbacks;
    std::shared_ptr<xvg::FrameDef> m_frame;
    int32_t m_loadState = kStateNotLoaded;
    XVGLoader::Callbacks m_loaderCallbacks;
    std::unordered_map<int32_t, ShapeModel*> m_shapeModels;
    std::unordered_map<int32_t, TextModel*> m_textModels;
    std::unordered_map<int32_t, ImageModel*> m_imageModels;
    SWFModel m_swfModel;
    // Last, so that they go first: they release their images through the model manager.
    std::unordered_map<std::string, std::unique_ptr<XVGImpostor>> m_impostors;
};

// The process's one XVG loader and the list of live XVG models, plugged into a model
// manager for as long as it lives. Made by whoever starts the renderer.
class XVGModels final : public XVGModelFactory {
public:
    using List = LinkedList<XVGModelLocal, &XVGModelLocal::m_listLink>;

    XVGModels(ModelManager& models, GlyphShapeCache& glyphs);
    XVGModels(const XVGModels&) = delete;
    XVGModels& operator=(const XVGModels&) = delete;
    ~XVGModels();

    XVGModel* CreateXVGModel(const std::string& name, const Path& file, const Path& cacheDir) override;
    void ReleaseModel(XVGModel* model) override;
    void UnloadAllModels() override;
    void ReloadAllModels() override;
    void ReleaseAllModels() override;
    int32_t GetNumLoadJobs() const override { return m_loader.GetNumLoadJobs(); }

    ModelManager& GetModelManager() const { return m_models; }
    GlyphShapeCache& GetGlyphShapeCache() const { return m_glyphs; }
    XVGLoader& GetLoader() { return m_loader; }
    const List& GetModels() const { return m_list; }

private:
    ModelManager& m_models;
    GlyphShapeCache& m_glyphs;
    // Declared before the models so that it outlives them.
    XVGLoader m_loader;
    List m_list;
};

// Makes XVG models part of the renderer for its life: created over its model manager and
// its glyph shape cache now when it runs, and at each later `Init`. Idempotent.
void InstallXVGModels(Renderer& renderer);
// The renderer's XVG models; null before `InstallXVGModels` or outside `Init`..`Shutdown`.
XVGModels* GetXVGModels(const Renderer& renderer);

} // namespace kevra::render
