#include <platform/foundation/json_text.h>

#include <platform/dispatch/queue.h>
#include <platform/foundation/text.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace platform::foundation {

namespace {

// Below this a text is read whole: the split's own pass and copies would cost what it saves.
constexpr std::size_t kSplitTextBytes = 1u << 20;
constexpr std::size_t kSliceBytes = 256u << 10;
// Far below the reader's default stack limit, so a slice and the whole text nest alike.
constexpr std::size_t kSplitDepthLimit = 64;

bool readWhole(Json::CharReader& reader, std::string_view text, Json::Value& root, std::string* errors)
{
    std::string message;
    bool parsed = false;
    try {
        parsed = reader.parse(text.data(), text.data() + text.size(), &root, &message);
    } catch (const std::exception& failure) {
        message = failure.what();
        parsed = false;
    }
    if (!parsed)
        root = Json::Value();
    if (errors)
        *errors = std::move(message);
    return parsed;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The settings under which a slice reads as the same text does inside the whole.
bool settingsAllowASplit(const Json::CharReaderBuilder& builder)
{
    const auto& s = builder.settings_;
    return !s["allowSingleQuotes"].asBool() && !s["allowNumericKeys"].asBool() && !s["allowDroppedNullPlaceholders"].asBool()
        && s["stackLimit"].asUInt() > kSplitDepthLimit;
}

// The UTF-16 unit of the escape (backslash, "u", four hex digits) at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    unsigned unit = 0;
    const char* digits = text.data() + at + 2;
    auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    return error == std::errc() && end == digits + 4 ? int(unit) : -1;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

namespace detail {

namespace {
std::atomic<std::uint64_t> slicedTexts { 0 };
}

std::uint64_t textsReadInSlices()
{
    return slicedTexts.load(std::memory_order_relaxed);
}

std::optional<JSONArraySplit> splitForReading(std::string_view text)
{
    if (text.size() < kSplitTextBytes)
        return std::nullopt;
    struct Open {
        std::size_t at;
        char kind;
    };
    std::vector<Open> open;
    open.reserve(kSplitDepthLimit);
    // The largest array that is the root or a member of the root object, and the commas between
    // its elements; those of the arrays still open at each of the two depths.
    std::size_t bestStart = 0, bestEnd = 0, bestDepth = 0;
    char bestParent = 0;
    std::vector<std::size_t> bestCommas, commas[2];
    // Keys of the root object as they stand in the text, and whether the next string at that
    // depth is one.
    std::vector<std::string_view> rootKeys;
    bool expectRootKey = false;
    const char* data = text.data();
    const std::size_t size = text.size();
    // Only the root's own arrays may be split: the reader reads the first value and no more,
    // so a value after it is never read (or makes the read fail), whatever it holds.
    std::size_t first = 0;
    while (first < size && isSpace(data[first]))
        ++first;
    if (first == size || (data[first] != '[' && data[first] != '{'))
        return std::nullopt;
    for (std::size_t i = first; i < size; ++i) {
        char c = data[i];
        if (c == '"') {
            // The closing quote: the next one not escaped by an odd run of backslashes.
            std::size_t start = i + 1;
            std::size_t close = start;
            while (true) {
                auto* quote = static_cast<const char*>(std::memchr(data + close, '"', size - close));
                if (!quote)
                    return std::nullopt;
                close = static_cast<std::size_t>(quote - data);
                std::size_t slashes = 0;
                while (close - slashes > start && data[close - slashes - 1] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
                ++close;
            }
            if (open.size() == 1 && open[0].kind == '{' && expectRootKey) {
                std::string_view key(data + start, close - start);
                if (key.find('\\') != std::string_view::npos)
                    return std::nullopt; // two spellings of one key cannot be told apart here
                rootKeys.push_back(key);
                expectRootKey = false;
            }
            i = close;
        } else if (c == '{' || c == '[') {
            if (open.size() >= kSplitDepthLimit)
                return std::nullopt;
            open.push_back({ i, c });
            if (open.size() == 1 && c == '{')
                expectRootKey = true;
            if (c == '[' && open.size() <= 2)
                commas[open.size() - 1].clear();
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back().kind != (c == '}' ? '{' : '['))
                return std::nullopt;
            if (c == ']' && open.size() <= 2 && i - open.back().at > bestEnd - bestStart) {
                bestStart = open.back().at;
                bestEnd = i;
                bestDepth = open.size() - 1;
                bestParent = bestDepth == 1 ? open[0].kind : 0;
                bestCommas.swap(commas[open.size() - 1]);
            }
            open.pop_back();
            if (open.empty())
                break; // the root's end
        } else if (c == ',') {
            if (open.size() == 1 && open[0].kind == '{')
                expectRootKey = true;
            else if (open.size() <= 2 && open.back().kind == '[')
                commas[open.size() - 1].push_back(i);
        } else if (c == '/') {
            return std::nullopt; // a comment, which the reader keeps with the values
        }
    }
    if (!open.empty() || bestEnd - bestStart < size / 2 || bestCommas.empty())
        return std::nullopt;
    JSONArraySplit split;
    split.arrayStart = bestStart;
    split.arrayEnd = bestEnd;
    if (bestDepth == 1) {
        if (bestParent != '{')
            return std::nullopt;
        // The member's key: `"key"`, spaces, `:`, spaces, then the array.
        std::size_t k = bestStart;
        while (k > 0 && isSpace(data[k - 1]))
            --k;
        if (k == 0 || data[--k] != ':')
            return std::nullopt;
        while (k > 0 && isSpace(data[k - 1]))
            --k;
        if (k < 2 || data[--k] != '"')
            return std::nullopt;
        std::size_t keyEnd = k;
        while (k > 0 && data[k - 1] != '"')
            --k;
        if (k == 0)
            return std::nullopt;
        split.key = std::string(data + k, keyEnd - k);
        if (std::count(rootKeys.begin(), rootKeys.end(), std::string_view(*split.key)) != 1)
            return std::nullopt;
    }
    // Whole elements gathered into slices of about kSliceBytes; an empty element (a trailing
    // comma, a dropped value) is left to the whole read.
    bestCommas.push_back(bestEnd);
    std::size_t sliceStart = bestStart + 1;
    std::size_t elementStart = sliceStart;
    for (std::size_t k = 0; k < bestCommas.size(); ++k) {
        std::size_t at = bestCommas[k];
        std::string_view element(data + elementStart, at - elementStart);
        if (element.find_first_not_of(" \t\n\r") == std::string_view::npos)
            return std::nullopt;
        elementStart = at + 1;
        if (k + 1 == bestCommas.size() || at - sliceStart >= kSliceBytes) {
            split.slices.emplace_back(data + sliceStart, at - sliceStart);
            sliceStart = at + 1;
        }
    }
    if (split.slices.size() < 2)
        return std::nullopt;
    return split;
}

} // namespace detail

bool readJSONText(Json::CharReader& reader, std::string_view text, Json::Value& root, std::string* errors)
{
    return readWhole(reader, text, root, errors);
}

// A large text whose bulk is one array (a service's list of thousands of entries, 2 MB at
// 5,000) is read a slice of that array at a time over the pool: jsoncpp reads about 45 MB a
// second on one processor. The rest of the text is read with the array left empty, and the
// slices' elements then fill it in order. Whatever a slice cannot stand for exactly (comments,
// an element that does not read, settings that read other texts) is read whole, so the value
// and the errors are always the reader's own.
bool readJSONText(const Json::CharReaderBuilder& builder, std::string_view text, Json::Value& root, std::string* errors)
{
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    auto split = settingsAllowASplit(builder) ? detail::splitForReading(text) : std::nullopt;
    if (!split)
        return readWhole(*reader, text, root, errors);
    std::vector<Json::Value> parts(split->slices.size());
    std::vector<char> read(split->slices.size(), 0);
    platform::dispatch::concurrentlyForRanges(split->slices.size(), 1, [&](std::size_t begin, std::size_t end) {
        std::unique_ptr<Json::CharReader> own(builder.newCharReader());
        for (std::size_t i = begin; i < end; ++i) {
            std::string slice;
            slice.reserve(split->slices[i].size() + 2);
            slice += '[';
            slice += split->slices[i];
            slice += ']';
            read[i] = readWhole(*own, slice, parts[i], nullptr) && parts[i].isArray();
        }
    });
    std::string rest;
    rest.reserve(text.size() - (split->arrayEnd - split->arrayStart) + 2);
    rest.append(text.substr(0, split->arrayStart)).append("[]").append(text.substr(split->arrayEnd + 1));
    Json::Value skeleton;
    bool whole = std::all_of(read.begin(), read.end(), [](char r) { return r != 0; }) && readWhole(*reader, rest, skeleton, nullptr);
    Json::Value* array = nullptr;
    if (whole)
        array = split->key ? (skeleton.isObject() ? &skeleton[*split->key] : nullptr) : &skeleton;
    if (!array || !array->isArray() || !array->empty())
        return readWhole(*reader, text, root, errors);
    for (auto& part : parts)
        for (auto& element : part)
            array->append(std::move(element));
    root = std::move(skeleton);
    if (errors)
        errors->clear();
    detail::slicedTexts.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::optional<std::string> jsonTextWithValidStrings(std::string_view text)
{
    auto bytes = replacingInvalidUTF8(text);
    std::string_view valid = bytes ? std::string_view(*bytes) : text;
    // A backslash stands only in a string (anywhere else the text does not read), and the
    // character after it is escaped: going from one escape to the next never mistakes an
    // escaped backslash for the start of one.
    std::optional<std::string> out;
    std::size_t copied = 0;
    for (std::size_t i = valid.find('\\'); i != std::string_view::npos; i = valid.find('\\', i)) {
        const int unit = escapedUnit(valid, i);
        if (unit < 0) {
            i += 2;
            continue;
        }
        if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(valid, i + 6))) {
            i += 12;
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            if (!out)
                out.emplace();
            out->append(valid.substr(copied, i - copied)).append("\\ufffd");
            copied = i + 6;
        }
        i += 6;
    }
    if (out) {
        out->append(valid.substr(copied));
        return out;
    }
    return bytes;
}

bool readJSONText(std::string_view text, Json::Value& root, std::string* errors)
{
    static const Json::CharReaderBuilder defaults;
    return readJSONText(defaults, text, root, errors);
}

} // namespace platform::foundation
