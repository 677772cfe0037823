#include <app/library/scattered_disk_store.h>

#include <app/foundation/values/json_writer.h>

#include <platform/base/assert.h>
#include <platform/base/log_sink.h>
#include <platform/foundation/files.h>

namespace {

std::shared_ptr<QVDescriptorUtils> descriptorUtilsOf(const std::shared_ptr<QVKevraStorageUtils>& kevraStorageUtils)
{
    KEVRA_ASSERT(kevraStorageUtils != nullptr, "aKevraStorageUtils");
    return kevraStorageUtils->descriptorUtils();
}

// The storage id the folder's descriptor names, read without the checks (and the logs) of a
// listing; empty when the file does not read.
std::string storageIDNamedInDescriptor(QVDescriptorUtils& descriptorUtils, const std::string& storageID)
{
    auto path = descriptorUtils.descriptorFileURLForStorageID(storageID).filePath();
    auto bytes = path ? platform::foundation::readFile(*path) : Expected<platform::foundation::Data>(Error("QVKevraStorage", 0));
    if (!bytes)
        return {};
    auto json = qv_JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    auto descriptor = json ? QVKevraDescriptor::modelFromJSONDictionary(*json) : Expected<QVKevraDescriptor>(json.error());
    return descriptor ? descriptor->storageID().value_or("") : std::string();
}

} // namespace

std::shared_ptr<QVScatteredDiskStore> QVScatteredDiskStore::diskStoreWithKevraStorageUtils(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
{
    return std::shared_ptr<QVScatteredDiskStore>(new QVScatteredDiskStore(std::move(kevraStorageUtils)));
}

QVScatteredDiskStore::QVScatteredDiskStore(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils)
    : m_kevraStorageUtils(std::move(kevraStorageUtils))
    , m_descriptorUtils(descriptorUtilsOf(m_kevraStorageUtils))
{
}

std::vector<std::string> QVScatteredDiskStore::storageIDs()
{
    std::vector<std::string> ids;
    if (!m_kevraStorageUtils->storageRootFolderExists())
        return ids;
    auto entries = m_kevraStorageUtils->contentsOfStorageRootFolder();
    if (!entries)
        return ids;
    for (auto& entry : *entries) {
        if (entry.isDirectory)
            ids.push_back(std::move(entry.name));
    }
    return ids;
}

void QVScatteredDiskStore::cleanUpStorage()
{
    for (const auto& id : storageIDs()) {
        if (!m_descriptorUtils->hasDescriptorForStorageID(id)) {
            (void)m_kevraStorageUtils->deleteDirectoryStructureForStorageID(id);
            continue;
        }
        // A copy cut short (a duplicate killed or failed before its own descriptor was written)
        // still holds the source's descriptor: never listed, it would only waste the space of
        // the media and log an error at every start. A folder moved by hand names a folder
        // that is gone and stays.
        auto named = storageIDNamedInDescriptor(*m_descriptorUtils, id);
        if (!named.empty() && named != id && m_kevraStorageUtils->checkedStorageFolderURLForStorageID(named)
            && m_descriptorUtils->hasDescriptorForStorageID(named)) {
            platform::base::logMessage(platform::base::LogLevel::Warning, "removing storage folder " + id + ", an unfinished copy of " + named);
            (void)m_kevraStorageUtils->deleteDirectoryStructureForStorageID(id);
            continue;
        }
        auto descriptor = m_descriptorUtils->descriptorForStorageID(id);
        if (descriptor && descriptor->isLocalStub())
            (void)m_kevraStorageUtils->deleteDirectoryStructureForStorageID(id);
    }
}

void QVScatteredDiskStore::reload()
{
    std::map<std::string, QVKevraDescriptor> read;
    for (const auto& id : storageIDs()) {
        // Folders are listed in name order, so of two sharing a local id the first is kept.
        if (auto descriptor = m_descriptorUtils->descriptorForStorageID(id))
            read.emplace(*descriptor->localID(), std::move(*descriptor));
    }
    for (const auto& [localID, descriptor] : m_stagedWrites)
        read.insert_or_assign(localID, descriptor);
    for (const auto& [localID, descriptor] : m_stagedDeletes)
        read.erase(localID);
    m_innerDescriptors = std::move(read);
    publish();
}

void QVScatteredDiskStore::commit()
{
    for (auto it = m_stagedWrites.begin(); it != m_stagedWrites.end();) {
        const QVKevraDescriptor& staged = it->second;
        bool done = false;
        if (m_descriptorUtils->writeDescriptor(staged)) {
            // The file keeps whole seconds: compare with what a write of the staged value
            // can give back, or a fraction would keep the descriptor staged for ever.
            auto back = m_descriptorUtils->descriptorForStorageID(*staged.storageID());
            PropertyDictionary wholeSeconds;
            if (staged.createDate())
                wholeSeconds.emplace("createDate", QVWholeSecondDate(*staged.createDate()));
            if (staged.lastModifyDate())
                wholeSeconds.emplace("lastModifyDate", QVWholeSecondDate(*staged.lastModifyDate()));
            auto expected = staged.modelByUpdatingPropertiesWithDictionary(wholeSeconds);
            // So do texts that are not UTF-8, which the file keeps with U+FFFD.
            done = back && expected && (*back == *expected || *back == QVDescriptorUtils::descriptorAsWritten(*expected));
        }
        it = done ? m_stagedWrites.erase(it) : std::next(it);
    }
    for (auto it = m_stagedDeletes.begin(); it != m_stagedDeletes.end();)
        it = m_descriptorUtils->deleteDescriptor(it->second) ? m_stagedDeletes.erase(it) : std::next(it);
}

void QVScatteredDiskStore::addDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.localID() && descriptor.storageID(), "aDescriptor.localID && aDescriptor.storageID");
    const std::string& localID = *descriptor.localID();
    m_innerDescriptors.insert_or_assign(localID, descriptor);
    m_stagedWrites.insert_or_assign(localID, descriptor);
    m_stagedDeletes.erase(localID);
    publish();
}

void QVScatteredDiskStore::removeDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.localID() && descriptor.storageID(), "aDescriptor.localID && aDescriptor.storageID");
    const std::string& localID = *descriptor.localID();
    auto held = m_innerDescriptors.find(localID);
    if (held == m_innerDescriptors.end())
        return;
    m_stagedDeletes.insert_or_assign(localID, held->second);
    m_innerDescriptors.erase(held);
    m_stagedWrites.erase(localID);
    publish();
}

void QVScatteredDiskStore::stageDescriptor(const QVKevraDescriptor& descriptor)
{
    KEVRA_ASSERT(descriptor.localID().has_value(), "aDescriptor.localID");
    m_stagedWrites.insert_or_assign(*descriptor.localID(), descriptor);
    m_stagedDeletes.erase(*descriptor.localID());
}

void QVScatteredDiskStore::publish()
{
    std::vector<QVKevraDescriptor> list;
    list.reserve(m_innerDescriptors.size());
    for (const auto& [localID, descriptor] : m_innerDescriptors)
        list.push_back(descriptor);
    m_descriptors.setValue(list);
}
