#pragma once

#include <kevra/foundation/color.h>
#include <kevra/foundation/log.h>
#include <kevra/foundation/rectangle.h>
#include <kevra/foundation/transform2d.h>
#include <kevra/text/character_style_container.h>
#include <kevra/text/font_face_id.h>
#include <kevra/text/paragraph_style_container.h>
#include <kevra/text/text.h>
#include <kevra/viewer/scene/components.h>

#include <core/kdom/model.h>

#include <optional>
#include <string>
#include <vector>

// Conversions from document-model values to the viewer's own types. All are pure but the
// two that resolve references through a scene (any type with
// `ZObject* GetObjectByStringId(const std::string&)`, which logs its own misses).
namespace kevra::viewer {

std::string FromKdomTypeToString(const std::optional<tinykdom2::String>& text);
// A fill type unknown to the schema fills solid.
int FromKdomType(const tinykdom2::FillType& fill);
Transform2D FromKdomType(const tinykdom2::Transform& transform);
// Opaque.
Color FromKdomType(const tinykdom2::Color& color);
Rectangle FromKdomType(const tinykdom2::Rectangle& rectangle);
Alignment FromKdomType(tinykdom2::Text::Alignment alignment);
ListType FromKdomType(tinykdom2::Text::ListType listType);
FontWeightType FromKdomType(tinykdom2::Text::FontWeight weight);
FontStyleType FromKdomType(tinykdom2::Text::FontStyle style);
// Only the properties the span holds are set in the result.
CharacterStyleContainer FromKdomType(const tinykdom2::Text::SpanStyle& style);
// Links found in the text are styled as links.
Text FromKdomType(const tinykdom2::Text& text);
// The schema's font enumerations: unknown values are normal.
FontWeightType FromKdomType(const tinykdom2::FontWeight& weight);
FontStyleType FromKdomType(const tinykdom2::FontStyle& style);

// The objects the references name, in order; a missing one is logged and skipped.
template <class SceneT>
std::vector<ZObject*> KdomObjectRefsToZObjects(SceneT& scene, const std::vector<tinykdom2::Ref>& refs)
{
    std::vector<ZObject*> objects;
    objects.reserve(refs.size());
    for (const tinykdom2::Ref& ref : refs) {
        if (ZObject* object = scene.GetObjectByStringId(ref.str()))
            objects.push_back(object);
        else
            LogWarn("Missing entity \"%s\" from scene", ref.str().c_str());
    }
    return objects;
}

// Fills a SmartStructureComponent from the smart structure it visits (its old content is
// replaced). Only a linear structure has a baseline; an unknown one gives an empty component.
template <class SceneT>
class ConvertSmartStructureVisitor final : public tinykdom2::SmartStructure::IConstSumVisitor {
public:
    ConvertSmartStructureVisitor(SceneT& scene, SmartStructureComponent& out) : m_scene(scene), m_out(out) {}

    void VisitConstructor(const tinykdom2::UnknownSmartStructure&) override { m_out = SmartStructureComponent(); }
    void VisitConstructor(const tinykdom2::LinearSmartStructure& structure) override
    {
        ZObject* baseline = nullptr;
        if (structure.GetBaseline())
            baseline = m_scene.GetObjectByStringId(structure.GetBaseline()->str());
        m_out = SmartStructureComponent(KdomObjectRefsToZObjects(m_scene, structure.GetChildren()), baseline);
    }
    void VisitConstructor(const tinykdom2::ChainSmartStructure& structure) override
    {
        m_out = SmartStructureComponent(KdomObjectRefsToZObjects(m_scene, structure.GetChildren()), nullptr);
    }

private:
    SceneT& m_scene;
    SmartStructureComponent& m_out;
};

template <class SceneT>
SmartStructureComponent ConvertSmartStructure(SceneT& scene, const tinykdom2::SmartStructure& structure)
{
    SmartStructureComponent component;
    ConvertSmartStructureVisitor<SceneT> visitor(scene, component);
    structure.AcceptSumVisitor(visitor);
    return component;
}

} // namespace kevra::viewer
