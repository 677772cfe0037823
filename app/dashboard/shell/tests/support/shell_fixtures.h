#pragma once

// The team folders as the shell meets them: the real folder manager against the service
// double's group routes, signed in through the real authorizer; and the library as a set of
// kevras the test publishes.
#include <app/accounts/authorizer.h>
#include <app/library/folder_manager.h>
#include <app/library/kevra.h>
#include <app/library/kevra_manager_protocol.h>

#include <testing/foundation/service_fixture.h>
#include <testing/foundation/signal_outcome.h>
#include <testing/foundation/test_login_manager.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/service/group_routes.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

inline QVUserAccount shellAccount(std::int64_t id)
{
    return *QVUserAccount::modelWithDictionary({ { "userID", id }, { "email", "a@b.c" } });
}

inline std::shared_ptr<const QVKevra> shellKevra(const std::string& localID, std::optional<std::string> oid, unsigned privacy = 3,
    std::int64_t owner = 7)
{
    PropertyDictionary fields { { "localID", localID }, { "storageID", "S-" + localID }, { "title", "T " + localID }, { "xmlSchemaVersion", "0" },
        { "ownerUserID", owner }, { "currentVersion", 1 }, { "privacy", static_cast<std::int64_t>(privacy) } };
    if (oid)
        fields.emplace("oid", *oid);
    auto descriptor = QVKevraDescriptor::modelWithDictionary(fields);
    EXPECT_TRUE(descriptor) << descriptor.error().description();
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*descriptor);
    return kevra;
}

// The library as the shell reads it: the published set and lookups in it.
class PublishedLibrary final : public QVKevraManagerProtocol {
public:
    void publish(QVKevraSet kevras) { set.setValue(std::move(kevras)); }

    KevraPtr kevraForOID(const std::string& oid) override
    {
        for (const auto& kevra : set.value())
            if (kevra->descriptor()->oid() == oid)
                return kevra;
        return nullptr;
    }
    KevraPtr kevraForStorageID(const std::string&) override { return nullptr; }
    KevraPtr kevraForLocalID(const std::string& localID) override
    {
        for (const auto& kevra : set.value())
            if (kevra->descriptor()->localID() == localID)
                return kevra;
        return nullptr;
    }
    void resetWithPublishingChanges(bool) override {}
    void fetchWithPublishingChanges(bool) override {}
    void removeKevraFromLocalStorageOnly(const KevraPtr&, bool) override {}
    void renameKevraToTitle(const KevraPtr&, const std::string&) override {}
    void createKevraWithDescriptor(const QVKevraDescriptor&, Completion) override {}
    void duplicateKevra(const KevraPtr&, Completion) override {}
    void setDescriptorForKevraWithLocalID(const QVKevraDescriptor&, const std::string&) override {}
    void updateDescriptorBySettingFieldsFromDescriptorForKevraWithLocalID(const std::vector<std::string>&, const QVKevraDescriptor&,
        const std::string&) override
    {
    }
    void updateRemoteKevraMeta(const QVRemoteKevraMeta&) override {}
    void removeRemoteKevraMetaForOID(const std::string&) override {}
    void setLocalStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setOnlineStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setSyncStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setExportStateForKevraWithLocalID(unsigned, const std::string&) override {}
    void setLastSyncResultForKevraWithLocalID(unsigned, const std::string&) override {}
    const platform::reactive::Property<QVKevraSet>& kevras() const override { return set; }
    std::map<std::string, QVRemoteKevraMeta> remoteKevraMetas() override { return {}; }
    const platform::reactive::Property<std::int64_t>& totalCount() const override { return total; }
    const platform::reactive::Property<bool>& fetchCycleInProgress() const override { return fetching; }
    const std::shared_ptr<DeleteCommand>& deleteKevraCommand() const override { return m_delete; }

    platform::reactive::Property<QVKevraSet> set;
    platform::reactive::Property<std::int64_t> total { 0 };
    platform::reactive::Property<bool> fetching { false };

private:
    std::shared_ptr<DeleteCommand> m_delete = DeleteCommand::create([](const DeleteInput&) { return platform::reactive::Signal<std::monostate>::empty(); });
};

class FolderStackTest : public ServiceStackTest {
protected:
    void SetUp() override
    {
        startService({ testing::service::groupRoutes(desk) });
        std::filesystem::create_directories(root());
        authorizer = QVAuthorizer::create(login);
        folders = QVFolderManager::create(QVGroupService::create(session, *host, *host), QVFileManager::defaultManager(),
            std::make_shared<TestStorageLocator>(root()), authorizer);
        settleFolders();
    }
    void TearDown() override
    {
        testing::support::runMainUntil([&] { return !anyFolderCommandRuns(); });
        settleFolders();
        ServiceStackTest::TearDown();
    }
    bool anyFolderCommandRuns() const
    {
        return folders->refreshFoldersCommand()->isExecuting() || folders->createFolderCommand()->isExecuting()
            || folders->deleteFolderCommand()->isExecuting() || folders->renameFolderCommand()->isExecuting()
            || folders->addKevraToFolderCommand()->isExecuting();
    }
    // Everything queued on the authorizer, the folder manager and the main queue has run.
    void settleFolders()
    {
        for (int i = 0; i < 2; ++i) {
            waitForScheduler(authorizer->scheduler());
            waitForScheduler(folders->scheduler());
            testing::support::drainMain();
        }
    }
    // Until the folder commands are idle and their results delivered.
    void awaitFolders()
    {
        ASSERT_TRUE(testing::support::runMainUntil([&] { return !anyFolderCommandRuns(); }));
        settleFolders();
    }
    void signIn(std::int64_t id = 7)
    {
        login->publish(shellAccount(id));
        settleFolders();
        awaitFolders();
    }
    void refreshFolders()
    {
        folders->refreshFoldersCommand()->execute().subscribe();
        awaitFolders();
    }
    std::size_t requestsWithPrefix(const std::string& prefix) const { return countWithPrefix(desk->requests(), prefix); }
    std::filesystem::path root() const { return temp / "user" / "content"; }

    std::shared_ptr<testing::service::GroupDesk> desk = std::make_shared<testing::service::GroupDesk>();
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVAuthorizer> authorizer;
    std::shared_ptr<QVFolderManager> folders;
};
