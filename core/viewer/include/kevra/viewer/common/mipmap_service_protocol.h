#pragma once

#include <kevra/foundation/http_response.h>
#include <kevra/image/image_data.h>
#include <kevra/image/tile_layout.h>
#include <kevra/renderer/mipmap/mipmap_service.h>

#include <json/value.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kevra {
class HostInterface;
}

// The wire side of the mipmap service: one search request per batch, its answer parsed
// into one record per image the service has.
namespace kevra::common_viewer {

using Request = render::IMipmapService::Request;

struct PackageInfo {
    std::string url;
    std::vector<int> levels; // as the answer lists them
};

struct PackagedMipmapData {
    std::string url; // as requested
    bool make_pot = false;
    render::ImageFileFormat format = render::ImageFileFormat::PNG;
    std::vector<PackageInfo> packages;
    std::vector<int> package_of_level;
    std::vector<render::TileLayout> layouts; // by level, level 0 the full size

    const PackageInfo& GetPackageForLevel(int level) const { return packages[std::size_t(package_of_level[std::size_t(level)])]; }
};

struct PackagedMipmapCacheResponse {
    std::vector<PackagedMipmapData> mipmaps;
    std::vector<Request> misses;
};

// Reads the "data" member of one answer element; the first failure ends it, logged.
class CacheDataParser final {
public:
    static bool Parse(const Json::Value& data, const std::string& url, bool makePot, PackagedMipmapData& out);

private:
    static bool ParseMetadata(const Json::Value& description, const std::string& url, PackagedMipmapData& out,
        int& border, int& size);
    static bool ParseLayouts(const Json::Value& levels, int border, int size, PackagedMipmapData& out);
    static bool ParsePackageInfo(const Json::Value& packages, const std::vector<std::pair<std::string, std::string>>& mapping,
        PackagedMipmapData& out);
};

// Asks the service which images of a batch it holds. Answers are parsed on the thread
// that completes HTTP requests and handed to their callers, oldest first, by
// ProcessCompletedRequests on the owner's thread. Answers that arrive after the protocol
// is gone are dropped.
class MipmapServiceProtocol final {
public:
    using Handler = std::function<void(PackagedMipmapCacheResponse, bool)>;
    struct Callback {
        PackagedMipmapCacheResponse response;
        bool success = false;
        Handler handler;
    };

    MipmapServiceProtocol();
    ~MipmapServiceProtocol();
    MipmapServiceProtocol(const MipmapServiceProtocol&) = delete;
    MipmapServiceProtocol& operator=(const MipmapServiceProtocol&) = delete;

    void SetServiceURL(const std::string& url);
    const std::string& GetServiceURL() const { return m_serviceURL; }
    const std::string& GetSearchURL() const { return m_shared->searchURL; }
    void GetCacheInfoAsync(const std::vector<Request>& requests, Handler handler);
    void ProcessCompletedRequests();
    void QueryService(const Json::Value& body, std::function<void(const HTTPResponse&)> onResponse);

    // The body of a search: one object per distinct request, compact, keys in byte order,
    // one newline at the end.
    static std::string BuildRequestBody(const std::vector<Request>& requests);
    // The answer of a search for the requests (distinct) as they were asked.
    static PackagedMipmapCacheResponse CreateResponse(const HTTPResponse& answer, const std::vector<Request>& requests,
        const std::string& searchURL, HostInterface* host, bool& success);
    // A URL up to its first "?".
    static std::string WithoutQuery(const std::string& url);
    // The anti-CSRF token of this process: 27 random ASCII letters.
    static const std::string& CsrfToken();

private:
    struct Shared {
        std::mutex lock;
        std::deque<Callback> completed;
        std::string searchURL;
    };

    std::string m_serviceURL;
    std::shared_ptr<Shared> m_shared;
};

} // namespace kevra::common_viewer
