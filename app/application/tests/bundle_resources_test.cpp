// Every text key the application's code looks up is in the bundle's string table, and every
// image it loads by name is among the bundle's images: a missing one shows the user a raw key
// or leaves a button blank. The keys and names are read from the sources, as they stand, and
// from the tables that hand them on at run time.

#include <app/accounts/ui/login_view_model.h>
#include <app/dashboard/shell/sidebar_item.h>
#include <app/foundation/ui/menu_records.h>
#include <app/sharing/ui/collaborator_rows.h>
#include <app/transfer/transfer_alerts.h>

#include <platform/foundation/files.h>
#include <platform/ui/image.h>

#include <gtest/gtest.h>

#include <json/json.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSources = fs::path(KEVRA_SOURCE_DIR);

struct SourceFile {
    fs::path path;
    std::string text;
};

// The application's own sources, tests left out.
const std::vector<SourceFile>& applicationSources()
{
    static const std::vector<SourceFile> files = [] {
        std::vector<SourceFile> found;
        for (const auto& entry : fs::recursive_directory_iterator(kSources / "app")) {
            const auto path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            if (path.string().find("/tests/") != std::string::npos)
                continue;
            found.push_back({ fs::weakly_canonical(path), platform::foundation::readTextFile(path).valueOr("") });
        }
        return found;
    }();
    return files;
}

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text from `from` to the end of the argument that starts there: up to a comma or closing
// parenthesis outside brackets and string literals.
std::string_view argumentAt(std::string_view text, std::size_t from)
{
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth-- == 0)
                return text.substr(from, i - from);
        } else if (c == ',' && depth == 0) {
            return text.substr(from, i - from);
        }
    }
    return {};
}

// The index just after the top-level comma that ends the argument starting at `from`.
std::optional<std::size_t> nextArgument(std::string_view text, std::size_t from)
{
    auto argument = argumentAt(text, from);
    std::size_t end = from + argument.size();
    if (end < text.size() && text[end] == ',')
        return end + 1;
    return std::nullopt;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// `NAME = "text"` constants of a file, by name.
std::map<std::string, std::string> constantsOf(std::string_view text)
{
    std::map<std::string, std::string> constants;
    for (std::size_t at = text.find("constexpr const char* "); at != std::string_view::npos; at = text.find("constexpr const char* ", at + 1)) {
        std::size_t name = at + 22, end = name;
        while (end < text.size() && isIdentifierChar(text[end]))
            ++end;
        std::size_t quote = text.find_first_not_of(" =", end);
        if (quote == std::string_view::npos || text[quote] != '"')
            continue;
        std::size_t close = text.find('"', quote + 1);
        constants[std::string(text.substr(name, end - name))] = std::string(text.substr(quote + 1, close - quote - 1));
    }
    return constants;
}

// What one argument names: each string literal in it (both sides of a choice), or the value of
// a constant it names. An argument that joins texts with "+" is built at run time: none.
std::vector<std::string> namesIn(std::string_view argument, const std::map<std::string, std::string>& constants)
{
    std::vector<std::string> literals;
    bool joined = false;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '"') {
            std::size_t close = i + 1;
            while (close < argument.size() && argument[close] != '"')
                close += argument[close] == '\\' ? 2 : 1;
            literals.emplace_back(argument.substr(i + 1, close - i - 1));
            i = close;
        } else if (argument[i] == '+') {
            joined = true;
        }
    }
    if (joined)
        return {};
    if (!literals.empty())
        return literals;
    if (auto constant = constants.find(trimmed(argument)); constant != constants.end())
        return { constant->second };
    return {};
}

// The functions of a file that hand their `std::string`/`const char*` parameter straight to
// one of `targets`: `localized(key)` around the string lookup, `setImageToLayer(name, ...)`
// around the image lookup.
std::set<std::string> wrappersIn(std::string_view text, const std::vector<std::string>& targets)
{
    std::set<std::string> wrappers;
    for (const char* parameterStart : { "(const std::string& ", "(const char* " }) {
        for (std::size_t at = text.find(parameterStart); at != std::string_view::npos; at = text.find(parameterStart, at + 1)) {
            std::size_t nameEnd = at, nameStart = at;
            while (nameStart > 0 && isIdentifierChar(text[nameStart - 1]))
                --nameStart;
            std::size_t parameter = at + std::string_view(parameterStart).size(), parameterEnd = parameter;
            while (parameterEnd < text.size() && isIdentifierChar(text[parameterEnd]))
                ++parameterEnd;
            const std::string name(text.substr(nameStart, nameEnd - nameStart));
            const std::string_view body = text.substr(parameterEnd, 300);
            for (const auto& target : targets) {
                auto call = body.find(target + "(");
                if (call != std::string_view::npos && body.find(text.substr(parameter, parameterEnd - parameter), call) != std::string_view::npos
                    && !name.empty() && name != target) {
                    wrappers.insert(name);
                }
            }
        }
    }
    return wrappers;
}

// The quoted includes of a file, found beside it.
std::vector<const SourceFile*> localIncludesOf(const SourceFile& file)
{
    std::vector<const SourceFile*> included;
    for (std::size_t at = file.text.find("#include \""); at != std::string::npos; at = file.text.find("#include \"", at + 1)) {
        std::size_t open = at + 10, close = file.text.find('"', open);
        auto path = fs::weakly_canonical(file.path.parent_path() / file.text.substr(open, close - open));
        for (const auto& other : applicationSources())
            if (other.path == path)
                included.push_back(&other);
    }
    return included;
}

struct Use {
    std::string name;
    fs::path file;
};

// Every name the sources pass to `lookups` (the key or name being the argument numbered
// `argumentIndex[lookup]`) or to a wrapper of one, defined in the file or in a header beside it.
std::vector<Use> namesPassedTo(const std::map<std::string, int>& lookups)
{
    std::vector<std::string> targets;
    for (const auto& [lookup, index] : lookups)
        targets.push_back(lookup);
    std::vector<Use> uses;
    for (const auto& file : applicationSources()) {
        auto calls = lookups;
        auto constants = constantsOf(file.text);
        std::vector<const SourceFile*> scope { &file };
        for (const auto* header : localIncludesOf(file))
            scope.push_back(header);
        for (const auto* source : scope)
            for (const auto& wrapper : wrappersIn(source->text, targets))
                calls.emplace(wrapper, 0);
        const std::string_view text = file.text;
        for (const auto& [callee, argumentIndex] : calls) {
            const std::string opening = callee + "(";
            for (std::size_t at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
                if (at > 0 && isIdentifierChar(text[at - 1]) && callee.find("::") == std::string::npos)
                    continue;
                std::optional<std::size_t> argument = at + opening.size();
                for (int skip = 0; skip < argumentIndex && argument; ++skip)
                    argument = nextArgument(text, *argument);
                if (!argument)
                    continue;
                for (auto& name : namesIn(argumentAt(text, *argument), constants))
                    if (!name.empty()) // a default value, not a name
                        uses.push_back({ std::move(name), file.path });
            }
        }
    }
    return uses;
}

std::set<std::string> tableKeys()
{
    Json::Value table;
    auto text = platform::foundation::readTextFile(kSources / "resources" / "en.lproj" / "Localizable.json");
    EXPECT_TRUE(text && Json::Reader().parse(*text, table) && table.isObject());
    std::set<std::string> keys;
    for (const auto& key : table.getMemberNames())
        keys.insert(key);
    return keys;
}

bool imageExists(const std::string& name)
{
    const auto folder = kSources / "resources" / "images";
    for (const char* suffix : { "@2x.png", ".png", ".jpg" })
        if (fs::exists(folder / (name + suffix)))
            return true;
    return false;
}

TEST(BundleResources, EveryKeyTheCodeLooksUpIsInTheStringTable)
{
    auto uses = namesPassedTo({ { "qv_localizedStringForKey", 1 }, { "localizedString", 0 } });
    for (const auto& row : QVTransferAlertTable()) {
        for (const char* key : { row.messageKey, row.informativeKey })
            uses.push_back({ key, "the transfer alerts" });
        for (const char* key : row.buttonKeys)
            uses.push_back({ key, "the transfer alerts" });
    }
    for (const auto& [code, key] : QVLoginViewModel::failureMessageKeys())
        uses.push_back({ key, "the sign-in failure messages" });
    ASSERT_GT(uses.size(), 150u) << "the scan finds the code's lookups";

    const auto keys = tableKeys();
    for (const auto& use : uses)
        EXPECT_TRUE(keys.count(use.name)) << "\"" << use.name << "\" (" << use.file.string() << ") is not in Localizable.json";
}

TEST(BundleResources, EveryImageTheCodeLoadsIsAmongTheImages)
{
    auto uses = namesPassedTo({ { "Image::named", 0 } });
    for (const auto& row : QVTransferAlertTable())
        if (row.iconName)
            uses.push_back({ row.iconName, "the transfer alerts" });
    for (const auto& [key, item] : QVCollaboratorRolePopUp::options())
        if (auto option = std::dynamic_pointer_cast<QVMenuOption>(item); option && option->imageName() && !option->imageName()->empty())
            uses.push_back({ *option->imageName(), "the collaborator role menu" });
    for (unsigned kind = 0; kind < 4; ++kind)
        for (unsigned icon = 0; icon < 16; ++icon)
            if (auto name = QVIconLoader::imageNameForID(icon, kind); !name.empty())
                uses.push_back({ name, "the sidebar's icons" });
    ASSERT_GT(uses.size(), 40u) << "the scan finds the code's images";

    for (const auto& use : uses)
        EXPECT_TRUE(imageExists(use.name)) << "\"" << use.name << "\" (" << use.file.string() << ") is not in resources/images";
}

// Each image drawn for both scales has its 2x twin at twice the size.
TEST(BundleResources, ImagesDrawnAtBothScalesMatch)
{
    for (const auto& entry : fs::directory_iterator(kSources / "resources" / "images")) {
        const auto name = entry.path().filename().string();
        if (!name.ends_with("@2x.png"))
            continue;
        auto single = entry.path().parent_path() / (name.substr(0, name.size() - 7) + ".png");
        ASSERT_TRUE(fs::exists(single)) << name << " has no 1x image";
        auto big = platform::ui::Image::fromFile(entry.path());
        auto small = platform::ui::Image::fromFile(single);
        ASSERT_TRUE(big && small) << name;
        EXPECT_EQ((*big)->pixelWidth(), 2 * (*small)->pixelWidth()) << name;
        EXPECT_EQ((*big)->pixelHeight(), 2 * (*small)->pixelHeight()) << name;
    }
}

} // namespace
