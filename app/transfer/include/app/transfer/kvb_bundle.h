#pragma once

#include <app/foundation/environment/archiver.h>
#include <app/transfer/kvb_descriptor.h>

#include <platform/foundation/property_value.h>
#include <platform/foundation/url.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A bundle is outside input: what one reads into memory, and the bundle as a whole, are
// bounded by what its directory states (the content is checked again as it is read).
inline constexpr std::uint64_t kQVKvbMaximumXMLBytes = 256ull << 20;
inline constexpr std::uint64_t kQVKvbMaximumDescriptorBytes = 16ull << 20;
inline constexpr std::uint64_t kQVKvbMaximumPreviewBytes = 64ull << 20;
inline constexpr std::uint64_t kQVKvbMaximumMediaBytes = 4ull << 30;
inline constexpr std::uint64_t kQVKvbMaximumBundleBytes = 32ull << 30;

// A kvb file opened read-only for one import. Opening indexes the media entries only; the
// XML, descriptor and preview are read on first use and kept, media one at a time on
// request. Used from one thread.
class QVKvbBundle final {
public:
    // None when the file cannot be opened as a zip archive, or states more content than a
    // bundle may hold.
    static std::shared_ptr<QVKvbBundle> bundleFromKvbFileAtURL(const platform::foundation::URL& kvbURL,
        const std::shared_ptr<QVArchiverFactory>& archiverFactory);

    // The document XML without the characters XML 1.0 forbids and without empty CDATA
    // sections. None when the entry is missing, unreadable or not UTF-8; then nothing is
    // kept and the next call reads again.
    std::optional<std::string> xml();
    void setXML(std::optional<std::string> xml) { m_xml = std::move(xml); }
    std::optional<QVKvbDescriptor> descriptor();
    void setDescriptor(std::optional<QVKvbDescriptor> descriptor) { m_descriptor = std::move(descriptor); }
    std::optional<platform::foundation::Data> previewData();
    void setPreviewData(std::optional<platform::foundation::Data> data) { m_previewData = std::move(data); }

    bool hasContentForKey(const std::string& mediaKey) const;
    // None when there is no such entry, it cannot be read or is too large to hold in memory.
    std::optional<platform::foundation::Data> contentsForMediaWithKey(const std::string& mediaKey) const;
    // Streams the medium into `file` (atomically). Fails with QVArchiverErrorRead when there is
    // none or it does not read back whole, with another error when `file` cannot be written.
    Expected<void> writeMediaWithKeyToFile(const std::string& mediaKey, const std::filesystem::path& file) const;

    // The first entry, in archive order, whose name matches in decomposed form.
    std::shared_ptr<QVArchiveEntry> entryNamed(const std::string& name) const;
    // The entry of the first media key that matches in decomposed form.
    std::shared_ptr<QVArchiveEntry> entryForMediaWithKey(const std::string& mediaKey) const;
    // Media key (the name after "kevra/repo/") to entry; a later entry with the same key wins.
    const std::map<std::string, std::shared_ptr<QVArchiveEntry>>& mediaEntries() const { return m_mediaEntries; }

private:
    explicit QVKvbBundle(std::shared_ptr<QVArchive> zip);
    std::optional<platform::foundation::Data> readEntry(const std::string& name, std::uint64_t maximumBytes) const;

    std::shared_ptr<QVArchive> m_zip;
    std::vector<std::shared_ptr<QVArchiveEntry>> m_entries;
    std::map<std::string, std::shared_ptr<QVArchiveEntry>> m_mediaEntries;
    // The media keys in decomposed form, in the order of `m_mediaEntries`.
    std::vector<std::pair<std::string, std::shared_ptr<QVArchiveEntry>>> m_decomposedMediaKeys;
    std::optional<std::string> m_xml;
    std::optional<QVKvbDescriptor> m_descriptor;
    std::optional<platform::foundation::Data> m_previewData;
};
