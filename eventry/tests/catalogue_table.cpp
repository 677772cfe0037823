/*
 * Reads three tab-separated tables from `EVENTRY_CATALOGUE_DIR` into one `CatalogueTable`, loaded
 * on first use and shared from then on. `readRows` cuts the rows into cells, and `read` cuts the
 * cells that hold lists further at spaces. A row with too few cells throws, as does a lookup of an
 * unknown name.
 */
#include "catalogue_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        // Doubled spaces yield no empty items, but an empty cell between tabs is kept, since a
        // cell's position gives its meaning. An empty cell at the very end is lost: `a`, tab, `b`,
        // tab gives two parts.
        if (separator != ' ' || !part.empty())
            parts.push_back(part);
    }
    return parts;
}

std::vector<std::vector<std::string>> readRows(const std::string& file)
{
    std::ifstream in(std::string(EVENTRY_CATALOGUE_DIR) + "/" + file);
    if (!in)
        throw std::runtime_error("cannot read " + file);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        rows.push_back(split(line, '\t'));
    }
    return rows;
}

CatalogueTable read()
{
    CatalogueTable table;
    for (auto& row : readRows("enums.tsv")) {
        TableEnumeration enumeration { row.at(0), {} };
        for (auto& item : split(row.at(1), ' ')) {
            auto equals = item.find('=');
            // Without an `=` the whole item is both name and raw text, because `npos + 1` wraps to
            // 0.
            enumeration.cases.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        }
        table.enumerations.push_back(enumeration);
    }
    for (auto& row : readRows("fields.tsv"))
        table.fields[row.at(0)] = TableField { row.at(0), row.at(1), row.at(2), row.at(3), row.at(4) == "-" ? "" : row.at(4) };
    for (auto& row : readRows("lines.tsv")) {
        TableLine line { row.at(0), row.at(1), row.at(2), {}, row.at(4), row.at(5), row.at(6), {} };
        if (row.at(3) != "-")
            line.members = split(row.at(3), ' ');
        if (row.at(7) != "-") {
            for (auto& item : split(row.at(7), ' ')) {
                TableEntry entry;
                // `title:Name?` gives label `title`, class `Name` and the optional mark; without a
                // colon the label stays empty.
                auto colon = item.rfind(':');
                entry.fieldClass = colon == std::string::npos ? item : item.substr(colon + 1);
                if (colon != std::string::npos)
                    entry.label = item.substr(0, colon);
                if (!entry.fieldClass.empty() && entry.fieldClass.back() == '?') {
                    entry.optionalObject = true;
                    entry.fieldClass.pop_back();
                }
                line.entries.push_back(entry);
            }
        }
        table.lines.push_back(line);
    }
    return table;
}

} // namespace

const CatalogueTable& CatalogueTable::get()
{
    // Initialised once, on the first call; if reading throws, the next call tries again.
    static const CatalogueTable table = read();
    return table;
}

const TableField& CatalogueTable::field(const std::string& cls) const
{
    return fields.at(cls);
}

const TableEnumeration& CatalogueTable::enumeration(const std::string& name) const
{
    for (auto& enumeration : enumerations) {
        if (enumeration.name == name)
            return enumeration;
    }
    throw std::out_of_range("no enumeration " + name);
}

const TableLine& CatalogueTable::line(const std::string& group, const std::string& name) const
{
    for (auto& line : lines) {
        if (line.group == group && line.name == name)
            return line;
    }
    throw std::out_of_range("no line " + group + "." + name);
}
