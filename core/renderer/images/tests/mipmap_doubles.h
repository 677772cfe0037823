/*
 * Stands in for the three parties around the mipmap manager: the model that receives levels, the
 * service that stores them and the downloader that fetches source images. The recorder turns each
 * callback into a line of text that tests compare or count. The scripted doubles store each query
 * or download with its completion function and do nothing more until the test answers, oldest
 * first. A successful answer writes its PNG files before it reports, since the receiver may read
 * them at once.
 */
#pragma once

#include "image_test_support.h"

#include <kevra/foundation/file_system.h>
#include <kevra/image/mipmap_generator.h>
#include <kevra/image/png_writer.h>
#include <kevra/renderer/mipmap/mipmap_service.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace imagetest {

// What a model hears from the mipmap side, one line an event.
class RecordingCallbacks final : public kevra::render::IMipmapCallbacks {
public:
    // The level is fixed by the test and not worked out from the layout, so it has to suit the
    // image size: 2 for 1000 by 700, for example.
    explicit RecordingCallbacks(int firstStatic = 0) : firstStaticLevel(firstStatic) {}
    void OnMipmapLayoutCalculated(int width, int height, const std::vector<kevra::render::TileLayout>& layouts) override
    {
        Record("layout " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(layouts.size()));
    }
    int GetFirstStaticLevel() override { return firstStaticLevel; }
    void OnTile(int level, int tile, const kevra::Path&) override
    {
        Record("file " + std::to_string(level) + "_" + std::to_string(tile));
    }
    void OnTile(int level, int tile, const kevra::render::ImageData&) override
    {
        Record("data " + std::to_string(level) + "_" + std::to_string(tile));
    }
    void OnMiplevelFinished(int level) override { Record("level " + std::to_string(level)); }
    void OnMipmapFinished(bool ok) override { Record(ok ? "finished" : "failed"); }

    // Compares whole lines, so "level 1" does not count "level 10".
    int Count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }

    int firstStaticLevel;
    std::vector<std::string> events;
    // Runs after an event is recorded, as a model's load callbacks would.
    std::function<void(const std::string&)> after;

private:
    void Record(std::string event)
    {
        // The parameter is a separate copy, so after may cause further events, and the vector may
        // reallocate, without harming the string it was given.
        events.push_back(event);
        if (after)
            after(event);
    }
};

// Writes every tile file of a level, as a service would.
inline void WriteLevelTiles(const kevra::Path& directory, const std::vector<kevra::render::TileLayout>& layouts, int level)
{
    const kevra::render::TileLayout& layout = layouts[std::size_t(level)];
    for (int tile = 0; tile < layout.GetNumTiles(); ++tile) {
        int x = 0, y = 0, w = 0, h = 0;
        // Only w and h are used, so the pattern starts anew in each tile instead of running on
        // across the level.
        layout.GetFullTileRect(tile, x, y, w, h);
        auto image = MakeImage(w, h, kevra::render::ImageType::RGBA, Pattern, kevra::render::ImageAllocPadding::None);
        kevra::render::image::WritePNG(kevra::render::GetMipmapTilePath(directory, level, tile, kevra::render::ImageFileFormat::PNG),
            w, h, image->stride, image->Pixels(), kevra::render::ImageType::RGBA, true);
    }
}

// A mipmap service whose answers the test gives, on the main thread, once each.
class ScriptedService final : public kevra::render::IMipmapService {
public:
    struct Download {
        int item;
        int level;
        std::function<void(bool)> done;
    };
    void GetCacheInfoAsync(const std::vector<Request>& requests, std::function<void(Response, bool)> done) override
    {
        // Queries stay here as a history, while Answer removes entries from answers; after the
        // first answer the two indexes no longer match.
        queries.push_back(requests);
        answers.push_back(std::move(done));
    }
    void SetMipmapDir(int item, const kevra::Path& directory) override { directories.emplace_back(item, directory); }
    void DownloadMiplevel(int item, int level, std::function<void(bool)> done) override
    {
        downloads.push_back(Download { item, level, std::move(done) });
    }
    void PrioritizeMiplevel(int item, int level) override { prioritised.emplace_back(item, level); }
    // Only noted: a cancelled download stays in the list, and Finish can still answer it late.
    void Cancel(int item) override { cancelled.push_back(item); }

    // Answers the oldest query.
    void Answer(Response response)
    {
        // Taken out of the list before the call, because done may lead to new queries that change
        // the vector. A query must be waiting, as front() of an empty vector is undefined.
        auto done = std::move(answers.front());
        answers.erase(answers.begin());
        done(std::move(response), true);
    }
    // Answers the oldest download, writing its tiles first when it succeeds.
    void Finish(bool ok, const std::vector<kevra::render::TileLayout>& layouts)
    {
        Download download = std::move(downloads.front());
        downloads.erase(downloads.begin());
        // Tiles go to the directory that was set last, whichever item the download is for, so the
        // double suits tests with one item.
        if (ok)
            WriteLevelTiles(directories.back().second, layouts, download.level);
        download.done(ok);
    }

    std::vector<std::vector<Request>> queries;
    std::vector<std::function<void(Response, bool)>> answers;
    std::vector<std::pair<int, kevra::Path>> directories;
    std::vector<Download> downloads;
    std::vector<std::pair<int, int>> prioritised;
    std::vector<int> cancelled;
};

// An image downloader that writes a PNG of the given size when told to succeed.
class ScriptedDownloader final : public kevra::render::IImageDownloader {
public:
    struct Fetch {
        std::string url;
        kevra::Path destination;
        std::function<void(bool)> done;
    };
    void GetImage(const std::string& url, const kevra::Path& destination, std::function<void(bool)> done) override
    {
        fetches.push_back(Fetch { url, destination, std::move(done) });
    }
    // The size matters only for success and must then be given, as the defaults are 0.
    void Finish(bool ok, int width = 0, int height = 0)
    {
        Fetch fetch = std::move(fetches.front());
        fetches.erase(fetches.begin());
        if (ok) {
            auto image = MakeImage(width, height, kevra::render::ImageType::RGBA, Pattern, kevra::render::ImageAllocPadding::None);
            kevra::render::image::WritePNG(fetch.destination, width, height, image->stride, image->Pixels(),
                kevra::render::ImageType::RGBA, true);
        }
        fetch.done(ok);
    }
    std::vector<Fetch> fetches;
};

} // namespace imagetest
