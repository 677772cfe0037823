#pragma once

#include <app/library/descriptor_utils.h>
#include <app/library/kevra_descriptor.h>
#include <app/library/kevra_storage_utils.h>

#include <platform/reactive/property.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The library's view of the descriptors on disk for one user. Changes are staged and reach
// the disk only at a commit; nothing is reported to callers, failures only logged.
class QVKevraDescriptorStore {
public:
    virtual ~QVKevraDescriptorStore() = default;
    virtual void reload() = 0;
    virtual void commit() = 0;
    virtual void addDescriptor(const QVKevraDescriptor& descriptor) = 0;
    virtual void removeDescriptor(const QVKevraDescriptor& descriptor) = 0;
    virtual void stageDescriptor(const QVKevraDescriptor& descriptor) = 0;
    virtual std::vector<QVKevraDescriptor> descriptors() const = 0;
    // Whether a change of this kevra is still waiting for the disk after a commit (its write
    // or delete failed and is tried again at the next one).
    virtual bool hasUncommittedChangeForLocalID(const std::string& localID) const
    {
        (void)localID;
        return false;
    }
};

// One "descriptor.json" in each storage folder, found by listing the root. Called only on
// the library manager's queue, whose file work it blocks while it runs; takes no locks.
class QVScatteredDiskStore final : public QVKevraDescriptorStore {
public:
    static std::shared_ptr<QVScatteredDiskStore> diskStoreWithKevraStorageUtils(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);

    // Deletes the storage folders without a descriptor file and those of local stubs; leaves
    // folders whose descriptor cannot be read alone.
    void cleanUpStorage();
    // The disk's descriptors, plus the staged writes, minus the staged deletes; publishes.
    void reload() override;
    // Writes each staged descriptor and reads it back; one that does not read back equal
    // stays staged. Then deletes the staged folders.
    void commit() override;
    void addDescriptor(const QVKevraDescriptor& descriptor) override;
    void removeDescriptor(const QVKevraDescriptor& descriptor) override;
    // Takes effect at the next reload and commit; publishes nothing.
    void stageDescriptor(const QVKevraDescriptor& descriptor) override;
    std::vector<QVKevraDescriptor> descriptors() const override { return m_descriptors.value(); }
    // "descriptors": the current list first, then each publication.
    const platform::reactive::Property<std::vector<QVKevraDescriptor>>& descriptorsProperty() const { return m_descriptors; }

    bool hasUncommittedChangeForLocalID(const std::string& localID) const override
    {
        return m_stagedWrites.count(localID) != 0 || m_stagedDeletes.count(localID) != 0;
    }
    std::size_t stagedWriteCount() const { return m_stagedWrites.size(); }
    std::size_t stagedDeleteCount() const { return m_stagedDeletes.size(); }

private:
    explicit QVScatteredDiskStore(std::shared_ptr<QVKevraStorageUtils> kevraStorageUtils);
    std::vector<std::string> storageIDs();
    void publish();

    const std::shared_ptr<QVKevraStorageUtils> m_kevraStorageUtils;
    const std::shared_ptr<QVDescriptorUtils> m_descriptorUtils;
    std::map<std::string, QVKevraDescriptor> m_innerDescriptors;
    std::map<std::string, QVKevraDescriptor> m_stagedWrites;
    std::map<std::string, QVKevraDescriptor> m_stagedDeletes;
    platform::reactive::Property<std::vector<QVKevraDescriptor>> m_descriptors;
};
