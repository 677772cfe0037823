/*
 * Caches the image and XVG models that views draw with, so a model with a given id is created and
 * loaded once and then shared. Lookups go by id alone; on a miss the model manager creates the
 * model, which is recorded and told to load. Clear hands the models back to the manager and
 * empties both maps.
 */
#include <kevra/viewer/view/model_maps.h>

#include <kevra/renderer/model_manager.h>
#include <kevra/renderer/renderer.h>

namespace kevra::viewer {

ModelMaps::ModelMaps(const Path& base, render::ModelManager* models)
    : m_imagesDirectory(Join(base, "images")), m_swfsDirectory(Join(base, "swfs")), m_models(models)
{
}

ModelMaps::~ModelMaps() = default;

render::ModelManager* ModelMaps::Models() const { return m_models ? m_models : render::GetModelManager(); }

// A null from create is stored as well, so a failed id is not tried again until Clear. GetXVGModel
// differs: it treats a null entry as a miss and stores successes only.
render::ImageModel* ModelMaps::FindOrLoad(const std::string& id, const std::function<render::ImageModel*()>& create)
{
    auto found = m_imageModels.find(id);
    if (found != m_imageModels.end())
        return found->second;
    render::ImageModel* model = create();
    m_imageModels.emplace(id, model);
    if (model)
        model->Load();
    return model;
}

// For a known id the path is ignored: the first caller decides which file backs the id.
render::ImageModel* ModelMaps::GetImageModel(const std::string& id, const Path& path)
{
    return FindOrLoad(id, [&] { return Models()->CreateImageModel(id, path, m_imagesDirectory, false); });
}

render::ImageModel* ModelMaps::GetImageModel(const std::string& id, const std::string& url, const Path& path)
{
    return FindOrLoad(id, [&] { return Models()->CreateImageModel(id, url, path, m_imagesDirectory, false); });
}

render::XVGModel* ModelMaps::GetXVGModel(const std::string& id, const Path& path)
{
    auto found = m_xvgModels.find(id);
    if (found != m_xvgModels.end() && found->second)
        return found->second;
    render::XVGModel* model = Models()->CreateXVGModel(id, path, m_swfsDirectory);
    if (!model)
        return nullptr;
    m_xvgModels[id] = model;
    model->Load();
    return model;
}

void ModelMaps::Clear()
{
    render::ModelManager* models = Models();
    for (auto& [id, model] : m_imageModels) {
        if (model)
            models->ReleaseModel(model);
    }
    for (auto& [id, model] : m_xvgModels) {
        if (model)
            models->ReleaseModel(model);
    }
    m_imageModels.clear();
    m_xvgModels.clear();
}

} // namespace kevra::viewer
