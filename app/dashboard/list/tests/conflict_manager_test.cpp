/*
 * Drives the conflict manager through a recording window and the fakes of a FactoryRig, and checks
 * the order in which things happen. A resolution first asks the window to save; the test ends that
 * save by hand, lets the fake sync or kevra manager answer, and drains the main queue before it
 * reads what the window was asked to open. The window's event list is the shared record, so a test
 * that starts another round on the same window clears it first.
 */
#include "support/list_fakes.h"

#include <app/dashboard/list/dialogs/conflict_manager.h>

#include <platform/base/assert.h>

#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

namespace {

// The editor window: records the save and what it is asked to open; the save finishes when
// the test says so.
class FakeEditorWindow final : public QVConflictManagerDelegate {
public:
    // Keeps the completion instead of calling it, so a test can look at the state between the
    // start of the save and its end.
    void forceSaveChangesWithClosingWindowAfterCompletionHandler(std::function<void()> completion) override
    {
        events.push_back("save");
        pendingSave = std::move(completion);
    }
    void conflictManagerWillProceedWithOpeningKevra(const std::shared_ptr<const QVKevra>& kevra) override
    {
        events.push_back("open " + kevra->descriptor()->localID().value_or("?"));
        onMain = platform::dispatch::isMainThread();
    }
    // Needs a save that is still pending, since calling an empty std::function throws. The member
    // is emptied before the call, so a completion that asks for another save can store its own
    // handler without losing it.
    void finishSave()
    {
        auto completion = std::move(pendingSave);
        pendingSave = nullptr;
        completion();
    }
    std::vector<std::string> events;
    std::function<void()> pendingSave;
    bool onMain = false;
};

class ConflictManagerTest : public ::testing::Test {
protected:
    FactoryRig rig;
    // Members are initialized in the order they are declared, so rig has to stand above this line.
    std::shared_ptr<QVConflictManager> manager = std::make_shared<QVConflictManager>(rig.factory);
    std::shared_ptr<FakeEditorWindow> window = std::make_shared<FakeEditorWindow>();
};

TEST_F(ConflictManagerTest, ResolutionsSaveFirstAndOpenWhatResults)
{
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<const QVKevra>&)> start;
        unsigned strategy;
        const char* resolvedID;
    };
    const Case cases[] = {
        { "discard", [&](const auto& k) { manager->discardMyChangesOfKevraWithDelegate(k, window); }, 1, "k1" },
        { "keep mine", [&](const auto& k) { manager->keepMyVersionOfKevraWithDelegate(k, window); }, 0, "mine" },
    };
    for (const auto& c : cases) {
        window->events.clear();
        // The document may still show an older state: the resolution asks with state 4 all the same.
        auto kevra = makeKevra({ .onlineState = 2 });
        c.start(kevra);
        EXPECT_EQ(window->events, std::vector<std::string> { "save" }) << c.name;
        // An empty list at this point proves that the sync manager is not asked until the save's
        // completion has run.
        EXPECT_TRUE(rig.syncManager->resolutions.empty()) << c.name << ": resolved before the save ended";
        window->finishSave();
        ASSERT_EQ(rig.syncManager->resolutions.size(), 1u) << c.name;
        auto resolution = rig.syncManager->resolutions.front();
        // The resolution was copied out above; emptying the list lets the next case expect a size
        // of 1 again.
        rig.syncManager->resolutions.clear();
        EXPECT_EQ(resolution.strategy, c.strategy) << c.name;
        EXPECT_EQ(resolution.kevra->onlineState(), 4u) << c.name;
        // State 4 has to be set on a copy, because others may hold this same kevra.
        EXPECT_EQ(kevra->onlineState(), 2u) << c.name << ": the document's kevra was changed";
        testing::support::drainMain();
        EXPECT_EQ(window->events.size(), 1u) << c.name << ": opened before the resolution was in sync";
        // The window must open what this handler delivers, not what the resolution began with:
        // "keep mine" starts with k1 and has to end with "open mine".
        resolution.handler(makeKevra({ .localID = c.resolvedID }));
        testing::support::drainMain();
        EXPECT_EQ(window->events, (std::vector<std::string> { "save", std::string("open ") + c.resolvedID })) << c.name;
        EXPECT_TRUE(window->onMain) << c.name;
    }
}

TEST_F(ConflictManagerTest, ACopyOpensAsSoonAsItExists)
{
    ASSERT_TRUE(rig.storageUtils->createDirectoryStructureForStorageID("s-copy-k1"));
    manager->saveACopyOfKevraWithDelegate(makeKevra({ .onlineState = 4, .thumbnailURL = "https://127.0.0.1/t/k1.png" }), window);
    window->finishSave();
    // No sync handler is run in this test, so the end of the duplication alone has to lead to the
    // open.
    rig.kevraManager->finishDuplication();
    testing::support::drainMain();
    EXPECT_EQ(window->events, (std::vector<std::string> { "save", "open copy-k1" }));
}

TEST_F(ConflictManagerTest, AFailedCopyOrARefusedResolutionReopensTheKevraAsItWas)
{
    manager->saveACopyOfKevraWithDelegate(makeKevra({ .onlineState = 4 }), window);
    window->finishSave();
    rig.kevraManager->failDuplication(platform::base::Error("Test", 1));
    testing::support::drainMain();
    // The error does not strand the user: the window is asked to open k1, the kevra the copy was
    // to be made from.
    EXPECT_EQ(window->events, (std::vector<std::string> { "save", "open k1" }));

    // A second resolution while one runs is refused by the command.
    window->events.clear();
    auto other = std::make_shared<FakeEditorWindow>();
    manager->discardMyChangesOfKevraWithDelegate(makeKevra({ .onlineState = 4 }), window);
    // The sync handler of this resolution is not called, so it is still running when k2 asks for
    // its own.
    window->finishSave();
    manager->keepMyVersionOfKevraWithDelegate(makeKevra({ .localID = "k2", .onlineState = 4 }), other);
    other->finishSave();
    testing::support::drainMain();
    EXPECT_EQ(other->events, (std::vector<std::string> { "save", "open k2" }));
    // Only k1's resolution reached the sync manager, while k2 was saved and then simply opened
    // again.
    EXPECT_EQ(rig.syncManager->resolutions.size(), 1u);
}

TEST_F(ConflictManagerTest, MissingArgumentsArePreconditionFailures)
{
    EXPECT_THROW(QVConflictManager(nullptr), platform::base::AssertionFailure);
    EXPECT_THROW(manager->keepMyVersionOfKevraWithDelegate(nullptr, window), platform::base::AssertionFailure);
    // The kevra is a valid one here, which leaves the null window as the sole cause of the
    // failure.
    EXPECT_THROW(manager->saveACopyOfKevraWithDelegate(makeKevra({}), nullptr), platform::base::AssertionFailure);
}

} // namespace
