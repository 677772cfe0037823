#pragma once

#include <app/foundation/services/thumbnail_manager.h>

// Pictures that never arrive: the rows and the field only have to ask for them.
class NoThumbnails final : public QVThumbnailManagerProtocol {
public:
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKeyForceUpdate(const URL&, const std::string&, bool) override
    {
        return platform::reactive::Signal<QVCacheObject>::never();
    }
    platform::reactive::Signal<QVCacheObject> thumbnailWithURLForKey(const URL&, const std::string&) override
    {
        return platform::reactive::Signal<QVCacheObject>::never();
    }
    void removeThumbnailForKey(const std::string&) override {}
};
