#pragma once

#include <kevra/foundation/log.h>
#include <kevra/viewer/scene/components.h>
#include <kevra/viewer/scene/document.h>

#include <core/kdom/xml/deserialize.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kevra::viewer::testing {

// Reads a hand-written document of tests/data with the real reader.
inline tinykdom2::Kevra ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(KEVRA_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(file) << name;
    tinykdom2::Kevra model;
    tinykdom2::xml::DeserializeResult result = tinykdom2::xml::Deserialize(file, model);
    EXPECT_FALSE(result.IsUnknown()) << name << ": " << result.Message();
    EXPECT_FALSE(result.IsFailed()) << name << ": " << result.Message();
    return model;
}

inline std::unique_ptr<Document> LoadFixture(const std::string& name) { return std::make_unique<Document>(ReadFixture(name)); }

// The document object of that id, as its concrete kind.
template <class T>
const T& ObjectById(const tinykdom2::Kevra& model, const std::string& id)
{
    for (const auto& object : model.GetZObjects()) {
        if (object && object->GetId().str() == id) {
            if (auto* typed = dynamic_cast<const T*>(object.get()))
                return *typed;
        }
    }
    ADD_FAILURE() << "no object " << id;
    throw std::runtime_error("missing fixture object " + id);
}

// Stands in for the scene's id lookup: objects are only compared, never used, so any
// distinct addresses do. A miss logs as the scene's lookup does.
class FakeObjectLookup final {
public:
    void Add(const std::string& id) { m_objects.emplace(id, reinterpret_cast<ZObject*>(&m_storage[m_objects.size()])); }
    ZObject* Get(const std::string& id) const { return m_objects.at(id); }
    ZObject* GetObjectByStringId(const std::string& id) const
    {
        auto it = m_objects.find(id);
        if (it == m_objects.end()) {
            LogWarn("Couldn't find object for id: '%s'", id.c_str());
            return nullptr;
        }
        return it->second;
    }

private:
    alignas(16) char m_storage[16][16] {};
    std::map<std::string, ZObject*> m_objects;
};

// Builds a document in code, for shapes of scene the reader's fixtures would only obscure.
class ModelBuilder final {
public:
    explicit ModelBuilder(tinykdom2::KevraType::Value kind = tinykdom2::KevraType::kConvertedFromCore) { m_model.SetKevraType(kind); }

    template <class T>
    T& Add(const std::string& id, tinykdom2::Transform placement = {})
    {
        auto object = std::make_unique<T>();
        object->SetId(id);
        object->SetLocalToWorld(placement);
        T& added = *object;
        m_objects.push_back(std::move(object));
        return added;
    }
    // A width × height box centred on (x, y).
    template <class T>
    T& AddBox(const std::string& id, double x, double y, double width, double height)
    {
        T& object = Add<T>(id, tinykdom2::Transform(x, y, 1, 0));
        object.SetWidth(width);
        object.SetHeight(height);
        return object;
    }
    void AddUnknown(const std::string& id)
    {
        auto object = tinykdom2::ZObject::CreateByName("zHologram");
        object->SetId(id);
        m_objects.push_back(std::move(object));
    }
    tinykdom2::Kevra& Model() { return m_model; }

    std::unique_ptr<Document> Build()
    {
        m_model.SetZObjects(std::move(m_objects));
        return std::make_unique<Document>(std::move(m_model));
    }

private:
    tinykdom2::Kevra m_model;
    std::vector<std::unique_ptr<tinykdom2::ZObject>> m_objects;
};

template <class T>
std::string Printed(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace kevra::viewer::testing
