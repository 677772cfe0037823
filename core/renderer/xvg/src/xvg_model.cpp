/*
 * Turns one vector file into render models and keeps them until the model is released. Load starts
 * the loader, which answers through OnLoaded or OnError; OnLoaded registers the glyphs and builds
 * image, shape and text models from the frame, and EndLoad then tells the waiting listeners.
 * Bitmaps and impostors go into a directory of the model's own below the cache directory, and
 * IsInsideCacheDir checks such paths before they are used. XVGModels creates the models, lists
 * them so that they can be unloaded and reloaded together, and hangs on the renderer as an
 * extension.
 */
#include <kevra/renderer/xvg/xvg_model.h>

#include <kevra/foundation/file_system.h>
#include <kevra/foundation/log.h>
#include <kevra/renderer/glyph_cache.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/text_model.h>
#include <kevra/renderer/xvg/swf_shape_exporter.h>
#include <kevra/renderer/xvg/xvg_drawing.h>
#include <kevra/renderer/xvg/xvg_impostor.h>

#include "movie_placement.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kevra::render {

namespace {

// Decides whether a model name can serve as a directory name as it stands. Dots and separators are
// refused, so "..", "a/b" and "a.xvg" go through Digest instead, as do empty names and those
// beyond 128 characters.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// FNV-1a: stable across runs and builds, so a model finds its cache again.
std::string Digest(const std::string& text)
{
    return placement::Digest("xvg", text);
}

// weakly_canonical follows links in the part of the path that exists, so a directory that is still
// to be created can be resolved too. An error gives an empty path, which IsInsideCacheDir takes as
// lying outside.
std::filesystem::path Resolved(const Path& path)
{
    std::string os = FileSystem::Get().BuildOSPath(path);
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(os.empty() ? "." : os, error), error);
    return error ? std::filesystem::path() : resolved;
}

TextModelLocal* Local(TextModel* model) { return static_cast<TextModelLocal*>(model); }

} // namespace

XVGModelLocal::XVGModelLocal(XVGModels& owner, const std::string& name, const Path& filePath, const Path& cacheDir)
    : m_owner(owner), m_name(name), m_filePath(filePath), m_cacheDir(cacheDir)
{
    ++Statistics::statics.xvg_models;
}

XVGModelLocal::~XVGModelLocal()
{
    // These models belong to the manager and have to be handed back one by one; the impostors go
    // with m_impostors.
    ModelManager& models = m_owner.GetModelManager();
    for (auto& [id, model] : m_shapeModels)
        models.ReleaseModel(model);
    for (auto& [id, model] : m_textModels)
        models.ReleaseModel(model);
    for (auto& [id, model] : m_imageModels)
        models.ReleaseModel(model);
    if (m_swfModel.impostorModel)
        models.ReleaseModel(m_swfModel.impostorModel);
    // m_loaderCallbacks unlinks itself from a running load as it goes.
    --Statistics::statics.xvg_models;
}

void XVGModelLocal::Load()
{
    switch (m_loadState) {
    case kStateNotLoaded:
        // The state changes before the loader is called, so a second Load goes to PrioritizeLoad
        // instead of starting another load. Once a load has ended, Load does nothing: a failed
        // model is not tried again.
        m_loadState = kStateLoading;
        m_loaderCallbacks.onLoaded = [this](const std::shared_ptr<xvg::FrameDef>& frame) { OnLoaded(frame); };
        m_loaderCallbacks.onError = [this](XVGLoader::Error error) { OnError(error); };
        // The conversion writes the bitmaps here: it must not land outside the cache.
        if (!IsInsideCacheDir(GetBitmapDir())) {
            LogError("XVGModelLocal::Load: cache directory '%s' lies outside '%s'", GetXVGCacheDir().GetString(), m_cacheDir.GetString());
            // This tells the listeners at once, and one of them may release the model, so nothing
            // touches it afterwards.
            OnError(XVGLoader::LoadFailed);
            return;
        }
        m_owner.GetLoader().Load(m_filePath, GetBitmapDir(), m_loaderCallbacks);
        break;
    case kStateLoading:
        m_owner.GetLoader().PrioritizeLoad(m_filePath);
        break;
    default:
        break;
    }
}

// If the load has already ended, done is called before the id is returned and is not stored, so
// removing that id later does nothing. Otherwise it waits for ExecuteLoadCallbacks.
int XVGModelLocal::AddLoadCallback(const LoadCallback& done)
{
    int id = m_nextCallbackId++;
    switch (m_loadState) {
    case kStateLoaded:
        done(kLoaded);
        break;
    case kStateUnsupported:
        done(kUnsupported);
        break;
    case kStateFailed:
        done(kFailed);
        break;
    default:
        m_loadCallbacks.emplace(id, done);
        break;
    }
    return id;
}

void XVGModelLocal::RemoveLoadCallback(int id) { m_loadCallbacks.erase(id); }

// Needs a loaded frame: m_frame is set in OnLoaded and not checked here. With 20 twips to the
// pixel, an extent of 11000 gives 550.
float XVGModelLocal::GetWidth() const { return xvg::Untwips(m_frame->bounds.Maxs().x - m_frame->bounds.Mins().x); }

float XVGModelLocal::GetHeight() const { return xvg::Untwips(m_frame->bounds.Maxs().y - m_frame->bounds.Mins().y); }

void XVGModelLocal::OnLoaded(const std::shared_ptr<xvg::FrameDef>& frame)
{
    m_frame = frame;
    for (const auto& [id, font] : m_frame->fonts)
        RegisterFont(*m_frame, font);
    // Image models come first because CreateImageModels writes them into the bitmap fills of the
    // very shapes that CreateShapeModels passes on. Listeners are told last, when the maps are
    // filled.
    CreateImageModels();
    CreateShapeModels();
    CreateTextModels();
    EndLoad(kStateLoaded);
}

void XVGModelLocal::OnError(XVGLoader::Error error)
{
    EndLoad(error == XVGLoader::UnsupportedFormat ? kStateUnsupported : kStateFailed);
}

void XVGModelLocal::EndLoad(int32_t state)
{
    // Set before the listeners run, so that one which adds another listener gets that one answered
    // at once.
    m_loadState = state;
    // The handlers hold nothing but this model, so dropping them while one runs is safe;
    // they go first because a listener may release the model.
    m_loaderCallbacks.onLoaded = nullptr;
    m_loaderCallbacks.onError = nullptr;
    ExecuteLoadCallbacks();
}

void XVGModelLocal::ExecuteLoadCallbacks()
{
    // The result is worked out up front and the swapped map is local, so the loop reads no member
    // even if a listener releases the model. The map promises no order of calls.
    LoadResult result = m_loadState == kStateLoaded ? kLoaded : m_loadState == kStateUnsupported ? kUnsupported : kFailed;
    // A listener may add or remove listeners while it is told.
    std::unordered_map<int, LoadCallback> callbacks;
    callbacks.swap(m_loadCallbacks);
    for (auto& [id, callback] : callbacks)
        callback(result);
}

// Puts the font's outlines into the owner's glyph cache under face and glyph index. Entries
// already there are kept, so Reload can call this again and refill only what is gone. A glyph
// without an outline is logged and skipped, and the rest still go in.
void XVGModelLocal::RegisterFont(const xvg::FrameDef& frame, const xvg::FontDef& font)
{
    GlyphShapeCache& cache = m_owner.GetGlyphShapeCache();
    for (const auto& [glyph, shapeId] : font.glyphs) {
        GlyphShapeCache::Key key { font.face, glyph };
        if (cache.Contains(key))
            continue;
        auto found = frame.shapes.find(shapeId);
        std::shared_ptr<Shape2D> shape = found == frame.shapes.end() ? nullptr : std::dynamic_pointer_cast<Shape2D>(found->second.shape);
        if (!shape) {
            LogWarn("XVGModelLocal::RegisterFont: could not find shape, font: %s, codepoint: %d", font.face.GetFamily(), glyph);
            continue;
        }
        cache.Set(key, std::make_shared<ShapeModelLocal>(shape, true));
    }
}

void XVGModelLocal::CreateImageModels()
{
    // Groups the bitmap fills by the id they name, so that the shapes are searched once and not
    // for each image. The pointers reach into the shapes' style lists, which must not grow until
    // the images are linked below.
    std::unordered_map<int32_t, std::vector<BitmapFillDef*>> fills;
    for (auto& [id, def] : m_frame->shapes) {
        auto* shape = dynamic_cast<Shape2D*>(def.shape.get());
        if (!shape)
            continue;
        for (FillStyle& style : shape->GetFillStyles())
            if (auto* fill = style.GetIf<BitmapFillDef>())
                fills[fill->character_id].push_back(fill);
    }
    ModelManager& models = m_owner.GetModelManager();
    for (const auto& [id, def] : m_frame->images) {
        auto used = fills.find(id);
        bool filled = used != fills.end();
        ImageModel* model = models.CreateImageModel(GetBitmapName(id), def.path, m_cacheDir, filled);
        model->Load();
        m_imageModels[id] = model;
        // Three fills that name bitmap 4 share one image model. A fill whose id has no image def
        // is left as it was.
        if (filled)
            for (BitmapFillDef* fill : used->second)
                fill->image = model;
    }
}

void XVGModelLocal::CreateShapeModels()
{
    ModelManager& models = m_owner.GetModelManager();
    // A null model leaves no entry, so GetShapeModel answers null for that id.
    for (const auto& [id, def] : m_frame->shapes)
        if (ShapeModel* model = models.CreateShapeModel(def.shape))
            m_shapeModels[id] = model;
}

void XVGModelLocal::CreateTextModels()
{
    ModelManager& models = m_owner.GetModelManager();
    // The frame keeps bounds in twips; 400 becomes 20 pixels.
    for (const auto& [id, def] : m_frame->texts)
        m_textModels[id] = models.CreateTextModel(def.shapes, def.bounds.Scale(1.0f / 20.0f));
}

// Keeps the models, the frame and the load state, so that Reload can bring everything back without
// converting the file again.
void XVGModelLocal::Unload()
{
    if (m_swfModel.impostorModel)
        m_swfModel.impostorModel->Unload();
    for (auto& [id, model] : m_imageModels)
        model->Unload();
    for (auto& [id, model] : m_shapeModels)
        model->Invalidate();
    for (auto& [id, model] : m_textModels)
        Local(model)->Unload();
}

// Follows the order of OnLoaded: glyphs, images, shapes, texts. Before the load has ended, the
// maps are empty and these loops do nothing.
void XVGModelLocal::Reload()
{
    if (m_swfModel.impostorModel)
        m_swfModel.impostorModel->Load();
    // The glyph cache may have been cleared while the context was gone.
    if (m_loadState == kStateLoaded)
        for (const auto& [id, font] : m_frame->fonts)
            RegisterFont(*m_frame, font);
    for (auto& [id, model] : m_imageModels)
        model->Load();
    for (auto& [id, model] : m_shapeModels)
        model->Preload(1);
    for (auto& [id, model] : m_textModels)
        Local(model)->Load();
}

// Compares whole path components. With the root /c/app, /c/app/x lies inside, while /c/app2
// differs in its last component, although a plain string prefix would match. A path that cannot be
// resolved counts as outside.
bool XVGModelLocal::IsInsideCacheDir(const Path& path) const
{
    std::filesystem::path root = Resolved(m_cacheDir);
    std::filesystem::path resolved = Resolved(path);
    if (root.empty() || resolved.empty())
        return false;
    auto [rootEnd, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    // Strictly below: the root itself is never the model's.
    return rootEnd == root.end() && at != resolved.end();
}

// The check is made again rather than remembered from Load, because links are resolved against the
// disk as it stands now.
bool XVGModelLocal::DeleteCacheFiles()
{
    Path dir = GetXVGCacheDir();
    if (!IsInsideCacheDir(dir)) {
        LogError("XVGModelLocal::DeleteCacheFiles: refusing '%s', which lies outside '%s'", dir.GetString(), m_cacheDir.GetString());
        return false;
    }
    return FileSystem::Get().Delete(dir);
}

// Finds only what LoadImpostor or CreateImpostor has put into m_impostors; the disk is not
// searched.
XVGImpostor* XVGModelLocal::GetImpostor(const Rectangle& rect) const
{
    auto it = m_impostors.find(GetImpostorName(rect));
    return it == m_impostors.end() ? nullptr : it->second.get();
}

// Gives null when there is no file for this rectangle yet. An earlier impostor of the same name is
// replaced and destroyed, so pointers to it go dead.
XVGImpostor* XVGModelLocal::LoadImpostor(XVGEntityImpl* entity, const Rectangle& rect)
{
    Path path = GetImpostorPath(rect);
    if (!IsInsideCacheDir(path) || !FileSystem::Get().Exists(path))
        return nullptr;
    ImageModel* image = m_owner.GetModelManager().CreateImageModel(GetName() + "-" + GetImpostorName(rect), path, m_cacheDir, false);
    if (!image)
        return nullptr;
    auto& slot = m_impostors[GetImpostorName(rect)];
    slot = std::make_unique<XVGImpostor>(entity, image);
    slot->Load();
    return slot.get();
}

// Unlike LoadImpostor, this asks for no existing file and does not load the image. It too replaces
// an earlier impostor of the same name.
XVGImpostor* XVGModelLocal::CreateImpostor(XVGEntityImpl* entity, const Rectangle& rect)
{
    Path path = GetImpostorPath(rect);
    if (!IsInsideCacheDir(path))
        return nullptr;
    FileSystem::Get().CreateDirectoryPath(GetXVGCacheDir());
    ImageModel* image = m_owner.GetModelManager().CreateImageModel(GetName() + "-" + GetImpostorName(rect), path, m_cacheDir, false);
    if (!image)
        return nullptr;
    auto& slot = m_impostors[GetImpostorName(rect)];
    slot = std::make_unique<XVGImpostor>(entity, image);
    return slot.get();
}

Path XVGModelLocal::GetXVGCacheDir() const { return Join(m_cacheDir, IsPlainName(m_name) ? m_name : Digest(m_name)); }

Path XVGModelLocal::GetBitmapDir() const { return Join(GetXVGCacheDir(), "bitmaps"); }

std::string XVGModelLocal::GetBitmapName(int id) const { return m_name + "-bitmap-" + std::to_string(id); }

// The version is part of the name, so files made under another kImpostorVersion are not picked up.
// A rectangle of 100 by 50 at the origin adds "-0.000000_0.000000_100.000000_50.000000". One
// without width or height adds nothing, so such rectangles share one name wherever they lie.
std::string XVGModelLocal::GetImpostorName(const Rectangle& rect)
{
    std::string name = "impostor-v" + std::to_string(kImpostorVersion);
    if (rect.width != 0 && rect.height != 0) {
        char suffix[160];
        std::snprintf(suffix, sizeof suffix, "-%f_%f_%f_%f", rect.x, rect.y, rect.width, rect.height);
        name += suffix;
    }
    return name;
}

Path XVGModelLocal::GetImpostorPath(const Rectangle& rect) const { return Join(GetXVGCacheDir(), GetImpostorName(rect) + ".png"); }

ShapeModel* XVGModelLocal::GetShapeModel(int32_t id) const
{
    auto found = m_shapeModels.find(id);
    return found == m_shapeModels.end() ? nullptr : found->second;
}

TextModel* XVGModelLocal::GetTextModel(int32_t id) const
{
    auto found = m_textModels.find(id);
    return found == m_textModels.end() ? nullptr : found->second;
}

ImageModel* XVGModelLocal::GetImageModel(int32_t id) const
{
    auto found = m_imageModels.find(id);
    return found == m_imageModels.end() ? nullptr : found->second;
}

XVGModels::XVGModels(ModelManager& models, GlyphShapeCache& glyphs) : m_models(models), m_glyphs(glyphs)
{
    m_models.SetXVGModelFactory(this);
    InstallXVGEntityDrawing(*GetRenderer());
}

XVGModels::~XVGModels()
{
    // The models go first, since their destructors still hand render models back to the manager.
    // The factory is cleared only if it is still this object, so that a later one stays in place.
    ReleaseAllModels();
    RemoveXVGEntityDrawing(*GetRenderer());
    if (m_models.GetXVGModelFactory() == this)
        m_models.SetXVGModelFactory(nullptr);
}

XVGModel* XVGModels::CreateXVGModel(const std::string& name, const Path& file, const Path& cacheDir)
{
    // The model is listed but not loaded; the caller starts that with Load and gives the model
    // back through ReleaseModel.
    auto* model = new XVGModelLocal(*this, name, file, cacheDir);
    m_list.PushBack(model);
    return model;
}

void XVGModels::ReleaseModel(XVGModel* model)
{
    // Every XVG model is made here; the list node unlinks it as it goes.
    delete static_cast<XVGModelLocal*>(model);
}

void XVGModels::UnloadAllModels()
{
    // The next link is read from the model after its Unload, so Unload must not release it.
    for (XVGModelLocal* model = m_list.Front(); model; model = m_list.Next(model))
        model->Unload();
}

void XVGModels::ReloadAllModels()
{
    for (XVGModelLocal* model = m_list.Front(); model; model = m_list.Next(model))
        model->Reload();
}

void XVGModels::ReleaseAllModels()
{
    // Each delete takes its model off the list, which is what ends this loop. Pointers still held
    // elsewhere go dead.
    while (XVGModelLocal* model = m_list.Back())
        delete model;
}

namespace {

// Installing and looking up share this key. The cast in GetXVGModels relies on nothing but an
// XVGExtension being stored under it.
constexpr const char* kXVGExtension = "xvg";

struct XVGExtension final : RendererExtension {
    explicit XVGExtension(Renderer& renderer) : models(renderer.GetModels(), renderer.GetGlyphManager().GetShapeCache()) {}
    XVGModels models;
};

} // namespace

void InstallXVGModels(Renderer& renderer)
{
    renderer.InstallExtension(kXVGExtension, [](Renderer& running) { return std::make_unique<XVGExtension>(running); });
}

// Null unless InstallXVGModels has set up this renderer.
XVGModels* GetXVGModels(const Renderer& renderer)
{
    auto* extension = static_cast<XVGExtension*>(renderer.GetExtension(kXVGExtension));
    return extension ? &extension->models : nullptr;
}

} // namespace kevra::render
