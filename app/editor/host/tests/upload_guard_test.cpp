/*
 * Checks when an upload guard lets a kevra through for two editions, chosen by a number the guard
 * reads back through a callback. One guard is built per test from a document controller, a
 * scripted conflict checker and a fake library, and a test steers it by changing those objects or
 * the descriptor. For edition 1 the answer turns on the online state, privacy, version and whether
 * an editable kevra is open; for edition 2 it turns on the local copy and the library's server
 * listing.
 */
#include "support/kevra_fakes.h"

#include <app/editor/host/upload_guard.h>

#include <gtest/gtest.h>

namespace {

// Answers the online state the test sets and counts how often it was asked.
class FixedConflictChecker final : public QVKevraConflictCheckerProtocol {
public:
    QVKevraOnlineState updatedOnlineStateOfKevraWithLocalDescriptorComparedToRemoteDescriptor(const QVKevraDescriptor&,
        const QVKevraDescriptor&) const override
    {
        ++asked;
        return answer;
    }
    QVKevraOnlineState answer = QVKevraOnlineStateSynced;
    // Mutable because the protocol's method is const and still has to count.
    mutable int asked = 0;
};

class QVUploadGuardTest : public ::testing::Test {
protected:
    std::shared_ptr<QVDocumentController> controller = QVDocumentController::create();
    std::shared_ptr<FixedConflictChecker> checker = std::make_shared<FixedConflictChecker>();
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    unsigned kind = 1;
    // The callback captures the fixture, so a test that writes `kind` changes the guard's very
    // next answer. The members above must stay declared before the guard, whose initialiser reads
    // them.
    QVUploadGuard guard { controller, checker, library, [this] { return kind; } };
};

TEST_F(QVUploadGuardTest, EachEditionIsEligibleOnlyForItsOwnRules)
{
    auto kevra = kevraWith({});
    // With 0 running neither rule set applies, so both answers must be false.
    for (unsigned running : { 0u, 1u, 2u }) {
        kind = running;
        EXPECT_EQ(guard.eligibleForQD6Upload(kevra), running == 1) << running;
        EXPECT_EQ(guard.eligibleForBrioUpload(kevra), running == 2) << running;
    }
}

TEST_F(QVUploadGuardTest, TheZoomingEditionUploadsChangesNotBeingEditedThatWereUploadedBefore)
{
    struct Case {
        unsigned online;
        bool open;
        bool editable;
        unsigned privacy;
        std::int32_t version;
        bool needs;
    };
    // The first five rows differ only in the online state: 0 and 1 call for an upload, 2, 3 and 4
    // do not.
    const Case cases[] = {
        { 1, false, true, 3, 5, true },
        { 0, false, true, 3, 5, true },
        { 2, false, true, 3, 5, false },
        { 3, false, true, 3, 5, false },
        { 4, false, true, 3, 5, false },
        { 1, true, true, 3, 5, false }, // being edited
        { 1, true, false, 3, 5, true }, // open only for viewing
        { 0, false, true, 4, 5, false }, // kept on this machine only
        { 1, false, true, 3, 0, false }, // never uploaded
    };
    for (const auto& c : cases) {
        // Declared outside the `if` so that the opened document is still held while the guard is
        // asked.
        std::shared_ptr<FakeKevraDocument> document;
        if (c.open)
            document = openKevraDocument(*controller, "abc", QVCanvasOpenModeEdit);
        auto version = kevraWith({ .version = c.version, .editable = c.editable, .privacy = c.privacy }, 1, c.online);
        EXPECT_EQ(guard.needsQD6Upload(version), c.needs) << "online " << c.online << " open " << c.open << " editable " << c.editable
                                                          << " privacy " << c.privacy << " version " << c.version;
        if (document) {
            // Closing takes the `open` column out of the rule, so the row { 1, true, true, 3, 5 }
            // flips from false to true while the view-only row stays true.
            document->close();
            // Once its window is gone the edited kevra is no longer held back.
            EXPECT_EQ(guard.needsQD6Upload(version), c.version != 0 && c.privacy != 4 && c.online <= 1);
        }
    }
}

TEST_F(QVUploadGuardTest, TheBrioEditionIsEligibleForEditableLocalCopiesNotOpenUnsafely)
{
    kind = 2;
    EXPECT_TRUE(guard.eligibleForBrioUpload(kevraWith({})));
    EXPECT_FALSE(guard.eligibleForBrioUpload(kevraWith({}, 0))) << "no local copy";
    EXPECT_FALSE(guard.eligibleForBrioUpload(kevraWith({ .editable = false })));
    // Opening for viewing is already enough to hold this edition back, unlike edition 1 above.
    auto document = openKevraDocument(*controller, "abc", QVCanvasOpenModeView);
    EXPECT_FALSE(guard.eligibleForBrioUpload(kevraWith({}))) << "open and not safe to sync";
    document->safeToSync = true;
    EXPECT_TRUE(guard.eligibleForBrioUpload(kevraWith({})));
}

TEST_F(QVUploadGuardTest, TheBrioEditionNeedsAnUploadByTheServersLatestListing)
{
    kind = 2;
    // Without an oid the version decides: 0 gives false, 3 gives true.
    EXPECT_FALSE(guard.needsBrioUpload(kevraWith({ .oid = std::nullopt, .version = 0 }))) << "a local stub";
    EXPECT_TRUE(guard.needsBrioUpload(kevraWith({ .oid = std::nullopt, .version = 3 }))) << "new on the server";
    EXPECT_TRUE(guard.needsBrioUpload(kevraWith({}))) << "missing from the cached list";
    EXPECT_EQ(guard.onlineStateComparingDescriptorsForKevra(kevraWith({})), 0u);
    // While the listing has no entry for the kevra, the guard settles on 0 without asking the
    // checker.
    EXPECT_EQ(checker->asked, 0);

    // From here the listing has a counterpart, so the checker's answer decides.
    library->sync->metas.emplace("o-abc", makeMeta("o-abc"));
    for (auto answer : { QVKevraOnlineStateLocalOnly, QVKevraOnlineStateLocalChanges, QVKevraOnlineStateSynced, QVKevraOnlineStateOutdated,
             kQVKevraOnlineStateConflict }) {
        checker->answer = answer;
        EXPECT_EQ(guard.onlineStateComparingDescriptorsForKevra(kevraWith({})), unsigned(answer));
        EXPECT_EQ(guard.needsBrioUpload(kevraWith({})), answer != QVKevraOnlineStateSynced && answer != kQVKevraOnlineStateConflict) << answer;
    }
    // Five answers with two guard calls each make 10 questions: each call asks exactly once and
    // reuses no earlier result.
    EXPECT_EQ(checker->asked, 10);
}

} // namespace
