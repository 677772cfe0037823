/*
 * Asks a mipmap cache service over HTTP which images it holds ready-made mipmap packages for, and
 * turns its JSON answers into records plus a list of misses. GetCacheInfoAsync posts the requests
 * without duplicates; CreateResponse and CacheDataParser read the answer on the thread that
 * completes it and queue the result in m_shared under its lock. Handlers of posted requests run
 * later, when ProcessCompletedRequests drains that queue. SetServiceURL supplies the address the
 * queries post to, so it has to come before them.
 */
#include <kevra/viewer/common/mipmap_service_protocol.h>

#include "common/mipmap_description_scanner.h"

#include <kevra/engine/host_interface.h>
#include <kevra/engine/http_service.h>
#include <kevra/engine/services.h>
#include <kevra/foundation/http_request.h>
#include <kevra/foundation/log.h>
#include <kevra/viewer/common/mipmap_telemetry.h>

#include <platform/foundation/crypto.h>
#include <platform/foundation/json_text.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace kevra::common_viewer {

namespace {

// Joined to the service URL with no separator, so the base has to end in a slash or its last part
// runs into "v1".
constexpr const char* kSearchPath = "v1/mipmapcache/search/";

// Looks up a member without adding it. A value that is not an object, or lacks the name, yields
// one shared null, so nested lookups can be chained and a single type check at the end covers
// every missing level. The result refers into the given value and must not outlive it.
const Json::Value& Member(const Json::Value& value, const char* name)
{
    static const Json::Value kNull;
    if (!value.isObject())
        return kNull;
    const Json::Value* found = value.find(name, name + std::char_traits<char>::length(name));
    return found ? *found : kNull;
}

bool ParseJson(const char* begin, const char* end, Json::Value& out)
{
    // Answers are parsed on the threads that complete HTTP requests: one reader each.
    thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return ::platform::foundation::readJSONText(*reader, std::string_view(begin, static_cast<std::size_t>(end - begin)), out);
}


// Makes a value of unknown type printable for a log line: a string comes back without quotes, null
// as an empty text, anything else as JSON, so the number 5 gives "5". This lets CreateResponse
// name an image whose url field has the wrong type.
std::string Text(const Json::Value& value)
{
    if (value.isString())
        return value.asString();
    if (value.isNull())
        return "";
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

const char* BoolText(bool value)
{
    return value ? "true" : "false";
}

void Warn(const std::string& message)
{
    Log::Append(LOG_WARN, DEFAULT_LOG_CHANNEL, message);
}

// A call with just a literal also lands here, because const char* matches without a conversion.
// Its text is therefore read as a format string, and a plain percent sign in it would have to be
// escaped.
template <typename... Args>
void Warn(const char* format, const Args&... args)
{
    Warn(detail::FormatLogMessage(format, args...));
}

} // namespace

// Reads one answer item. ScanMipmapDescription is tried first; if it declines, the description
// goes through the full JSON parser and the three steps below. On false, out may be partly filled,
// so the caller has to discard it.
bool CacheDataParser::Parse(const Json::Value& data, const std::string& url, bool makePot, PackagedMipmapData& out)
{
    const Json::Value& description = Member(data, "mipmap_desc");
    const Json::Value& mappingList = Member(data, "url_mapping");
    if (!description.isString() || !mappingList.isArray())
        return false;
    // In answer order; a later entry of one name replaces the earlier URL.
    UrlMapping mapping;
    for (const Json::Value& entry : mappingList) {
        const Json::Value& name = Member(entry, "name");
        const Json::Value& target = Member(entry, "url");
        if (!name.isString() || !target.isString()) {
            Warn("CacheDataParser::Parse: Invalid url mapping format response for image: %s", url);
            return false;
        }
        // Names stay unique here: entries a, b, a leave two pairs, with a in first place and
        // holding the URL of the third entry.
        bool replaced = false;
        for (auto& known : mapping) {
            if (known.first == name.asString()) {
                known.second = target.asString();
                replaced = true;
            }
        }
        if (!replaced)
            mapping.emplace_back(name.asString(), target.asString());
    }
    // The description is JSON text inside a JSON string. getString hands out pointers into that
    // string instead of a copy, so they hold only while data is alive and unchanged.
    const char* begin = nullptr;
    const char* end = nullptr;
    description.getString(&begin, &end);
    if (begin && ScanMipmapDescription(std::string_view(begin, std::size_t(end - begin)), mapping, out)) {
        out.url = url;
        out.make_pot = makePot;
        return true;
    }
    Json::Value metadata;
    if (!begin || !ParseJson(begin, end, metadata)) {
        Warn("CacheDataParser::Parse: Invalid mipmap metadata json in response for image: %s", url);
        return false;
    }
    // The order matters: ParseMetadata delivers the border and size that ParseLayouts needs, and
    // ParseLayouts sizes out.layouts, from which ParsePackageInfo takes the number of levels.
    // Together they reset the format, layouts and packages, so a declined scan leaves nothing
    // behind in those fields.
    int border = 0, size = 0;
    if (!ParseMetadata(metadata, url, out, border, size))
        return false;
    if (!ParseLayouts(Member(metadata, "levels"), border, size, out))
        return false;
    if (!ParsePackageInfo(Member(metadata, "packages"), mapping, out))
        return false;
    out.url = url;
    out.make_pot = makePot;
    return true;
}

bool CacheDataParser::ParseMetadata(const Json::Value& description, const std::string& url, PackagedMipmapData& out,
    int& border, int& size)
{
    const Json::Value& params = Member(description, "tile_params");
    const Json::Value& borderValue = Member(params, "border");
    const Json::Value& sizeValue = Member(params, "size");
    const Json::Value& format = Member(params, "mipmap_format");
    const Json::Value& levels = Member(description, "levels");
    // All types are checked up front, since asInt and asString throw on values they cannot
    // convert. This also proves that "levels" and "packages" are arrays before the later steps
    // iterate over them.
    if (!borderValue.isInt() || !sizeValue.isInt() || !levels.isArray() || !Member(description, "packages").isArray()
        || !format.isString()) {
        Warn("CacheDataParser::ParseMetadata: invalid metadata format in response for item: %s", url);
        return false;
    }
    std::string name = format.asString();
    if (name == "JPEG")
        out.format = render::ImageFileFormat::JPG;
    else if (name == "PNG")
        out.format = render::ImageFileFormat::PNG;
    else if (name == "GIF")
        out.format = render::ImageFileFormat::GIF;
    else if (name == "TGA")
        out.format = render::ImageFileFormat::TGA;
    else {
        Warn("CacheDataParser::ParseMetadata: invalid mipmap format value in response for item: %s", url);
        return false;
    }
    // An empty list would pass both later steps, whose loops would find nothing to object to, and
    // give an image with no layouts at all.
    if (levels.empty()) {
        Warn("CacheDataParser::ParseMetadata: empty levels array response for image: %s", url);
        return false;
    }
    border = borderValue.asInt();
    size = sizeValue.asInt();
    return true;
}

bool CacheDataParser::ParseLayouts(const Json::Value& levels, int border, int size, PackagedMipmapData& out)
{
    int count = int(levels.size());
    out.layouts.assign(std::size_t(count), render::TileLayout());
    // Bit i is set once level i has been read, which is how a repeated level is noticed.
    uint64_t seen = 0;
    for (const Json::Value& entry : levels) {
        const Json::Value& level = Member(entry, "level");
        const Json::Value& layout = Member(entry, "layout");
        const Json::Value& width = Member(layout, "width");
        const Json::Value& height = Member(layout, "height");
        if (!level.isInt() || !width.isInt() || !height.isInt())
            return false;
        int index = level.asInt();
        // With count entries, each index below count and none repeated, every slot of out.layouts
        // ends up filled. For three entries with levels 0, 1, 1 the mask is 3 when the last one
        // arrives, bit 1 is already set and the answer is refused. Indices from 64 up are refused
        // because the shift would exceed the mask's width.
        if (index < 0 || index >= count || index >= 64 || (seen & (uint64_t(1) << index)) || width.asInt() < 1
            || height.asInt() < 1) {
            Warn("CacheDataParser::ParseLayouts: invalid values in layouts.");
            return false;
        }
        seen |= uint64_t(1) << index;
        // Stored by level number, so the entries may arrive in any order.
        out.layouts[std::size_t(index)] = render::TileLayout(width.asInt(), height.asInt(), size, border);
    }
    return true;
}

// Assigns every level to exactly one package. Three levels with packages [0, 1] and [2] give
// package_of_level {0, 0, 1}; a level claimed twice or by no package fails the whole item.
bool CacheDataParser::ParsePackageInfo(const Json::Value& packages,
    const std::vector<std::pair<std::string, std::string>>& mapping, PackagedMipmapData& out)
{
    int count = int(out.layouts.size());
    out.packages.clear();
    out.package_of_level.assign(std::size_t(count), -1);
    for (const Json::Value& entry : packages) {
        const Json::Value& name = Member(entry, "pkg");
        const Json::Value& levels = Member(entry, "levels");
        if (!name.isString() || !levels.isArray())
            return false;
        const std::string* target = nullptr;
        for (const auto& known : mapping) {
            if (known.first == name.asString())
                target = &known.second;
        }
        if (!target) {
            Warn("CacheDataParser::ParsePackageInfo: local path without url mapping in packages");
            return false;
        }
        // The position the package will take when it is pushed at the end of this pass;
        // package_of_level refers to packages by it.
        int index = int(out.packages.size());
        PackageInfo package { *target, {} };
        for (const Json::Value& level : levels) {
            if (!level.isInt())
                return false;
            int value = level.asInt();
            if (value < 0 || value >= count || out.package_of_level[std::size_t(value)] != -1) {
                Warn("CacheDataParser::ParsePackageInfo: invalid level values in packages");
                return false;
            }
            package.levels.push_back(value);
            out.package_of_level[std::size_t(value)] = index;
        }
        out.packages.push_back(std::move(package));
    }
    // A remaining -1 marks a level that no package listed.
    for (int owner : out.package_of_level) {
        if (owner == -1) {
            Warn("CacheDataParser::ParsePackageInfo: Missing level in packages");
            return false;
        }
    }
    return true;
}

MipmapServiceProtocol::MipmapServiceProtocol()
    : m_shared(std::make_shared<Shared>())
{
}

// Releasing m_shared is what detaches requests still under way: their callbacks hold it weakly,
// find it gone and drop the answer without calling the handler.
MipmapServiceProtocol::~MipmapServiceProtocol() = default;

// Requests already sent keep the search URL they copied; only later ones use the new address.
void MipmapServiceProtocol::SetServiceURL(const std::string& url)
{
    m_serviceURL = url;
    m_shared->searchURL = url + kSearchPath;
}

// Without a '?' find returns npos and substr keeps the whole text; "a.png?x=1" becomes "a.png".
std::string MipmapServiceProtocol::WithoutQuery(const std::string& url)
{
    return url.substr(0, url.find('?'));
}

// One token of 27 random letters for the whole process, made on the first call. QueryService puts
// it in both a header and a cookie, and the two match only because every call returns the same
// text.
const std::string& MipmapServiceProtocol::CsrfToken()
{
    static const std::string token = [] {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string text;
        for (int i = 0; i < 27; ++i)
            text += kLetters[::platform::foundation::randomUniform(52)];
        return text;
    }();
    return token;
}

namespace {

std::string WriteCompact(const Json::Value& value)
{
    // Object members are kept in byte order of their names.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value) + "\n";
}

// Drops requests that become equal once the query is cut: "a?x=1" and "a?x=2" with the same
// make_pot are sent as one item, and CreateResponse later gives the answer to both. The version
// written here has to agree with the one CreateResponse accepts.
Json::Value BuildRequestJson(const std::vector<Request>& requests)
{
    Json::Value body(Json::arrayValue);
    std::vector<Request> sent;
    for (const Request& request : requests) {
        Request wire { MipmapServiceProtocol::WithoutQuery(request.url), request.make_pot };
        if (std::find(sent.begin(), sent.end(), wire) != sent.end())
            continue;
        sent.push_back(wire);
        Json::Value item(Json::objectValue);
        item["url"] = wire.url;
        item["make_pot"] = wire.make_pot;
        item["mipmap_version"] = 1;
        body.append(item);
    }
    return body;
}

} // namespace

// Gives the text that GetCacheInfoAsync would post for the same requests, without sending
// anything.
std::string MipmapServiceProtocol::BuildRequestBody(const std::vector<Request>& requests)
{
    return WriteCompact(BuildRequestJson(requests));
}

void MipmapServiceProtocol::QueryService(const Json::Value& body, std::function<void(const HTTPResponse&)> onResponse)
{
    HTTPRequest request(m_shared->searchURL, HTTPRequest::POST, std::move(onResponse));
    request.SetPostBody(WriteCompact(body));
    request.SetHeaders({ { "Content-Type", "application/json" }, { "X-csrftoken", CsrfToken() },
        { "Cookie", "csrftoken=" + CsrfToken() } });
    Services().Get<HTTPService>()->Request(request);
}

// An empty list calls the handler at once, inside this call. Otherwise the handler is queued and
// runs from ProcessCompletedRequests, so callers must cope with both.
void MipmapServiceProtocol::GetCacheInfoAsync(const std::vector<Request>& requests, Handler handler)
{
    if (requests.empty()) {
        handler(PackagedMipmapCacheResponse(), true);
        return;
    }
    std::vector<Request> pending;
    // Only exact repeats are dropped here. Requests that differ in their query stay apart, as each
    // is owed a record or a miss under its own URL.
    for (const Request& request : requests) {
        if (std::find(pending.begin(), pending.end(), request) == pending.end())
            pending.push_back(request);
    }
    Json::Value body = BuildRequestJson(pending);
    // The host is looked up here, as the registry belongs to this thread.
    std::shared_ptr<HostInterface> host = Services().Get<HostInterface>();
    std::weak_ptr<Shared> shared = m_shared;
    std::string searchURL = m_shared->searchURL;
    // The callback captures copies and a weak pointer rather than this, because the answer may
    // arrive after the protocol object is destroyed.
    QueryService(body, [shared, pending, handler, host, searchURL](const HTTPResponse& answer) {
        bool success = false;
        PackagedMipmapCacheResponse response = CreateResponse(answer, pending, searchURL, host.get(), success);
        std::shared_ptr<Shared> owner = shared.lock();
        if (!owner)
            return;
        // Taken only after the answer has been parsed, so a long parse does not hold up
        // ProcessCompletedRequests or other completions.
        std::lock_guard guard(owner->lock);
        owner->completed.push_back(Callback { std::move(response), success, handler });
    });
}

// Sorts every request into either mipmaps or misses. success turns false only when the HTTP code
// is not 200 or the body is not JSON; bad items in a readable answer leave it true and just turn
// their images into misses.
PackagedMipmapCacheResponse MipmapServiceProtocol::CreateResponse(const HTTPResponse& answer,
    const std::vector<Request>& requests, const std::string& searchURL, HostInterface* host, bool& success)
{
    PackagedMipmapCacheResponse response;
    // The requests by the form they were sent in (URL without its query); each form may
    // stand for several requests as asked.
    std::unordered_map<Request, std::vector<Request>, Request::Hasher> pending;
    for (const Request& request : requests)
        pending[Request { WithoutQuery(request.url), request.make_pot }].push_back(request);
    // Every return hands back `response` itself: a copy of 2,000 records would cost as much as reading them.
    auto finish = [&response, &pending] {
        // Answered keys have been erased by now, so what is left was refused or never mentioned.
        // Misses come out in hash map order, not in the order asked.
        for (auto& entry : pending)
            response.misses.insert(response.misses.end(), entry.second.begin(), entry.second.end());
    };
    success = false;
    if (answer.code != 200) {
        Warn("MipmapServiceProtocol::GetCacheInfo: failed, HTTP error: %i. Cache misses for every requested image.",
            int(answer.code));
        SendMipmapCacheFailureLog(host, searchURL, "http");
        finish();
        return response;
    }
    Json::Value root;
    const char* body = reinterpret_cast<const char*>(answer.data.data());
    if (!ParseJson(body, body + answer.data.size(), root)) {
        Warn("MipmapServiceProtocol::GetCacheInfo: parsing json response failed.");
        SendMipmapCacheFailureLog(host, searchURL, "parse_json");
        finish();
        return response;
    }
    // Set before the shape is checked: JSON that is not an array still counts as success, with
    // every image a miss.
    success = true;
    if (!root.isArray()) {
        Warn("MipmapServiceClient CreateResponse: response json is not an array");
        SendMipmapCacheFailureLog(host, searchURL, "protocol");
        finish();
        return response;
    }
    bool rejected = false;
    for (const Json::Value& element : root) {
        const Json::Value& key = Member(element, "key_data");
        const Json::Value& data = Member(element, "data");
        const Json::Value& url = Member(key, "url");
        const Json::Value& makePot = Member(key, "make_pot");
        const Json::Value& version = Member(key, "mipmap_version");
        if (!data.isObject() || !url.isString() || !makePot.isBool() || !version.isUInt()) {
            Warn("MipmapServiceClient CreateResponse: invalid json for image: %s", Text(url));
            rejected = true;
            continue;
        }
        if (version.asUInt() != 1) {
            Warn("MipmapServiceClient CreateResponse: Unexpected mipmap version (%s) for image: %s",
                std::to_string(version.asUInt()), url.asString());
            rejected = true;
            continue;
        }
        // The service names the image as it was sent: without its query.
        auto match = pending.find(Request { url.asString(), makePot.asBool() });
        // A second item for an image already answered ends up here too, since its key was erased.
        if (match == pending.end()) {
            Warn("MipmapServiceClient CreateResponse: Skipping unexpected item in response: {%s, %s}", url.asString(),
                BoolText(makePot.asBool()));
            rejected = true;
            continue;
        }
        PackagedMipmapData parsed;
        if (!CacheDataParser::Parse(data, match->second.front().url, makePot.asBool(), parsed)) {
            Warn("MipmapServiceClient CreateResponse: invalid response for image: %s", url.asString());
            rejected = true;
            continue;
        }
        // Every request that was sent as this one gets the answer, under its own URL.
        const std::vector<Request>& asked = match->second;
        // Starts at 1 because parsed already carries the URL of asked[0]. If "a?x=1" and "a?x=2"
        // were both sent as "a", one copy is made for the second and parsed itself is moved in
        // last, giving two records.
        for (std::size_t i = 1; i < asked.size(); ++i) {
            PackagedMipmapData copy = parsed;
            copy.url = asked[i].url;
            response.mipmaps.push_back(std::move(copy));
        }
        response.mipmaps.push_back(std::move(parsed));
        // Must stay after the last use of asked, which refers into the erased entry.
        pending.erase(match);
    }
    // One failure log per answer, however many items were refused.
    if (rejected)
        SendMipmapCacheFailureLog(host, searchURL, "protocol");
    finish();
    return response;
}

void MipmapServiceProtocol::ProcessCompletedRequests()
{
    // The queue is swapped out under the lock and the handlers run without it, so a handler may
    // start new requests while other answers complete. Answers queued meanwhile wait for the next
    // call.
    std::deque<Callback> completed;
    {
        std::lock_guard guard(m_shared->lock);
        completed.swap(m_shared->completed);
    }
    for (Callback& callback : completed)
        callback.handler(std::move(callback.response), callback.success);
}

} // namespace kevra::common_viewer
