// Checks the generated model against the schema file it was generated from, read here on
// its own: every class's full field order, flags and features, every enumeration and every
// sum's constructor list.
#include <core/kdom/model.h>

#include "schema_type_list.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tinykdom2;

namespace {

// Parses the schema on the first call and keeps it for the whole run. A parse error is reported as
// a failure of whichever test called first; later tests get the same value with no second report.
const Json::Value& schema()
{
    static const Json::Value root = [] {
        std::ifstream in(KDOM_SCHEMA_FILE);
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!Json::parseFromStream(builder, in, &value, &errors))
            ADD_FAILURE() << "schema file: " << errors;
        return value;
    }();
    return root;
}

// One class as the schema describes it: its own fields, plus the names of the classes whose fields
// come before them.
struct SchemaType {
    std::vector<std::string> bases; // includes, with a sum first for constructors
    Json::Value fields;
    std::string typeName;
    bool ext = false;
};

// Flattens mixins, records, sums and constructors into one map keyed by class name, and adds an
// unknown class for each sum. Two schema entries with the same class name would end up as one, the
// later replacing the earlier.
const std::map<std::string, SchemaType>& schemaTypes()
{
    static const std::map<std::string, SchemaType> types = [] {
        std::map<std::string, SchemaType> out;
        auto add = [&](const std::string& name, const Json::Value& type, std::vector<std::string> bases) {
            SchemaType t;
            t.bases = std::move(bases);
            // A type without includes gives a null value here, and looping over that does nothing,
            // so the key may be left out of the schema.
            for (const auto& include : type["includes"])
                t.bases.push_back(include.asString());
            t.fields = type["fields"];
            out[name] = t;
            // A std::map does not move its elements when others are inserted, so the caller can go
            // on filling in the entry through this pointer.
            return &out[name];
        };
        for (const auto& mixin : schema()["mixins"])
            add(mixin["name"].asString(), mixin, {});
        for (const auto& record : schema()["records"])
            add(record["name"].asString(), record, {})->typeName = record["typeName"].asString();
        for (const auto& sum : schema()["sums"]) {
            std::string sumName = sum["name"].asString();
            add(sumName, sum, {});
            for (const auto& constructor : sum["constructors"]) {
                // The sum is passed as the first base, so the fields common to all its
                // constructors come ahead of any include and of the constructor's own.
                SchemaType* t = add(constructor["class"].asString(), constructor, { sumName });
                t->typeName = constructor["name"].asString();
                t->ext = constructor.get("ext", false).asBool();
            }
            // The schema has no entry for this class, so it is made up here: the sum's fields,
            // none of its own, and an empty type name.
            out["Unknown" + sumName] = SchemaType { { sumName }, Json::Value(Json::arrayValue), "", false };
        }
        return out;
    }();
    return types;
}

// Writes a schema field in exactly the form that the overload for generated lists uses, since the
// two are compared as strings. Keys left out count as false and 0, so a field given by name alone
// ends in "required=0 feature=0".
std::string describe(const Json::Value& field)
{
    std::ostringstream out;
    out << field["name"].asString() << " required=" << field.get("required", false).asBool()
        << " feature=" << field.get("feature", 0).asInt();
    return out.str();
}

// Walks the bases depth first and adds the class's own fields last, which is the order the indices
// follow. UnknownZObject, for example, has nothing of its own and gets just the fields of ZObject.
// A base name that the schema does not define makes at() throw, and a base reached by two paths is
// listed twice.
void appendFullFields(const std::string& name, std::vector<std::string>& out)
{
    const SchemaType& type = schemaTypes().at(name);
    for (const std::string& base : type.bases)
        appendFullFields(base, out);
    for (const auto& field : type.fields)
        out.push_back(describe(field));
}

// Leaves the index out of the text; the tests check it on its own.
std::vector<std::string> describe(const std::vector<FieldDef>& defs)
{
    std::vector<std::string> out;
    for (const FieldDef& def : defs) {
        std::ostringstream line;
        line << def.name << " required=" << def.required << " feature=" << static_cast<int>(def.feature);
        out.push_back(line.str());
    }
    return out;
}

struct GeneratedType {
    std::string name;
    std::vector<FieldDef> collected;
};

// Turns a type into a row holding its name as text and its collected list. The trailing comma lets
// the type-list macros place rows one after another.
#define KDOM_COLLECTED(T) GeneratedType { #T, T::CollectPropertyDefs() },
const std::vector<GeneratedType>& generatedTypes()
{
    static const std::vector<GeneratedType> types {
        KDOM_MIXIN_TYPES(KDOM_COLLECTED) KDOM_RECORD_TYPES(KDOM_COLLECTED) KDOM_SUM_TYPES(KDOM_COLLECTED)
            KDOM_CONSTRUCTOR_TYPES(KDOM_COLLECTED) KDOM_UNKNOWN_TYPES(KDOM_COLLECTED)
    };
    return types;
}

} // namespace

TEST(SchemaFile, EveryClassListsItsFullFieldOrderIndexedFromZero)
{
    // Equal counts, together with a lookup of every generated name in the schema, catch a class
    // that exists on one side only.
    ASSERT_EQ(generatedTypes().size(), schemaTypes().size());
    for (const GeneratedType& type : generatedTypes()) {
        std::vector<std::string> expected;
        appendFullFields(type.name, expected);
        EXPECT_EQ(describe(type.collected), expected) << type.name;
        for (std::size_t i = 0; i < type.collected.size(); ++i)
            EXPECT_EQ(type.collected[i].index, static_cast<int>(i)) << type.name;
    }
}

struct TypeLists {
    const char* name;
    const std::vector<FieldDef>& (*defs)();
    const std::vector<FieldDef>& (*sorted)();
    // The type of this member selects the overload without arguments; the one that appends to a
    // list does not fit it.
    std::vector<FieldDef> (*collect)();
    const char* (*typeName)();
};

#define KDOM_LISTS_ROW(T) TypeLists { #T, &T::GetPropertyDefs, &T::GetSortedPropertyDefs, &T::CollectPropertyDefs, &T::GetTypeName },

TEST(SchemaFile, SortedListsPointBackIntoTheDeclarationOrder)
{
    const std::vector<TypeLists> rows { KDOM_RECORD_TYPES(KDOM_LISTS_ROW) KDOM_CONSTRUCTOR_TYPES(KDOM_LISTS_ROW) };
    for (const TypeLists& row : rows) {
        const auto& defs = row.defs();
        const auto& sorted = row.sorted();
        EXPECT_EQ(describe(defs), describe(row.collect())) << row.name;
        EXPECT_EQ(&row.defs(), &defs) << row.name; // built once
        ASSERT_EQ(sorted.size(), defs.size()) << row.name;
        // Starts at the second entry, so empty and single-entry lists pass without a comparison.
        // Demanding strictly less also rules out two fields of the same name.
        for (std::size_t i = 1; i < sorted.size(); ++i)
            EXPECT_TRUE(DefName(sorted[i - 1]) < DefName(sorted[i])) << row.name;
        // Uses the stored index as a position in the declared list and expects the same name
        // there, which is how a sorted hit is traced back to its field.
        for (const FieldDef& def : sorted)
            EXPECT_STREQ(defs[def.index].name, def.name) << row.name;
        EXPECT_EQ(row.typeName(), schemaTypes().at(row.name).typeName) << row.name;
    }
}

#define KDOM_FEATURE_ROW(T) { #T, &T::GetFeature },

TEST(SchemaFile, ConstructorClassesCarryTheirFeature)
{
    const std::vector<std::pair<const char*, Feature (*)()>> rows { KDOM_CONSTRUCTOR_TYPES(KDOM_FEATURE_ROW) };
    // A constructor marked ext in the schema must answer Experimental; leaving the mark out means
    // Base.
    for (const auto& [name, feature] : rows)
        EXPECT_EQ(feature(), schemaTypes().at(name).ext ? Feature::Experimental : Feature::Base) << name;
}

#define KDOM_ENUM_ROW(T) { #T, &T::GetEnumDefs },
TEST(SchemaFile, EnumerationsListTheirValuesInTableOrder)
{
    std::map<std::string, const std::vector<EnumDef>& (*)()> generated { KDOM_ENUM_TYPES(KDOM_ENUM_ROW) };
    ASSERT_EQ(generated.size(), schema()["enums"].size());
    for (const auto& e : schema()["enums"]) {
        const auto& defs = generated.at(e["name"].asString())();
        ASSERT_EQ(defs.size(), e["values"].size()) << e["name"];
        for (Json::ArrayIndex i = 0; i < defs.size(); ++i) {
            // Each schema value is a pair of name and feature number, and the enum value itself is
            // not written down: it is the position in the table. Inserting a value in the middle
            // renumbers those after it.
            EXPECT_EQ(defs[i].name, e["values"][i][0].asString());
            EXPECT_EQ(defs[i].value, static_cast<int>(i));
            EXPECT_EQ(static_cast<int>(defs[i].feature), e["values"][i][1].asInt());
        }
    }
}

#define KDOM_SUM_ROW(T) { #T, &T::GetConstructorDefs },
TEST(SchemaFile, SumsListTheirConstructorsInTableOrder)
{
    std::map<std::string, const std::vector<ConstructorDef>& (*)()> generated { KDOM_SUM_TYPES(KDOM_SUM_ROW) };
    ASSERT_EQ(generated.size(), schema()["sums"].size());
    for (const auto& sum : schema()["sums"]) {
        const auto& defs = generated.at(sum["name"].asString())();
        ASSERT_EQ(defs.size(), sum["constructors"].size());
        for (Json::ArrayIndex i = 0; i < defs.size(); ++i) {
            EXPECT_EQ(defs[i].name, sum["constructors"][i]["name"].asString());
            EXPECT_EQ(defs[i].type, static_cast<int>(i));
            // The table entry is expected to say Base for every constructor, including those whose
            // class answers Experimental from GetFeature. The two are separate answers, and a
            // check of one does not cover the other.
            EXPECT_EQ(defs[i].feature, Feature::Base);
        }
    }
}
