/*
 * Creates the renderer's models and keeps image, shape, text and static image models in one linked
 * list per kind, so that they can be unloaded, reloaded or destroyed together. Callers get raw
 * pointers and give them back through the release methods; what is left goes in ReleaseAllModels.
 * Vector graphics are not in these lists: their calls are passed to m_xvg, which may be null.
 */
#include <kevra/renderer/model_manager.h>

#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/scene_impl.h>
#include <kevra/renderer/shape2d/shape2d.h>

namespace kevra::render {

// The list holds the implementation while the caller gets its interface; DeleteStaticImage goes
// back from one to the other. A failed creation is never linked.
StaticImage* ModelManager::CreateStaticImage(const Path& path, const StaticImageCallback& done)
{
    StaticImageImpl* image = StaticImageImpl::Create(path, done);
    if (!image)
        return nullptr;
    m_staticImages.PushBack(image);
    return &image->GetInterface();
}

void ModelManager::DeleteStaticImage(StaticImage* image)
{
    if (image)
        StaticImageImpl::Delete(&image->Impl());
}

// From release() on, no smart pointer owns the model: it lives until ReleaseModel or
// ReleaseAllModels deletes it. The image creation overloads all end here.
ImageModel* ModelManager::Link(std::unique_ptr<ImageModelLocal> model)
{
    ImageModelLocal* raw = model.release();
    m_imageModels.PushBack(raw);
    return raw;
}

ImageModel* ModelManager::CreateImageModel()
{
    return Link(std::make_unique<ImageModelLocal>());
}

ImageModel* ModelManager::CreateImageModel(const std::string& name, const Path& file, bool powerOfTwo)
{
    return Link(std::make_unique<ImageModelLocal>(name, file, powerOfTwo));
}

ImageModel* ModelManager::CreateImageModel(const std::string& name, const Path& file, const Path& cacheDirectory, bool powerOfTwo)
{
    return Link(std::make_unique<ImageModelLocal>(name, file, cacheDirectory, powerOfTwo));
}

ImageModel* ModelManager::CreateImageModel(const std::string& name, const std::string& url, const Path& file, bool powerOfTwo)
{
    return Link(std::make_unique<ImageModelLocal>(name, url, file, powerOfTwo));
}

ImageModel* ModelManager::CreateImageModel(
    const std::string& name, const std::string& url, const Path& file, const Path& cacheDirectory, bool powerOfTwo)
{
    return Link(std::make_unique<ImageModelLocal>(name, url, file, cacheDirectory, powerOfTwo));
}

ImageModel* ModelManager::CreateImageModelFromData(const std::string& name, const ImageData& data)
{
    return Link(std::make_unique<ImageModelLocal>(name, data));
}

ImageModel* ModelManager::CreateImageModelFromData(const std::string& name, const ImageData& data, const Path& cacheDirectory)
{
    return Link(std::make_unique<ImageModelLocal>(name, data, cacheDirectory));
}

// The cast result selects the Shape2D overload, so this does not call itself. A null drawing, or
// one that is not a Shape2D, becomes a null pointer and yields no model.
ShapeModel* ModelManager::CreateShapeModel(const std::shared_ptr<DrawingInterface>& drawing)
{
    return CreateShapeModel(std::dynamic_pointer_cast<Shape2D>(drawing));
}

ShapeModelLocal* ModelManager::CreateShapeModel(const std::shared_ptr<Shape2D>& shape)
{
    if (!shape)
        return nullptr;
    auto* model = new ShapeModelLocal(shape, true);
    m_shapeModels.PushBack(model);
    return model;
}

// A missing player or m_xvg counts as zero: 3 loading images, no player and 2 vector graphics jobs
// give 5.
int32_t ModelManager::GetNumLoadingModels() const
{
    ScaleformPlayer* player = GetRenderer()->GetScaleformPlayer();
    return ImageModelLocal::GetNumLoadingImages() + (player ? player->GetLoadQueueLength() : 0) + (m_xvg ? m_xvg->GetNumLoadJobs() : 0);
}

int32_t ModelManager::GetNumProcessingModels() const
{
    ScaleformPlayer* player = GetRenderer()->GetScaleformPlayer();
    return ImageModelLocal::GetNumPreprocessingImages() + (player ? player->GetRTTQueueLength() : 0);
}

namespace {
// Reads the next model before calling f, so f may unlink or delete the model it is given, but not
// the one after it.
template <typename List, typename F>
void ForEach(const List& list, F&& f)
{
    for (auto* model = list.Front(); model;) {
        auto* next = list.Next(model);
        f(*model);
        model = next;
    }
}
} // namespace

// Models stay linked and pointers to them stay valid; only their content is dropped, and
// ReloadAllModels walks the same lists to bring it back.
void ModelManager::UnloadAllModels()
{
    if (m_xvg)
        m_xvg->UnloadAllModels();
    ForEach(m_imageModels, [](ImageModelLocal& model) { model.Unload(); });
    ForEach(m_shapeModels, [](ShapeModelLocal& model) { model.Invalidate(); });
    ForEach(m_staticImages, [](StaticImageImpl& image) { image.Unload(); });
    ForEach(m_textModels, [](TextModelLocal& model) { model.Unload(); });
}

void ModelManager::ReloadAllModels()
{
    if (m_xvg)
        m_xvg->ReloadAllModels();
    ForEach(m_imageModels, [](ImageModelLocal& model) { model.Load(); });
    ForEach(m_shapeModels, [](ShapeModelLocal& model) { model.Preload(1); });
    ForEach(m_staticImages, [](StaticImageImpl& image) { image.Reload(); });
    ForEach(m_textModels, [](TextModelLocal& model) { model.Load(); });
}

void ModelManager::ReleaseAllModels()
{
    // Entities that are still alive learn of it first, so that they neither draw nor free
    // what is about to go.
    SceneImpl::ForgetAllModels();
    // Vector graphics go first: they release image, shape and text models of their own.
    if (m_xvg)
        m_xvg->ReleaseAllModels();
    // The back is read anew on each turn, so it does not matter if one deletion takes other models
    // along. The loops end only because a destroyed model leaves its list; a destructor that
    // stopped unlinking would make them run on freed memory.
    while (ImageModelLocal* model = m_imageModels.Back())
        delete model;
    while (ShapeModelLocal* model = m_shapeModels.Back())
        delete model;
    while (StaticImageImpl* image = m_staticImages.Back())
        StaticImageImpl::Delete(image);
    while (TextModelLocal* model = m_textModels.Back())
        delete model;
}

XVGModel* ModelManager::CreateXVGModel(const std::string& name, const Path& file)
{
    return CreateXVGModel(name, file, kDefaultCacheDir);
}

// Returns null when there is no m_xvg, so callers must be ready for that.
XVGModel* ModelManager::CreateXVGModel(const std::string& name, const Path& file, const Path& cacheDir)
{
    return m_xvg ? m_xvg->CreateXVGModel(name, file, cacheDir) : nullptr;
}

// Must go through m_xvg, which made the model, and not through delete as for the kinds below.
void ModelManager::ReleaseModel(XVGModel* model)
{
    if (model && m_xvg)
        m_xvg->ReleaseModel(model);
}

TextModel* ModelManager::CreateTextModel(const TextView& view)
{
    auto* model = new TextModelLocal(view);
    m_textModels.PushBack(model);
    return model;
}

TextModel* ModelManager::CreateTextModel(const TextShapes& shapes, const TBounds2D<float>& bounds)
{
    auto* model = new TextModelLocal(shapes, bounds);
    m_textModels.PushBack(model);
    return model;
}

// Deletes through the interface type, so the interfaces need virtual destructors. A null model is
// allowed, as delete ignores it.
void ModelManager::ReleaseModel(TextModel* model)
{
    delete model;
}

void ModelManager::ReleaseModel(ImageModel* model)
{
    delete model;
}

void ModelManager::ReleaseModel(ShapeModel* model)
{
    delete model;
}

} // namespace kevra::render
