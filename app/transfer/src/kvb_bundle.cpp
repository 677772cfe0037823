/*
 * Opens a zip archive as a bundle and serves its XML, descriptor, preview and media. The factory
 * method indexes the media entries and refuses an archive whose stated sizes add up to too much.
 * Readers look entries up by name, apply a size limit to each, and report trouble as an empty
 * result or an error. XML, descriptor and preview are cached once read successfully, so a failed
 * read is tried again on the next call.
 */
#include <app/transfer/kvb_bundle.h>

#include <app/foundation/values/character_set.h>
#include <app/foundation/values/text_helpers.h>
#include <app/foundation/values/url_helpers.h>

#include <platform/base/assert.h>
#include <platform/foundation/json_text.h>

#include <json/json.h>

namespace pf = platform::foundation;

namespace {

constexpr const char* kXMLEntryName = "kevra/content.xml";
constexpr const char* kDescriptorEntryName = "kevra/descriptor.json";
constexpr const char* kPreviewEntryName = "kevra/preview.png";
constexpr std::string_view kMediaPrefix = "kevra/repo/";
constexpr std::string_view kEmptyCDATA = "<![CDATA[]]>";

std::string removingEmptyCDATASections(std::string text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        auto at = text.find(kEmptyCDATA, from);
        if (at == std::string::npos)
            break;
        out.append(text, from, at - from);
        from = at + kEmptyCDATA.size();
    }
    // Zero here means no hit, since a hit moves the position past at least the 12 characters of
    // the empty section. With a hit, the letter a, an empty section and the letter b come out as
    // ab.
    if (from == 0)
        return text;
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

std::shared_ptr<QVKvbBundle> QVKvbBundle::bundleFromKvbFileAtURL(const pf::URL& kvbURL, const std::shared_ptr<QVArchiverFactory>& archiverFactory)
{
    KEVRA_ASSERT(kvbURL.isFileURL(), "[aKvbURL isFileURL]");
    KEVRA_ASSERT(archiverFactory, "aArchiverFactory");
    auto archiver = archiverFactory->archiverClassForType(std::string("zip"));
    if (!archiver)
        return nullptr;
    auto zip = archiver->archiveWithURL(kvbURL, false);
    if (!zip || !*zip)
        return nullptr;
    std::shared_ptr<QVKvbBundle> bundle(new QVKvbBundle(*zip));
    std::uint64_t stated = 0;
    for (const auto& entry : bundle->m_entries) {
        auto size = entry->uncompressedSize().value_or(0);
        // Subtracting on the right avoids an overflowing sum, and the running total never exceeds
        // the limit, so the difference can't wrap. With a limit of 100 and 70 counted, a size of
        // 40 is over the remaining 30 and the bundle is refused. An unstated size counts as 0
        // here.
        if (size > kQVKvbMaximumBundleBytes - stated)
            return nullptr;
        stated += size;
    }
    return bundle;
}

// The entries are read through m_zip, so m_zip must stay declared before m_entries in the class.
QVKvbBundle::QVKvbBundle(std::shared_ptr<QVArchive> zip)
    : m_zip(std::move(zip))
    , m_entries(m_zip->entries())
{
    for (const auto& entry : m_entries) {
        const auto& name = entry->name();
        // The length test leaves out the folder entry itself; kevra/repo/a/b.png gets the key
        // a/b.png.
        if (name.size() > kMediaPrefix.size() && name.compare(0, kMediaPrefix.size(), kMediaPrefix) == 0)
            m_mediaEntries[name.substr(kMediaPrefix.size())] = entry;
    }
    for (const auto& [key, entry] : m_mediaEntries)
        m_decomposedMediaKeys.emplace_back(qv_decompose(key), entry);
}

std::optional<pf::Data> QVKvbBundle::readEntry(const std::string& name, std::uint64_t maximumBytes) const
{
    auto entry = entryNamed(name);
    // The stated size is tested first to avoid unpacking something too large; the unpacked size is
    // tested again below because the stated one may be absent or wrong.
    if (!entry || entry->uncompressedSize().value_or(0) > maximumBytes)
        return std::nullopt;
    auto data = entry->newData();
    if (!data || data->size() > maximumBytes)
        return std::nullopt;
    return std::move(*data);
}

std::optional<std::string> QVKvbBundle::xml()
{
    if (m_xml)
        return m_xml;
    auto bytes = readEntry(kXMLEntryName, kQVKvbMaximumXMLBytes);
    if (!bytes)
        return std::nullopt;
    auto text = qv_stringWithUTF8Data(*bytes);
    if (!text)
        return std::nullopt;
    // The inverted set holds the characters outside the XML set, and these go first: a CDATA
    // section that held nothing else becomes empty only then, and the next step removes it.
    auto allowed = QVCharacterSet::qv_xmlCharacterSet().inverted();
    m_xml = removingEmptyCDATASections(qv_stringByRemovingCharactersInSet(*text, &allowed));
    return m_xml;
}

std::optional<QVKvbDescriptor> QVKvbBundle::descriptor()
{
    if (m_descriptor)
        return m_descriptor;
    auto bytes = readEntry(kDescriptorEntryName, kQVKvbMaximumDescriptorBytes);
    if (!bytes)
        return std::nullopt;
    Json::Value json;
    auto begin = reinterpret_cast<const char*>(bytes->data());
    if (!pf::readJSONText(std::string_view(begin, bytes->size()), json) || !json.isObject())
        return std::nullopt;
    auto model = QVKvbDescriptor::modelFromJSONDictionary(json);
    if (!model)
        return std::nullopt;
    m_descriptor = std::move(*model);
    return m_descriptor;
}

std::optional<pf::Data> QVKvbBundle::previewData()
{
    if (!m_previewData)
        m_previewData = readEntry(kPreviewEntryName, kQVKvbMaximumPreviewBytes);
    return m_previewData;
}

bool QVKvbBundle::hasContentForKey(const std::string& mediaKey) const
{
    return entryForMediaWithKey(mediaKey) != nullptr;
}

std::optional<pf::Data> QVKvbBundle::contentsForMediaWithKey(const std::string& mediaKey) const
{
    auto entry = entryForMediaWithKey(mediaKey);
    // Held in memory whole, so bounded like the preview; large media go through
    // `writeMediaWithKeyToFile`.
    if (!entry || entry->uncompressedSize().value_or(0) > kQVKvbMaximumPreviewBytes)
        return std::nullopt;
    auto data = entry->newData();
    if (!data || data->size() > kQVKvbMaximumPreviewBytes)
        return std::nullopt;
    return std::move(*data);
}

Expected<void> QVKvbBundle::writeMediaWithKeyToFile(const std::string& mediaKey, const std::filesystem::path& file) const
{
    auto entry = entryForMediaWithKey(mediaKey);
    // A folder entry is answered like a missing one, with a read error.
    if (!entry || entry->isDirectory())
        return Error(QVArchiverErrorDomain, QVArchiverErrorRead, { { platform::base::kLocalizedFailureReasonKey, std::string("no such medium") } });
    return entry->writeToFile(file, kQVKvbMaximumMediaBytes);
}

std::shared_ptr<QVArchiveEntry> QVKvbBundle::entryNamed(const std::string& name) const
{
    // Both names go through qv_decompose, so two spellings with the same decomposed form match;
    // the first such entry wins.
    auto wanted = qv_decompose(name);
    for (const auto& entry : m_entries)
        if (qv_decompose(entry->name()) == wanted)
            return entry;
    return nullptr;
}

std::shared_ptr<QVArchiveEntry> QVKvbBundle::entryForMediaWithKey(const std::string& mediaKey) const
{
    // Keys come from the bundle's own document, so an empty one finds nothing rather than
    // ending the program.
    if (mediaKey.empty())
        return nullptr;
    auto wanted = qv_decompose(mediaKey);
    // Compared with the forms made in the constructor, which saves decomposing the stored keys
    // again for every lookup.
    for (const auto& [key, entry] : m_decomposedMediaKeys)
        if (key == wanted)
            return entry;
    return nullptr;
}
