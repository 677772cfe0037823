#pragma once

#include <kevra/foundation/list.h>
#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/renderer/image/image_model.h>
#include <kevra/renderer/image/static_image.h>
#include <kevra/renderer/shape_model.h>
#include <kevra/renderer/text_model.h>
#include <kevra/renderer/xvg_model.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kevra {
class TextView;
struct TextShapes;
}

namespace kevra::render {

class DrawingInterface;

// Counters of image loading; this manager keeps none and reports zeros.
struct ImageLoadStats {
    uint64_t loaded_bytes = 0;
    int32_t loaded_count = 0;
    uint64_t decoded_bytes = 0;
    int32_t decoded_count = 0;
    uint64_t uploaded_bytes = 0;
    int32_t uploaded_count = 0;
    uint64_t failed_bytes = 0;
    int32_t failed_count = 0;
    bool operator==(const ImageLoadStats&) const = default;
};

// The one factory of render models.
class IModelManager {
public:
    using StaticImageCallback = std::function<void(StaticImage&, bool)>;

    virtual StaticImage* CreateStaticImage(const Path& path, const StaticImageCallback& done) = 0;
    virtual void DeleteStaticImage(StaticImage* image) = 0;
    virtual ImageModel* CreateImageModel() = 0;
    virtual ImageModel* CreateImageModel(const std::string& name, const Path& file, bool powerOfTwo) = 0;
    virtual ImageModel* CreateImageModel(const std::string& name, const Path& file, const Path& cacheDirectory, bool powerOfTwo) = 0;
    virtual ImageModel* CreateImageModel(const std::string& name, const std::string& url, const Path& file, bool powerOfTwo) = 0;
    virtual ImageModel* CreateImageModel(
        const std::string& name, const std::string& url, const Path& file, const Path& cacheDirectory, bool powerOfTwo) = 0;
    virtual ImageModel* CreateImageModelFromData(const std::string& name, const ImageData& data) = 0;
    virtual ImageModel* CreateImageModelFromData(const std::string& name, const ImageData& data, const Path& cacheDirectory) = 0;
    virtual ShapeModel* CreateShapeModel(const std::shared_ptr<DrawingInterface>& drawing) = 0;
    virtual TextModel* CreateTextModel(const TextView& view) = 0;
    virtual TextModel* CreateTextModel(const TextShapes& shapes, const TBounds2D<float>& bounds) = 0;
    virtual int32_t GetNumLoadingModels() const = 0;
    virtual int32_t GetNumProcessingModels() const = 0;
    virtual ImageLoadStats GetImageLoadStats() const = 0;
    virtual void UnloadAllModels() = 0;
    virtual void ReloadAllModels() = 0;
    virtual void ReleaseAllModels() = 0;
    virtual void ReleaseModel(ImageModel* model) = 0;
    virtual void ReleaseModel(ShapeModel* model) = 0;
    virtual void ReleaseModel(TextModel* model) = 0;

protected:
    ~IModelManager() = default;
};

// Keeps every live model in a list of its kind and acts on all of them when the graphics
// context goes or comes back, or when the renderer is reset. A model unlinks itself when
// destroyed; the lists own nothing. Main thread only.
class ModelManager final : public IModelManager {
public:
    using ImageModels = LinkedList<ImageModelLocal, &ImageModelLocal::link>;
    using ShapeModels = LinkedList<ShapeModelLocal, &ShapeModelLocal::m_listLink>;
    using StaticImages = LinkedList<StaticImageImpl, &StaticImageImpl::link>;
    using TextModels = LinkedList<TextModelLocal, &TextModelLocal::m_listLink>;

    ModelManager() = default;
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    // None, linking nothing, when the static image cannot be made.
    StaticImage* CreateStaticImage(const Path& path, const StaticImageCallback& done) override;
    void DeleteStaticImage(StaticImage* image) override;
    ImageModel* CreateImageModel() override;
    ImageModel* CreateImageModel(const std::string& name, const Path& file, bool powerOfTwo) override;
    ImageModel* CreateImageModel(const std::string& name, const Path& file, const Path& cacheDirectory, bool powerOfTwo) override;
    ImageModel* CreateImageModel(const std::string& name, const std::string& url, const Path& file, bool powerOfTwo) override;
    ImageModel* CreateImageModel(
        const std::string& name, const std::string& url, const Path& file, const Path& cacheDirectory, bool powerOfTwo) override;
    ImageModel* CreateImageModelFromData(const std::string& name, const ImageData& data) override;
    ImageModel* CreateImageModelFromData(const std::string& name, const ImageData& data, const Path& cacheDirectory) override;
    // The drawing is a vector shape; the model shares it. None for any other drawing.
    ShapeModel* CreateShapeModel(const std::shared_ptr<DrawingInterface>& drawing) override;
    ShapeModelLocal* CreateShapeModel(const std::shared_ptr<Shape2D>& shape);
    // Centred on the origin.
    TextModel* CreateTextModel(const TextView& view) override;
    // Bounds in pixels.
    TextModel* CreateTextModel(const TextShapes& shapes, const TBounds2D<float>& bounds) override;

    int32_t GetNumLoadingModels() const override;
    int32_t GetNumProcessingModels() const override;
    ImageLoadStats GetImageLoadStats() const override { return {}; }

    void UnloadAllModels() override;
    void ReloadAllModels() override;
    // Destroys every model; holders of model pointers must drop them.
    void ReleaseAllModels() override;
    void ReleaseModel(ImageModel* model) override;
    void ReleaseModel(ShapeModel* model) override;
    void ReleaseModel(TextModel* model) override;

    const ImageModels& GetImageModels() const { return m_imageModels; }
    const ShapeModels& GetShapeModels() const { return m_shapeModels; }
    const StaticImages& GetStaticImages() const { return m_staticImages; }
    const TextModels& GetTextModels() const { return m_textModels; }

    // SWF models exist only once a factory is set; it stays set until cleared with null.
    void SetXVGModelFactory(XVGModelFactory* factory) { m_xvg = factory; }
    XVGModelFactory* GetXVGModelFactory() const { return m_xvg; }
    // Null without a factory. The cache directory defaults to the image models' one.
    XVGModel* CreateXVGModel(const std::string& name, const Path& file);
    XVGModel* CreateXVGModel(const std::string& name, const Path& file, const Path& cacheDir);
    void ReleaseModel(XVGModel* model);

private:
    ImageModel* Link(std::unique_ptr<ImageModelLocal> model);

    ImageModels m_imageModels;
    ShapeModels m_shapeModels;
    StaticImages m_staticImages;
    TextModels m_textModels;
    XVGModelFactory* m_xvg = nullptr;
};

} // namespace kevra::render
