#pragma once

#include <kevra/renderer/mipmap/mipmap_service.h>
#include <kevra/viewer/common/mipmap_service_protocol.h>

#include <memory>
#include <optional>
#include <string>

namespace kevra {
class DownloadManager;
}

namespace kevra::common_viewer {

// The viewer's mipmap service: asks the service which images it holds, keeps one record
// per image it has, downloads that image's packages on demand (at most six at once),
// unpacks each into the image's mipmap directory on the job thread and answers the
// waiting callers level by level. Main thread only; completions that arrive after the
// client is gone are dropped.
class MipmapServiceClient final : public render::IMipmapService {
public:
    static constexpr int kMaxActiveDownloads = 6;

    MipmapServiceClient();
    ~MipmapServiceClient() override;
    MipmapServiceClient(const MipmapServiceClient&) = delete;
    MipmapServiceClient& operator=(const MipmapServiceClient&) = delete;

    void GetCacheInfoAsync(const std::vector<Request>& requests, std::function<void(Response, bool)> done) override;
    void SetMipmapDir(int id, const Path& dir) override;
    void DownloadMiplevel(int id, int level, std::function<void(bool)> done) override;
    void PrioritizeMiplevel(int id, int level) override;
    void Cancel(int id) override;

    void Init(DownloadManager& manager, const std::string& serviceURL);
    void Update();

    // For diagnostics and tests.
    enum class PackageState : int32_t { Idle = 0, Queued = 1, Downloading = 2, Unzipping = 3, Ready = 4, Failed = 5 };
    // The state of a record's package, or none for an unknown record or package.
    std::optional<PackageState> GetPackageState(int id, int index) const;
    int GetActiveDownloads() const;
    MipmapServiceProtocol& GetProtocol();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kevra::common_viewer
