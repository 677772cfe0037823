/*
 * Implements the scene entities that show vector shapes and images, and the public facades that
 * forward to them. A canvas draws shape models that may be shared; a model whose meshes depend on
 * the transform is copied, so that each entity can tessellate for its own. An image entity
 * stretches the clipped part of its image over its size with a model matrix that is rebuilt when
 * size, clip or transform change. Both keep raw model pointers, so ForgetModels exists to drop
 * them without touching the models.
 */
#include <kevra/renderer/entity_impl.h>

#include <kevra/renderer/image/image_manager.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>
#include <kevra/renderer/shape2d/shape2d.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/statistics.h>
#include <kevra/renderer/transform.h>
#include <kevra/renderer/view.h>

#include <glm/ext/matrix_transform.hpp>

#include <algorithm>

namespace kevra::render {

// Canvas entities.

CanvasEntityImpl::~CanvasEntityImpl()
{
    ModelManager* models = GetModelManager();
    // Covers the models this entity created, not those passed in from outside, which stay with
    // their owner. Without a manager to take them back they are deleted here.
    for (ShapeModelLocal* model : m_ownedModels) {
        if (models)
            models->ReleaseModel(static_cast<ShapeModel*>(model));
        else
            delete model;
    }
}

bool CanvasEntityImpl::Insert(const std::shared_ptr<DrawingInterface>& drawing)
{
    ModelManager* models = GetModelManager();
    ShapeModelLocal* model = models ? models->CreateShapeModel(std::dynamic_pointer_cast<Shape2D>(drawing)) : nullptr;
    if (!model)
        return false;
    // If the model depends on the transform, this call shows a copy of it; the original is still
    // owned and released with the entity.
    Insert(model);
    m_ownedModels.push_back(model);
    return true;
}

void CanvasEntityImpl::Insert(ShapeModelLocal* model)
{
    if (!model)
        return;
    m_boundsDirty = true;
    if (model->IsTransformDependent()) {
        // Its meshes follow one transform: each entity tessellates a copy for its own.
        ShapeModelLocal* copy = GetModelManager()->CreateShapeModel(model->GetSharedShape());
        // The copy gets the current transform now; later changes reach it through SetTransform.
        copy->SetTransform(GetTransform());
        m_ownedModels.push_back(copy);
        m_shapes.push_back(copy);
    } else {
        // Shared, not owned: the model has to outlive its use by this entity.
        m_shapes.push_back(model);
    }
    // The spatial index must see the new extent.
    InvalidateWorldBounds();
}

void CanvasEntityImpl::SetTransform(const glm::dmat4& transform)
{
    EntityImpl::SetTransform(transform);
    for (ShapeModelLocal* shape : m_shapes) {
        // Only transform-dependent shapes need new meshes, and those are this entity's own copies,
        // so other entities are not affected.
        if (shape->IsTransformDependent()) {
            shape->SetTransform(transform);
            shape->UpdateIfNeeded();
        }
    }
}

void CanvasEntityImpl::SetFillTransform(const glm::mat3& transform)
{
    // This is set on the model itself, so for a shared model it is not confined to this entity.
    for (ShapeModelLocal* shape : m_shapes)
        shape->SetFillTransform(transform);
}

void CanvasEntityImpl::Precache()
{
    for (ShapeModelLocal* shape : m_shapes)
        shape->Preload(1);
}

TBounds2D<float> CanvasEntityImpl::GetBounds()
{
    // Cached until Insert or ForgetModels marks it stale. An empty canvas reports the default
    // bounds instead of an empty box.
    if (!m_boundsDirty)
        return m_localBounds;
    if (m_shapes.empty()) {
        m_localBounds = kDefaultLocalBounds;
    } else {
        // Without clearing, the box would keep the previous extent. Two opposite corners of each
        // shape's rectangle are enough to enclose it.
        m_localBounds.Clear();
        for (ShapeModelLocal* shape : m_shapes) {
            Rectangle r = shape->GetShape2D().GetBounds();
            m_localBounds.AddPoint(glm::vec2(static_cast<float>(r.x), static_cast<float>(r.y)));
            m_localBounds.AddPoint(glm::vec2(static_cast<float>(r.x + r.width), static_cast<float>(r.y + r.height)));
        }
    }
    m_boundsDirty = false;
    return m_localBounds;
}

float CanvasEntityImpl::GetWindowScale(const View& view)
{
    // The matrices are multiplied in double and narrowed to float afterwards, which keeps
    // precision when large translations cancel out. The larger of the two window extents is
    // returned.
    glm::vec2 size = transform::LocalSizeToWindow(GetBounds().GetSize(), glm::mat4(view.view_projection * GetTransform()), view.viewport);
    return std::max(size.x, size.y);
}

// Image entities.

ImageEntityImpl::ImageEntityImpl(SceneImpl& scene)
    : EntityImpl(scene, Entity::kImage, m_imageFacade)
{
    ++Statistics::statics.image_entities;
    // Makes the matrix valid even if no setter is called.
    UpdateModelMatrix();
}

void CanvasEntityImpl::ForgetModels()
{
    // Clearing the owned list without releasing means the destructor will not hand these models
    // back a second time.
    m_shapes.clear();
    m_ownedModels.clear();
    m_boundsDirty = true;
}

void ImageEntityImpl::ForgetModels()
{
    m_model = nullptr;
    // The callback is forgotten without asking the model to remove it, so the model is not
    // accessed here or in the destructor.
    m_callbackModel = nullptr;
    m_callbackId = 0;
}

ImageEntityImpl::~ImageEntityImpl()
{
    --Statistics::statics.image_entities;
    // The registered callback captures `this`, so it must not outlive the entity.
    RemoveLoadCallback();
}

void ImageEntityImpl::RemoveLoadCallback()
{
    if (m_callbackModel && m_callbackId != 0)
        m_callbackModel->RemoveLoadCallback(m_callbackId);
    m_callbackModel = nullptr;
    m_callbackId = 0;
}

void ImageEntityImpl::SetModel(ImageModel* model, const LoadCallback& loaded)
{
    // Drops the callback of the earlier model first, so a late answer from it cannot reach the new
    // caller.
    RemoveLoadCallback();
    m_model = model;
    if (model && loaded) {
        // Set before registering, because the callback may run inside AddLoadCallback and has to
        // find it in order to clear it.
        m_callbackModel = model;
        m_callbackId = model->AddLoadCallback([this, model, loaded](bool ok) {
            // A model answers once, at once when it is done already: nothing stays registered.
            if (m_callbackModel == model)
                m_callbackModel = nullptr;
            loaded(m_imageFacade, ok);
        });
        // If the answer came during the call, the id was assigned after the callback had finished
        // and refers to nothing.
        if (!m_callbackModel)
            m_callbackId = 0;
    }
}

ImageModel* ImageEntityImpl::GetModel() const
{
    // Falls back to the manager's default image, so file and resolution queries describe that
    // image while no model is set. The result can be null without a manager.
    if (m_model)
        return m_model;
    ImageManager* images = GetImageManager();
    return images ? images->GetDefaultModel() : nullptr;
}

Path ImageEntityImpl::GetImageFile() const
{
    ImageModel* model = GetModel();
    return model ? model->GetFilePath() : Path(NONE);
}

glm::ivec2 ImageEntityImpl::GetImageResolution() const
{
    ImageModel* model = GetModel();
    return model ? glm::ivec2(model->GetWidth(), model->GetHeight()) : glm::ivec2(0, 0);
}

void ImageEntityImpl::SetSize(float width, float height)
{
    m_size = glm::vec2(width, height);
    UpdateModelMatrix();
    // The bounds derive from the size, so the world bounds change with it. The clip only selects
    // which part of the image fills that size, so SetClipRect needs no such call.
    InvalidateWorldBounds();
}

void ImageEntityImpl::SetClipRect(float x, float y, float width, float height)
{
    m_clip = TBounds2D<float>(glm::vec2(x, y), glm::vec2(x + width, y + height)).Intersect(kDefaultLocalBounds);
    UpdateModelMatrix();
}

void ImageEntityImpl::SetTransform(const glm::dmat4& transform)
{
    EntityImpl::SetTransform(transform);
    // Must follow the base call, as the matrix is built from GetTransform().
    UpdateModelMatrix();
}

TBounds2D<float> ImageEntityImpl::GetBounds()
{
    // The image is centred on its origin: size 200 × 100 spans -100 to 100 and -50 to 50.
    return TBounds2D<float>(-m_size * 0.5f, m_size * 0.5f);
}

void ImageEntityImpl::UpdateModelMatrix()
{
    glm::dvec2 c = glm::dvec2(m_clip.GetCenter());
    glm::dvec2 s = glm::dvec2(m_clip.GetSize());
    // Scales the clip rectangle up to the full size and moves its centre to the origin. For width
    // 200 and a clip from x = 0 to 0.5, sx is 400 and the shift -0.25 × 400 = -100, so the clip's
    // edges land at -100 and 100. The clip needs a non-zero width and height, as both are
    // divisors.
    double sx = static_cast<double>(m_size.x) / s.x;
    double sy = static_cast<double>(m_size.y) / s.y;
    glm::dmat4 m(1.0);
    m[0][0] = sx;
    m[1][1] = sy;
    m[3][0] = -c.x * sx;
    m[3][1] = -c.y * sy;
    m_modelMatrix = GetTransform() * m;
}

// Facades.

void CanvasEntity::Insert(const std::shared_ptr<DrawingInterface>& drawing)
{
    // The downcasts in these facades rely on each facade being paired with its own implementation
    // type.
    static_cast<CanvasEntityImpl*>(EntityImpl::GetImplForEntity(*this))->Insert(drawing);
}

void CanvasEntity::Insert(ShapeModel* model)
{
    // A model of another class turns into null here, which Insert ignores.
    static_cast<CanvasEntityImpl*>(EntityImpl::GetImplForEntity(*this))->Insert(dynamic_cast<ShapeModelLocal*>(model));
}

void CanvasEntity::SetFillTransform(const glm::mat3& transform)
{
    static_cast<CanvasEntityImpl*>(EntityImpl::GetImplForEntity(*this))->SetFillTransform(transform);
}

void ImageEntity::SetModel(ImageModel* model, const std::function<void(ImageEntity&, bool)>& loaded)
{
    static_cast<ImageEntityImpl*>(EntityImpl::GetImplForEntity(*this))->SetModel(model, loaded);
}

void ImageEntity::SetSize(float width, float height)
{
    static_cast<ImageEntityImpl*>(EntityImpl::GetImplForEntity(*this))->SetSize(width, height);
}

void ImageEntity::SetClipRect(float x, float y, float width, float height)
{
    static_cast<ImageEntityImpl*>(EntityImpl::GetImplForEntity(*this))->SetClipRect(x, y, width, height);
}

Path ImageEntity::GetImageFile() const
{
    return static_cast<const ImageEntityImpl*>(EntityImpl::GetImplForEntity(*this))->GetImageFile();
}

glm::ivec2 ImageEntity::GetImageResolution() const
{
    return static_cast<const ImageEntityImpl*>(EntityImpl::GetImplForEntity(*this))->GetImageResolution();
}

} // namespace kevra::render
