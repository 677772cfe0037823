#pragma once

// The catalogue tables as the tests read them, independently of the generator.

#include <map>
#include <string>
#include <utility>
#include <vector>

struct TableEnumeration {
    std::string name;
    std::vector<std::pair<std::string, std::string>> cases; // case name, raw text
};

struct TableField {
    std::string cls;
    std::string key;
    std::string type;
    std::string kind;
    std::string kevraInfoMember; // empty when the field is not a kevra fact
};

struct TableEntry {
    std::string label; // empty for a kevra fact
    std::string fieldClass;
    bool optionalObject = false;
};

struct TableLine {
    std::string group;
    std::string feature;
    std::string name;
    std::vector<std::string> members;
    std::string action;
    std::string object;
    std::string trigger;
    std::vector<TableEntry> entries;
};

struct CatalogueTable {
    std::vector<TableEnumeration> enumerations;
    std::map<std::string, TableField> fields;
    std::vector<TableLine> lines;

    static const CatalogueTable& get();

    const TableField& field(const std::string& cls) const;
    const TableEnumeration& enumeration(const std::string& name) const;
    const TableLine& line(const std::string& group, const std::string& name) const;
};
