#pragma once

#include <kevra/foundation/path.h>

#include <functional>
#include <string>
#include <unordered_map>

namespace kevra::render {
class ImageModel;
class ModelManager;
class XVGModel;
} // namespace kevra::render

namespace kevra::viewer {

// Shares the render models of one open document among its views: one model per asset id,
// created and loaded once until Clear. The model manager owns the models.
class ModelMaps final {
public:
    // Models come from the renderer's model manager unless one is given.
    explicit ModelMaps(const Path& base, render::ModelManager* models = nullptr);
    ModelMaps(const ModelMaps&) = delete;
    ModelMaps& operator=(const ModelMaps&) = delete;
    ~ModelMaps();

    // A known id answers its model whatever path or URL comes with it.
    render::ImageModel* GetImageModel(const std::string& id, const Path& path);
    render::ImageModel* GetImageModel(const std::string& id, const std::string& url, const Path& path);
    // Null while no vector-graphics library is plugged into the model manager.
    render::XVGModel* GetXVGModel(const std::string& id, const Path& path);
    // Hands every model back to the model manager.
    void Clear();

private:
    render::ModelManager* Models() const;
    render::ImageModel* FindOrLoad(const std::string& id, const std::function<render::ImageModel*()>& create);

    Path m_imagesDirectory;
    Path m_swfsDirectory;
    render::ModelManager* m_models;
    std::unordered_map<std::string, render::ImageModel*> m_imageModels;
    std::unordered_map<std::string, render::XVGModel*> m_xvgModels;
};

} // namespace kevra::viewer
