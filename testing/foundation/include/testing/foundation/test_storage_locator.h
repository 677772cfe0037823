#pragma once

#include <app/foundation/environment/path_locator.h>

#include <filesystem>
#include <optional>

// A path locator whose current user's storage root (and outbox folder) is a folder of the
// test's own; the other folders point at one unused place.
class TestStorageLocator final : public QVPathLocatorProtocol {
public:
    explicit TestStorageLocator(std::filesystem::path root) : m_root(std::move(root)) {}
    URL bundledFontsFolderURL() const override { return URL::fileURL(m_root / "unused", true); }
    URL deployedFontsFolderURL() const override { return bundledFontsFolderURL(); }
    URL deployedStylesFolderURL() const override { return bundledFontsFolderURL(); }
    URL thumbnailCacheFolderURL() const override { return bundledFontsFolderURL(); }
    URL cookieCacheFolderURL() const override { return bundledFontsFolderURL(); }
    std::optional<URL> storageRootFolderURLForCurrentUser() const override { return URL::fileURL(m_root, true); }
    std::optional<URL> remoteOperationStageFolderURLForCurrentUser() const override { return storageRootFolderURLForCurrentUser(); }

private:
    std::filesystem::path m_root;
};
