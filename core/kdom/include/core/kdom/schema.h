#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The definition records every generated model type describes itself with, and the one
// name order through which the document reader finds them.
namespace tinykdom2 {

// Where a field, constructor or enumeration value stands in the schema. One byte, because
// every definition carries it.
enum class Feature : std::uint8_t {
    Base = 0,         // written in its plain form
    Experimental = 1, // must be written in its "x" form
    Unknown = 2,      // a name this schema does not know
};

struct EnumDef {
    EnumDef(const char* name, std::int32_t value, Feature feature) : name(name), value(value), feature(feature) {}
    const char* name; // a literal of the program: never copied, never freed
    std::int32_t value;
    Feature feature;
};

struct ConstructorDef {
    ConstructorDef(const char* name, std::int32_t type, Feature feature) : name(name), type(type), feature(feature) {}
    const char* name;
    std::int32_t type;
    Feature feature;
};

struct FieldDef {
    FieldDef(const char* name, bool required, Feature feature, std::int32_t index)
        : name(name), required(required), feature(feature), index(index) {}
    const char* name;
    bool required;
    Feature feature;
    std::int32_t index; // position in the type's declaration-order list; indexes every per-field table
};

// A name key in byte order (strcmp): case-sensitive, capitals before small letters.
struct DefName {
    DefName(const char* text) : name(text) {}
    DefName(const EnumDef& def) : name(def.name) {}
    DefName(const ConstructorDef& def) : name(def.name) {}
    DefName(const FieldDef& def) : name(def.name) {}
    const char* name;
};

inline bool operator<(DefName a, DefName b) { return std::strcmp(a.name, b.name) < 0; }

// The definition of exactly this name in a list sorted by DefName, or null. A lower-bound
// search followed by one exact comparison, so a prefix never matches a longer name.
template<class Def>
const Def* FindDef(const std::vector<Def>& sorted, const char* name)
{
    std::size_t first = 0;
    std::size_t count = sorted.size();
    while (count != 0) {
        std::size_t half = count / 2;
        if (std::strcmp(sorted[first + half].name, name) < 0) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (first == sorted.size() || std::strcmp(sorted[first].name, name) != 0)
        return nullptr;
    return &sorted[first];
}

// A copy of a declaration-order list in DefName order, for lookup by name.
template<class Def>
std::vector<Def> SortedDefs(const std::vector<Def>& defs)
{
    std::vector<Def> sorted = defs;
    std::sort(sorted.begin(), sorted.end(), [](const Def& a, const Def& b) { return DefName(a) < DefName(b); });
    return sorted;
}

// Kind tags by which the reader picks the form of a value.
struct ProductTag {};
struct PrimitiveTag {};
struct EnumTag {};

// Markers at the root of every sum type.
class FieldContainer {};
class BasicSum : public FieldContainer {};

// Held by the unknown constructor of every sum: the name the document asked for.
class BasicUnknownConstructor {
public:
    const char* GetTypeName() const { return m_typeName.c_str(); }
    void SetTypeName(const char* name) { m_typeName = name ? name : ""; }

private:
    std::string m_typeName;
};

} // namespace tinykdom2
