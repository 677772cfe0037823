#pragma once

// Builds any line of the catalogue by its name, for tests that walk the whole table. The
// entries are generated from the catalogue table; the values come from the test.

#include <eventry/kevra_info_provider.h>
#include <eventry/log_environment_provider.h>
#include <eventry/mac_log_line_base.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The value a test gives each initialiser argument, by the argument's label.
struct SampleValues {
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::int64_t, std::less<>> integers;
    std::map<std::string, bool, std::less<>> booleans;
    std::map<std::string, std::optional<std::string>, std::less<>> optionalTexts;
    std::map<std::string, std::optional<std::int64_t>, std::less<>> optionalIntegers;
    std::map<std::string, std::string, std::less<>> enumRaws;

    std::string text(std::string_view label) const { return texts.find(label)->second; }
    std::int64_t integer(std::string_view label) const { return integers.find(label)->second; }
    bool boolean(std::string_view label) const { return booleans.find(label)->second; }
    std::optional<std::string> optionalText(std::string_view label) const { return optionalTexts.find(label)->second; }
    std::optional<std::int64_t> optionalInteger(std::string_view label) const
    {
        return optionalIntegers.find(label)->second;
    }
    std::string enumRaw(std::string_view label) const { return enumRaws.find(label)->second; }
};

struct CatalogueEntry {
    enum class Kind { single, family, member };
    using Make = std::unique_ptr<eventry::MacLogLineBase> (*)(
        const SampleValues&, const eventry::KevraInfoProvider&, const eventry::MacLogEnvironmentProvider&);

    std::string_view group;
    std::string_view name;
    Kind kind;
    std::string_view family; // the family base, for a family base and its members
    std::string_view suffix; // Started, Successful, Failed or Cancelled, for a member
    Make make;
};

struct EnumerationProbe {
    std::string rawValue;
    std::size_t hash;
};

struct EnumerationEntry {
    std::string_view name;
    std::optional<EnumerationProbe> (*fromRawValue)(std::string_view);
};

const std::vector<CatalogueEntry>& catalogueEntries();
const std::vector<EnumerationEntry>& enumerationEntries();
