#pragma once

#include <core/kdom/model.h>
#include <core/kdom/xml/deserialize.h>
#include <core/kdom/xml/names.h>

#include "reader_types.h"
#include "xml/tree.h"


#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace tinykdom2::xml {

// What one field of a record element was matched to.
struct MatchingElement {
    const Node* element; // null when the field is absent
    bool experimental;                   // matched through an "xField"
};

// The match table of one record element: one slot per field, addressed by field index.
class PropertyMatches final {
public:
    struct Node {
        const FieldDef* def = nullptr;
        MatchingElement* match = nullptr;
        explicit operator bool() const { return def != nullptr; }
    };

    explicit PropertyMatches(const std::vector<FieldDef>& sortedDefs);
    PropertyMatches(const PropertyMatches&) = delete;
    PropertyMatches& operator=(const PropertyMatches&) = delete;

    Node Find(const char* name);
    const std::vector<FieldDef>& GetDefs() const { return m_defs; }
    MatchingElement& GetMatchingElement(int index) { return m_elements[index]; }

private:
    // Records have at most a few dozen fields; the slots live on the stack of the record visit.
    static constexpr std::size_t kInlineSlots = 32;
    const std::vector<FieldDef>& m_defs;
    MatchingElement m_inline[kInlineSlots];
    std::vector<MatchingElement> m_overflow;
    MatchingElement* m_elements;
};

class Deserializer final {
public:
    // Puts the current element, match table and mode back on every way out of a scope.
    class StateSentry final {
    public:
        explicit StateSentry(Deserializer& reader)
            : m_reader(reader), m_element(reader.m_element), m_matches(reader.m_matches), m_experimental(reader.m_experimental) {}
        ~StateSentry()
        {
            m_reader.m_element = m_element;
            m_reader.m_matches = m_matches;
            m_reader.m_experimental = m_experimental;
        }
        StateSentry(const StateSentry&) = delete;
        StateSentry& operator=(const StateSentry&) = delete;

    private:
        Deserializer& m_reader;
        const Node* m_element;
        PropertyMatches* m_matches;
        bool m_experimental;
    };

    // Reads a document from its parsed root element.
    static DeserializeResult Visit(const Node* root, Kevra& kevra);

    explicit Deserializer(const Node* element) : m_element(element) {}

    void SetElement(const Node* element) { m_element = element; }
    const Node* CurrentElement() const { return m_element; }
    const Node* ChildElement() const { return m_element ? m_element->FirstChildElement() : nullptr; }
    void SetMatches(PropertyMatches* matches) { m_matches = matches; }
    PropertyMatches* GetMatches() const { return m_matches; }
    bool IsExperimental() const { return m_experimental; }
    void SetExperimental() { m_experimental = true; }

    bool IsFailed() const { return m_result.IsFailed(); }
    // The first error ends the read, so a later one never replaces its message.
    void SetError(std::string message)
    {
        if (!m_result.IsFailed())
            m_result.SetError(std::move(message));
    }
    void SetUnknown() { m_result.SetUnknown(); }
    void AddResult(const DeserializeResult& result) { m_result.Add(result); }
    const DeserializeResult& Result() const { return m_result; }

    // The current element holds exactly one child element, the value.
    bool CheckSingleChild();
    static bool IsValidXField(const Node* element, const char*& name);
    void CollectMatches(PropertyMatches& matches);
    // "/kevra/zObjects/..." from the root down to the current element.
    void DumpLocation(std::ostream& out, bool newline) const;

    static bool IsXEnum(const Node* element) { return std::strcmp(element->Name(), "xEnum") == 0; }
    static bool CheckValidEnum(const Node* element, const char* expected)
    {
        return std::strcmp(element->Name(), expected) == 0;
    }
    bool CheckValidXEnum(const Node* element, const char* expected);

    // The value forms, picked by the value's type.
    template<class T> void VisitValue(T& record, ProductTag) { ReadValue(*this, record); }
    template<class T> void VisitValue(T& value, PrimitiveTag);
    template<class T> void VisitValue(T& value, EnumTag);
    template<class T> void VisitValue(std::optional<T>& value);
    template<class T> void VisitValue(std::vector<T>& value);
    template<class T> void VisitValue(std::unique_ptr<T>& value) { ReadSum(*this, value); }

    template<class T> void VisitObjectFields(T& object) { ReadFields(*this, object); }
    template<class T> void VisitProperty(const FieldDef& def, T& value, bool& present);
    // How a sum's visitor hands the constructor it created back to the reader.
    template<class T> void operator()(T& constructor) { VisitObjectFields(constructor); }

    // Bodies of the per-type entries declared in reader_types.h.
    template<class T> void VisitRecordValue(T& record);
    template<class T> void VisitFields(T& object);
    template<class T> void VisitSum(std::unique_ptr<T>& value);

private:
    template<class T> struct IsHolder : std::false_type {};
    template<class T> struct IsHolder<std::optional<T>> : std::true_type {};
    template<class T> struct IsHolder<std::vector<T>> : std::true_type {};
    template<class T> struct IsHolder<std::unique_ptr<T>> : std::true_type {};

    template<class T> void Read(T& value)
    {
        if constexpr (IsHolder<T>::value)
            VisitValue(value);
        else
            VisitValue(value, typename T::Tag {});
    }

    const Node* m_element;
    PropertyMatches* m_matches = nullptr;
    bool m_experimental = false;
    DeserializeResult m_result;
};

// Payloads of the primitive elements; each result is clean or failed, never unknown.
DeserializeResult Deserialize(const Node* element, Int& value);
DeserializeResult Deserialize(const Node* element, Bool& value);
DeserializeResult Deserialize(const Node* element, Double& value);
DeserializeResult Deserialize(const Node* element, String& value);
DeserializeResult Deserialize(const Node* element, Token& value);
DeserializeResult Deserialize(const Node* element, Ref& value);
DeserializeResult Deserialize(const Node* element, Color& value);
DeserializeResult Deserialize(const Node* element, Point& value);
DeserializeResult Deserialize(const Node* element, Rectangle& value);
DeserializeResult Deserialize(const Node* element, Transform& value);
DeserializeResult Deserialize(const Node* element, SimpleSelector& value);
DeserializeResult Deserialize(const Node* element, Text& value);
// Steps of the rich-text reader: a paragraph's "align" and a span's attributes.
DeserializeResult DeserializeAlign(const Node* paragraph, Text::Paragraph& out);
DeserializeResult DeserializeStyle(const Node* span, Text::SpanStyle& out);

// ---- templates -------------------------------------------------------------------------------

template<class T>
void Deserializer::VisitProperty(const FieldDef& def, T& value, bool& present)
{
    if (IsFailed())
        return;
    StateSentry sentry(*this);
    MatchingElement& match = m_matches->GetMatchingElement(def.index);
    if (!match.element)
        return; // absent: the field keeps its starting value
    m_element = match.element;
    if (!CheckSingleChild())
        return;
    if (match.experimental)
        m_experimental = true;
    m_element = match.element->FirstChildElement();
    m_matches = nullptr;
    Read(value);
    present = true;
}

template<class T>
void Deserializer::VisitValue(T& value, PrimitiveTag)
{
    const char* expected = m_experimental ? PrimitiveXTypeName<T>() : PrimitiveTypeName<T>();
    const char* name = m_element->Name();
    if (std::strcmp(name, expected) != 0) {
        SetError(std::string("Invalid tag for primitive value: ") + name + ", expected: " + expected);
        return;
    }
    AddResult(Deserialize(m_element, value));
}

template<class T>
void Deserializer::VisitValue(T& value, EnumTag)
{
    StateSentry sentry(*this);
    const Node* element = m_element;
    bool plain = true;
    if (IsXEnum(element)) {
        if (!CheckValidXEnum(element, m_experimental ? EnumXTypeName<T>() : EnumTypeName<T>()))
            return;
        plain = false;
    } else if (m_experimental) {
        SetError(std::string("invalid tag for xEnum: ") + element->Name());
        return;
    } else if (!CheckValidEnum(element, EnumTypeName<T>())) {
        SetError(std::string("invalid enum: ") + element->Name());
        return;
    }
    const char* text = element->Attribute("value");
    if (!text) {
        SetError("missing enum value");
        return;
    }
    if (element->FirstChild()) {
        SetError("enum should not have any child elements");
        return;
    }
    value.SetFromString(text);
    if (plain && value.GetFeature() != Feature::Base) {
        SetError(std::string("xEnum is required to hold this value: ") + text);
        return;
    }
    if (value.GetFeature() == Feature::Unknown) {
        SetUnknown();
        SetError(std::string("unknown enum value: ") + text);
    }
}

template<class T>
void Deserializer::VisitValue(std::optional<T>& value)
{
    StateSentry sentry(*this);
    const char* name = m_element->Name();
    if (!m_experimental) {
        if (std::strcmp(name, "nothing") == 0) {
            value.reset();
            return;
        }
    } else if (std::strcmp(name, "xNothing") == 0) {
        value.reset();
        return;
    } else if (std::strcmp(name, "xJust") == 0) {
        if (!CheckSingleChild())
            return;
        m_element = m_element->FirstChildElement();
    } else {
        SetError("invalid xMaybe value");
        return;
    }
    T fresh {};
    Read(fresh);
    if (IsFailed())
        return; // the optional stays as it was; a half-read value is dropped here
    value = std::move(fresh);
}

template<class T>
void Deserializer::VisitValue(std::vector<T>& value)
{
    StateSentry sentry(*this);
    const Node* array = m_element;
    if (std::strcmp(array->Name(), m_experimental ? "xArray" : "array") != 0) {
        SetError(m_experimental ? "invalid xArray" : "invalid array");
        return;
    }
    for (const Node* item = array->FirstChildElement(); item; item = item->NextSiblingElement()) {
        m_element = item;
        T fresh {};
        Read(fresh);
        if (IsFailed())
            return; // earlier items stay, the failing one and those after it are not kept
        value.push_back(std::move(fresh));
    }
}

template<class T>
void Deserializer::VisitRecordValue(T& record)
{
    StateSentry sentry(*this);
    const char* found = m_element->Name();
    if (m_experimental) {
        if (std::strcmp(found, "xRecord") != 0) {
            SetError(std::string("invalid xRecord element: ") + found);
            return;
        }
        found = m_element->Attribute("type");
        if (!found) {
            SetError("missing xRecord type");
            return;
        }
    }
    const char* expected = ProductTypeName<T>();
    if (std::strcmp(found, expected) != 0) {
        SetError(std::string("invalid record type: ") + found + " - expected: " + expected);
        return;
    }
    VisitObjectFields(record);
}

template<class T>
void Deserializer::VisitFields(T& object)
{
    StateSentry sentry(*this);
    PropertyMatches matches(T::GetSortedPropertyDefs());
    CollectMatches(matches);
    if (IsFailed())
        return;
    m_matches = &matches;
    int index = 0;
    T::ForEachProperty(object, *this, T::GetPropertyDefs(), index);
}

template<class T>
void Deserializer::VisitSum(std::unique_ptr<T>& value)
{
    StateSentry sentry(*this);
    const char* tag = m_element->Name();
    const bool xForm = std::strcmp(tag, "xConstructor") == 0;
    if (!xForm && m_experimental) {
        SetError("xConstructor is required");
        return;
    }
    const char* name = tag;
    if (xForm) {
        const char* type = m_element->Attribute("type");
        if (!type) {
            SetError("missing type in xConstructor");
            return;
        }
        name = m_element->Attribute("name");
        if (!name) {
            SetError("missing name in xConstructor");
            return;
        }
        const char* expected = m_experimental ? SumXTypeName<T>() : SumTypeName<T>();
        if (std::strcmp(type, expected) != 0) {
            SetError(std::string("invalid xConstructor type: ") + type + " - expected: " + expected);
            return;
        }
        m_experimental = true;
    }
    value = T::CreateByName(name);
    if (value->GetConstructorType() == T::ConstructorType::kUnknown) {
        SetUnknown();
        SetError(std::string(xForm ? "unknown constructor: " : "unknown constructor requires xConstructor tag: ") + name);
        return;
    }
    typename T::template VoidSumVisitor<Deserializer> visitor(*this);
    value->AcceptSumVisitor(visitor);
}

} // namespace tinykdom2::xml
