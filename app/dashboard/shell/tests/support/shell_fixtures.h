/*
 * Builds accounts and kevras from dictionaries and gives folder tests a fixture that runs the
 * folder manager against a local service. signIn publishes an account on login, which the
 * authorizer is built over and the folder manager depends on in turn; the group routes answer from
 * desk, whose request log the tests can count. Work passes between two schedulers and the main
 * queue, so wait with settleFolders or awaitFolders after an action before reading state.
 */
#pragma once

// The team folders as the shell meets them: the real folder manager against the service
// double's group routes, signed in through the real authorizer; and the library as a set of
// kevras the test publishes.
#include <app/accounts/authorizer.h>
#include <app/library/folder_manager.h>
#include <app/library/kevra.h>
#include "published_library.h"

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
    // Without an oid the key is left out, not set to an empty string. shellKevra("a",
    // std::nullopt) gives storage ID "S-a", title "T a" and no oid field.
    if (oid)
        fields.emplace("oid", *oid);
    auto descriptor = QVKevraDescriptor::modelWithDictionary(fields);
    EXPECT_TRUE(descriptor) << descriptor.error().description();
    auto kevra = QVKevra::create();
    kevra->setDescriptor(*descriptor);
    return kevra;
}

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
        // Commands go idle before the base class tears the service stack down, so none is still
        // using it. The result is not asserted, so teardown goes on even if the wait fails.
        testing::support::runMainUntil([&] { return !anyFolderCommandRuns(); });
        settleFolders();
        ServiceStackTest::TearDown();
    }
    // Every wait in this fixture relies on this list. A folder command that is not in it can still
    // be running when awaitFolders returns.
    bool anyFolderCommandRuns() const
    {
        return folders->refreshFoldersCommand()->isExecuting() || folders->createFolderCommand()->isExecuting()
            || folders->deleteFolderCommand()->isExecuting() || folders->renameFolderCommand()->isExecuting()
            || folders->addKevraToFolderCommand()->isExecuting();
    }
    // Everything queued on the authorizer, the folder manager and the main queue has run.
    void settleFolders()
    {
        // One round is not enough: a block on the main queue may put new work on the authorizer's
        // scheduler, which that round has already passed. The second round picks it up.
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
        // Settling first lets the sign-in reach the folder manager. Awaiting at once could find
        // the commands idle merely because none had started yet.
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
