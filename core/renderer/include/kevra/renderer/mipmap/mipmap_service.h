#pragma once

#include <kevra/foundation/path.h>
#include <kevra/image/image_data.h>
#include <kevra/image/tile_layout.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kevra::render {

// A service that holds ready-made mip levels of remote images. Every callback runs once,
// on the main thread; after Cancel(item) none of that item's runs any more.
class IMipmapService {
public:
    struct Request {
        std::string url;
        bool make_pot = false;

        bool operator==(const Request& other) const { return url == other.url && make_pot == other.make_pot; }
        struct Hasher {
            std::size_t operator()(const Request& request) const { return std::hash<std::string>()(request.url); }
        };
    };
    struct ItemInfo {
        int32_t id = 0;
        Request request;
        ImageFileFormat format = ImageFileFormat::PNG;
        std::vector<TileLayout> layouts; // level 0 first
    };
    // Every request of a query is answered in one of the two lists, also when it fails.
    struct Response {
        std::vector<ItemInfo> items;
        std::vector<Request> misses;
    };

    virtual ~IMipmapService() = default;
    virtual void GetCacheInfoAsync(const std::vector<Request>& requests, std::function<void(Response, bool)> done) = 0;
    virtual void SetMipmapDir(int itemId, const Path& directory) = 0;
    // Places every tile file of the level in the item's directory, then done(true).
    virtual void DownloadMiplevel(int itemId, int level, std::function<void(bool)> done) = 0;
    // A hint; may do nothing.
    virtual void PrioritizeMiplevel(int itemId, int level) = 0;
    virtual void Cancel(int itemId) = 0;
};

// Fetches a remote image into a local file; done runs on the main thread.
class IImageDownloader {
public:
    virtual ~IImageDownloader() = default;
    virtual void GetImage(const std::string& url, const Path& destination, std::function<void(bool)> done) = 0;
};

} // namespace kevra::render
