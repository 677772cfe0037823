#pragma once

#include <memory>
#include <string>

class QVKevra;

// What the editor services ask of the guest kevra downloader (the kevras followed as live
// presentations): a copy of the guest kevra held for a storage id, or none. Safe from any thread.
class QVGuestKevraDownloaderProtocol {
public:
    virtual ~QVGuestKevraDownloaderProtocol() = default;
    virtual std::shared_ptr<const QVKevra> kevraForStorageID(const std::string& storageID) = 0;
};
