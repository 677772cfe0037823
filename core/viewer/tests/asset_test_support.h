#pragma once

#include <kevra/engine/download_manager.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace kevra::viewer::testing {

// Keeps what it is asked to fetch; the test finishes each item as the network would.
class RecordingDownloads final : public kevra::DownloadManager {
public:
    void DownloadFile(const kevra::DownloadItem& item) override { items.push_back(item); }
    void Finish(std::size_t index, bool ok)
    {
        kevra::DownloadItem item = items.at(index);
        if (ok) {
            std::filesystem::create_directories(std::filesystem::path(item.path.GetString()).parent_path());
            std::ofstream(item.path.GetString()) << "bytes";
        }
        item.failed = !ok;
        item.callback(item);
    }
    std::vector<kevra::DownloadItem> items;
};

} // namespace kevra::viewer::testing
