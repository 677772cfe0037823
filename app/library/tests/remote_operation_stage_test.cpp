/*
 * Drives an outbox of remote deletes and renames through its public calls, then compares the
 * descriptors it holds in memory, the keys in its two property lists under root(), and the
 * requests its commit blocks started. The fixture's send() plays the service and picks an answer
 * by oid from sets the test fills in, so a test scripts an outcome by naming an oid. Opening
 * another stage over the same folder plays the next start. Disk trouble comes from using up file
 * descriptors, putting a folder in a file's place or refusing removals. Those cases check that
 * staged work survives, that sent work does not go out again and that an older rename does not
 * beat a newer one.
 */
#include "storage_fixture.h"

#include <app/library/remote_operation_stage.h>

#include <platform/base/log_sink.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <platform/net/http_types.h>
#include <app/foundation/net/service_utils.h>
#include <platform/reactive/subject.h>
#include <testing/support/write_faults.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using platform::reactive::Signal;
namespace pf = platform::foundation;

namespace {

QVKevraDescriptor descriptor(const std::string& oid, const std::string& title = "Title")
{
    auto made = QVKevraDescriptor::modelWithDictionary({ { "localID", "L-" + oid }, { "oid", oid }, { "storageID", "S-" + oid }, { "title", title },
        { "ownerUserID", 7 }, { "currentVersion", 1 }, { "xmlSchemaVersion", "0" }, { "createDate", pf::Date::fromTimeIntervalSince1970(1700000000.75) } });
    EXPECT_TRUE(made) << made.error().description();
    return *made;
}

// A set drops order and duplicates, so tests that must rule out two entries for one oid check the
// vector's size as well. A descriptor without an oid shows up as an empty string instead of
// vanishing.
std::set<std::string> oids(const std::vector<QVKevraDescriptor>& descriptors)
{
    std::set<std::string> ids;
    for (const auto& d : descriptors)
        ids.insert(d.oid().value_or(""));
    return ids;
}

// The error a REST client fails with when the service answers with `status`.
Error answeredWith(long status)
{
    // The response goes into the user info as a std::any, which gives its value back only to a
    // cast naming the exact stored type. It therefore has to be stored as an HTTPResponse, not as
    // a pointer or a bare status number.
    platform::net::HTTPResponse response;
    response.statusCode = status;
    return Error(kQVServiceErrorDomain, -1011, { { kQVServiceErrorUserInfoResponseKey, std::any(response) } });
}

class RemoteOperationStageTest : public StorageTest {
protected:
    // Each call makes a new stage over the same locator and file manager, so what a second one
    // knows comes from the disk. Both blocks capture the fixture, which has to outlive any request
    // the stage starts. No refusal handler is set here; a test that wants one adds it.
    std::shared_ptr<QVRemoteOperationStage> open()
    {
        auto stage = QVRemoteOperationStage::operationStageWithPathLocator(locator, fileManager);
        stage->setCommitDeleteBlock([this](const QVKevraDescriptor& d) { return send(sentDeletes, d); });
        stage->setCommitRenameBlock([this](const QVKevraDescriptor& d) { return send(sentRenames, d); });
        return stage;
    }

    // The body is deferred until somebody subscribes. The log therefore lists requests that really
    // started, in that order, and the answer is looked up at that moment, so a test may change the
    // sets between staging and sending. The descriptor is copied into the closure because it is
    // used after this call returns.
    Signal<bool> send(std::vector<std::string>& log, const QVKevraDescriptor& d)
    {
        return Signal<bool>::defer([this, &log, d] {
            // One entry reads "a:Title", oid before title, so a test can tell which of two renames
            // of one kevra went out.
            log.push_back(*d.oid() + ":" + d.title().value_or(""));
            // A held oid is looked up first and so overrides the other sets. Its request stays
            // open until the test sends through the subject.
            if (auto held = held_.find(*d.oid()); held != held_.end())
                return held->second->signal();
            if (failing.count(*d.oid()))
                return Signal<bool>::error(Error("Test", 500));
            if (auto status = refusing.find(*d.oid()); status != refusing.end())
                return Signal<bool>::error(answeredWith(status->second));
            // Completes with neither a value nor an error. This differs from the just(true) below,
            // and the stage has to tell the two apart: completion alone is not acceptance.
            if (unanswered.count(*d.oid()))
                return Signal<bool>::empty();
            return Signal<bool>::just(true);
        });
    }

    // Runs one commit to its end; the error, if it failed.
    std::optional<Error> commit(QVRemoteOperationStage& stage)
    {
        // The callbacks write to these locals by reference, so the commit has to end before this
        // method returns. That holds while send() answers at once; a test whose commit would wait
        // on a held oid subscribes by itself instead.
        std::optional<Error> failure;
        bool ended = false;
        stage.commitCommand()->execute().subscribe([](const std::monostate&) {}, [&](const Error& e) { failure = e, ended = true; },
            [&] { ended = true; });
        EXPECT_TRUE(ended);
        return failure;
    }

    // The next start with the files back and the service answering: the pending files are
    // taken into the outbox files and one commit sends what they hold.
    void startAgainOnline()
    {
        // The logs are emptied so that they afterwards show only what this start sent. The caller
        // must have put the real files back before calling, and the other answer sets are left as
        // they are.
        failing.clear();
        sentDeletes.clear();
        sentRenames.clear();
        // Opening alone has to take the pending files in, which is why their absence is checked
        // before the commit runs.
        auto next = open();
        EXPECT_FALSE(pf::fileExists(root() / "staged_deletes.plist.pending")) << "taken into the file";
        EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist.pending"));
        EXPECT_FALSE(commit(*next));
    }

    std::set<std::string> fileKeys(const std::string& name)
    {
        // Looks at the disk and not at a stage. A file that cannot be read fails the test, so an
        // expected empty set means the file is there and holds an empty dictionary, not that it is
        // missing.
        auto read = pf::readPropertyListDictionary(root() / name);
        EXPECT_TRUE(read) << name;
        std::set<std::string> keys;
        if (read)
            for (const auto& [key, value] : *read)
                keys.insert(key);
        return keys;
    }

    // Adds entries to "staged_deletes.plist" as they stand; the file's text then.
    std::string addToDeletesFile(const PropertyDictionary& entries)
    {
        // The file must already exist and parse, so a test stages something first. The text is
        // read back after the write because tests later compare it, character for character, with
        // the copy the stage sets aside.
        auto file = pf::readPropertyListDictionary(root() / "staged_deletes.plist");
        EXPECT_TRUE(file);
        PropertyDictionary written = file ? *file : PropertyDictionary();
        for (const auto& [key, value] : entries)
            written.insert_or_assign(key, value);
        EXPECT_TRUE(pf::writePropertyList(PropertyValue(written), root() / "staged_deletes.plist"));
        return pf::readTextFile(root() / "staged_deletes.plist").valueOr("");
    }

    std::shared_ptr<TestStorageLocator> locator = std::make_shared<TestStorageLocator>(root());
    std::vector<std::string> sentDeletes, sentRenames;
    // These oids get a plain error with no HTTP response inside, unlike those in refusing, which
    // carry a status the stage can judge.
    std::set<std::string> failing;
    // Answered with this HTTP status.
    std::map<std::string, long> refusing;
    // Ending without an answer, as a request whose session is gone does.
    std::set<std::string> unanswered;
    // Requests left open on purpose, by oid, so that a test can act while one is on its way.
    // Completing one takes sendNext(true) for the answer and then sendCompleted() for the end.
    std::map<std::string, std::shared_ptr<platform::reactive::Subject<bool>>> held_;
};

TEST_F(RemoteOperationStageTest, NewOutboxIsEmptyAndACommitOfNothingWritesNothing)
{
    auto stage = open();
    EXPECT_TRUE(stage->deletedDescriptors().empty());
    EXPECT_TRUE(stage->renamedDescriptors().empty());
    // An empty commit has to end without an error and without creating either list, so the files
    // appear only once there is something to keep.
    EXPECT_FALSE(commit(*stage));
    EXPECT_FALSE(pf::fileExists(root() / "staged_deletes.plist"));
    EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist"));
    EXPECT_TRUE(sentDeletes.empty());
}

TEST_F(RemoteOperationStageTest, UnreadableFileIsMovedAsideNotEmptied)
{
    // The text breaks off inside a tag, as a half-written file would, so it cannot parse as a
    // property list.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>a</key><str";
    // Nothing has been staged yet, and an output stream does not create missing folders, so the
    // folder is made first.
    ASSERT_TRUE(pf::createDirectory(root()));
    { std::ofstream(root() / "staged_deletes.plist") << damaged; }
    {
        auto stage = open();
        EXPECT_TRUE(stage->deletedDescriptors().empty());
        EXPECT_FALSE(commit(*stage));
        // The commit above had nothing to send and must leave the damaged text alone. This rename
        // goes to the other list, which shows that damage in one does not stop the other from
        // being written.
        stage->stageRemoteRenameWithDescriptor(descriptor("b", "New"));
    }
    auto kept = pf::readTextFile(root() / "staged_deletes.plist.corrupt");
    ASSERT_TRUE(kept) << "the damaged outbox is kept aside";
    EXPECT_EQ(*kept, damaged);
    // The outbox goes on working beside it.
    EXPECT_EQ(fileKeys("staged_renames.plist"), std::set<std::string> { "b" });
    EXPECT_EQ(oids(open()->renamedDescriptors()), std::set<std::string> { "b" });
}

TEST_F(RemoteOperationStageTest, EachDamagedFileIsKeptBesideTheOnesBefore)
{
    ASSERT_TRUE(pf::createDirectory(root()));
    // Two files that do not parse, then one with an entry that does not read back (copied).
    const std::string first = "<?xml version=\"1.0\"?><plist><dict><key>a</key><str";
    const std::string second = "not a property list";
    for (const auto& damaged : { first, second }) {
        ASSERT_TRUE(pf::writeFile(root() / "staged_deletes.plist", damaged));
        // Each turn opens a new stage, which has to move the bad file away under a free name. The
        // second turn finds ".corrupt" already taken.
        EXPECT_TRUE(open()->deletedDescriptors().empty());
    }
    // The second damaged file has been moved away, so no deletes file is left. Staging "a" writes
    // a fresh one, which addToDeletesFile needs in order to read and extend it.
    open()->stageRemoteDeleteWithDescriptor(descriptor("a"));
    // This file parses as a whole and only one entry is bad. It has to be copied rather than
    // moved, because "a" must still load from it.
    const auto third = addToDeletesFile({ { "broken", "{not json" } });
    EXPECT_EQ(oids(open()->deletedDescriptors()), std::set<std::string> { "a" });

    // The expected names follow the order of damage: ".corrupt" for the first text, ".corrupt.2"
    // for the second, ".corrupt.3" for the third. An earlier copy is not written over.
    EXPECT_EQ(pf::readTextFile(root() / "staged_deletes.plist.corrupt").valueOr(""), first)
        << "the first keeps its name";
    EXPECT_EQ(pf::readTextFile(root() / "staged_deletes.plist.corrupt.2").valueOr(""), second);
    EXPECT_EQ(pf::readTextFile(root() / "staged_deletes.plist.corrupt.3").valueOr(""), third);
}

// Every descriptor this process may open taken, as when a busy program runs out of them.
class OutboxDescriptorsExhausted {
public:
    // Lowering the soft limit to at most 256 keeps the loop below short even where the process may
    // open very many files. The hard limit stays as it was, so the destructor can raise the soft
    // one again without privileges.
    OutboxDescriptorsExhausted()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        // Opens until the first failure, which leaves no free descriptor. From here to the
        // destructor the test's own file reads would fail too, so the object should live only
        // around the call under test.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_held.push_back(fd);
    }
    ~OutboxDescriptorsExhausted()
    {
        for (int fd : m_held)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved {};
    std::vector<int> m_held;
};

TEST_F(RemoteOperationStageTest, FileThatFailedToReadStaysAndIsReadAgain)
{
    {
        auto stage = open();
        stage->stageRemoteDeleteWithDescriptor(descriptor("a"));
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Old"));
    }
    auto before = pf::readTextFile(root() / "staged_deletes.plist");
    ASSERT_TRUE(before);
    std::shared_ptr<QVRemoteOperationStage> stage;
    {
        // The scope covers nothing but the opening. The descriptors are free again before the
        // checks below, which read the files themselves.
        OutboxDescriptorsExhausted exhausted;
        stage = open();
    }
    EXPECT_FALSE(pf::fileExists(root() / "staged_deletes.plist.corrupt")) << "a file that failed to open is not damaged";
    EXPECT_EQ(pf::readTextFile(root() / "staged_deletes.plist").valueOr(""), *before);

    // The next write reads the file first: what it held joins what was staged since, and a
    // newer operation on the same kevra wins.
    stage->stageRemoteDeleteWithDescriptor(descriptor("b"));
    stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
    // Here "a" can only have come from the file, read late, and "b" from the call above. Had the
    // stage written what it knew without reading first, the file would hold "b" alone and the
    // delete of "a" would be lost.
    EXPECT_EQ(oids(stage->deletedDescriptors()), (std::set<std::string> { "a", "b" }));
    EXPECT_EQ(fileKeys("staged_deletes.plist"), (std::set<std::string> { "a", "b" }));
    ASSERT_EQ(stage->renamedDescriptors().size(), 1u);
    EXPECT_EQ(stage->renamedDescriptors()[0].title(), "New");
    auto reopened = open();
    EXPECT_EQ(oids(reopened->deletedDescriptors()), (std::set<std::string> { "a", "b" }));
    ASSERT_EQ(reopened->renamedDescriptors().size(), 1u);
    EXPECT_EQ(reopened->renamedDescriptors()[0].title(), "New");
}

TEST_F(RemoteOperationStageTest, CommitSendsWhatAFileHeldOnceItReads)
{
    {
        auto stage = open();
        stage->stageRemoteDeleteWithDescriptor(descriptor("a"));
    }
    std::shared_ptr<QVRemoteOperationStage> stage;
    {
        OutboxDescriptorsExhausted exhausted;
        stage = open();
    }
    // Nothing is staged on this stage before the commit, so the commit itself has to try the file
    // again. Otherwise "a" would wait until some later write or start.
    EXPECT_FALSE(commit(*stage));
    EXPECT_EQ(sentDeletes, std::vector<std::string> { "a:Title" });
    EXPECT_TRUE(stage->deletedDescriptors().empty());
    EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
}

TEST_F(RemoteOperationStageTest, StagingKeepsOneOperationPerKevraTheNewestWinning)
{
    auto stage = open();
    stage->stageRemoteRenameWithDescriptor(descriptor("a", "First"));
    stage->stageRemoteRenameWithDescriptor(descriptor("a", "Second"));
    ASSERT_EQ(stage->renamedDescriptors().size(), 1u);
    EXPECT_EQ(stage->renamedDescriptors()[0].title(), "Second");

    // The delete of "b" replaces its rename, so "b" has to leave one list and enter the other,
    // both in memory and on disk. The rename of "a" stays, which shows that only the same oid is
    // affected.
    stage->stageRemoteRenameWithDescriptor(descriptor("b"));
    stage->stageRemoteDeleteWithDescriptor(descriptor("b"));
    EXPECT_EQ(oids(stage->deletedDescriptors()), std::set<std::string> { "b" });
    EXPECT_EQ(oids(stage->renamedDescriptors()), std::set<std::string> { "a" });
    EXPECT_EQ(fileKeys("staged_deletes.plist"), std::set<std::string> { "b" });
    EXPECT_EQ(fileKeys("staged_renames.plist"), std::set<std::string> { "a" });

    // A second delete, and a rename after a delete, replace it rather than end the program.
    stage->stageRemoteDeleteWithDescriptor(descriptor("b", "Again"));
    ASSERT_EQ(stage->deletedDescriptors().size(), 1u);
    EXPECT_EQ(stage->deletedDescriptors()[0].title(), "Again");
    stage->stageRemoteRenameWithDescriptor(descriptor("b", "Renamed"));
    EXPECT_TRUE(stage->deletedDescriptors().empty());
    EXPECT_EQ(oids(stage->renamedDescriptors()), (std::set<std::string> { "a", "b" }));
}

// A delete whose local half failed is taken back: the rename its staging replaced is still the
// user's and still to be sent, in memory, in its file and at the next start. A delete that ends
// otherwise gives nothing back.
TEST_F(RemoteOperationStageTest, TakingBackADeleteGivesBackTheRenameItReplaced)
{
    auto stage = open();
    // Kept in a variable so that the rename given back can be compared as a whole descriptor and
    // not only by its title.
    const auto renamed = descriptor("a", "Renamed");
    stage->stageRemoteRenameWithDescriptor(renamed);
    const auto deleted = descriptor("a");
    stage->stageRemoteDeleteWithDescriptor(deleted);
    ASSERT_TRUE(stage->renamedDescriptors().empty());
    stage->unstageRemoteDeleteWithDescriptor(deleted);
    EXPECT_TRUE(stage->deletedDescriptors().empty());
    ASSERT_EQ(stage->renamedDescriptors().size(), 1u);
    EXPECT_EQ(stage->renamedDescriptors()[0], renamed);
    EXPECT_EQ(fileKeys("staged_renames.plist"), std::set<std::string> { "a" });
    EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
    EXPECT_FALSE(commit(*open()));
    EXPECT_EQ(sentRenames, std::vector<std::string> { "a:Renamed" });
    EXPECT_TRUE(sentDeletes.empty());

    // A newer rename meanwhile is not replaced by the older one.
    stage = open();
    // The steps for "b" run: rename "Old", delete that sets "Old" aside, rename "Newer" that drops
    // the delete, then taking back a delete that is no longer staged. Giving back "Old" at that
    // point would undo the user's last choice.
    stage->stageRemoteRenameWithDescriptor(descriptor("b", "Old"));
    stage->stageRemoteDeleteWithDescriptor(descriptor("b"));
    stage->stageRemoteRenameWithDescriptor(descriptor("b", "Newer"));
    stage->unstageRemoteDeleteWithDescriptor(descriptor("b"));
    ASSERT_EQ(stage->renamedDescriptors().size(), 1u);
    EXPECT_EQ(stage->renamedDescriptors()[0].title(), "Newer");

    // A delete the service accepted gives nothing back.
    stage->stageRemoteRenameWithDescriptor(descriptor("c", "Gone"));
    sentDeletes.clear();
    bool accepted = false;
    stage->sendRemoteDeleteWithDescriptor(descriptor("c")).subscribe(nullptr, nullptr, [&] { accepted = true; });
    ASSERT_TRUE(accepted);
    // Staging the delete of "c" replaced its rename "Gone", and the service has since accepted the
    // delete. Taking it back this late must not revive a rename of something already deleted, so
    // only "b" from the steps above remains.
    stage->unstageRemoteDeleteWithDescriptor(descriptor("c"));
    EXPECT_EQ(oids(stage->renamedDescriptors()), std::set<std::string> { "b" });
}

TEST_F(RemoteOperationStageTest, ReopeningRestoresEntriesEqualToTheWholeSecond)
{
    {
        auto stage = open();
        stage->stageRemoteDeleteWithDescriptor(descriptor("a"));
        stage->stageRemoteRenameWithDescriptor(descriptor("b", "New"));
    }
    auto reopened = open();
    ASSERT_EQ(reopened->deletedDescriptors().size(), 1u);
    ASSERT_EQ(reopened->renamedDescriptors().size(), 1u);
    // The .75 is not expected to survive the file. The restored entry is therefore compared with a
    // copy whose date went through QVWholeSecondDate, not with the descriptor as it was staged.
    auto expected = descriptor("a").modelByUpdatingPropertiesWithDictionary(
        { { "createDate", QVWholeSecondDate(pf::Date::fromTimeIntervalSince1970(1700000000.75)) } });
    EXPECT_EQ(reopened->deletedDescriptors()[0], *expected);
    EXPECT_EQ(reopened->renamedDescriptors()[0].title(), "New");
}

TEST_F(RemoteOperationStageTest, UnreadableEntryIsSetAsideWhileTheOthersLoad)
{
    {
        auto stage = open();
        stage->stageRemoteDeleteWithDescriptor(descriptor("a"));
    }
    // Two kinds of bad entry go beside the good "a": a text that does not parse and a bare number.
    // Neither may keep "a" from loading.
    addToDeletesFile({ { "broken", "{not json" }, { "number", PropertyValue(3) } });
    { std::ofstream(root() / "staged_renames.plist") << "no property list"; }

    auto reopened = open();
    EXPECT_EQ(oids(reopened->deletedDescriptors()), std::set<std::string> { "a" });
    // The renames file is no property list at all, so that whole list starts empty, while the
    // deletes, judged by themselves, still load.
    EXPECT_TRUE(reopened->renamedDescriptors().empty());
    // The next save leaves the damaged entries out of the file; a copy keeps them.
    reopened->stageRemoteDeleteWithDescriptor(descriptor("c"));
    auto kept = pf::readPropertyListDictionary(root() / "staged_deletes.plist.corrupt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->count("broken"), 1u);
    EXPECT_EQ(fileKeys("staged_deletes.plist"), (std::set<std::string> { "a", "c" }));
}

// Each start and each switch of user makes an outbox anew: one damage is kept once, however
// often the file is read, and the good entries stay in the file and in the outbox.
TEST_F(RemoteOperationStageTest, ADamagedEntryIsKeptOnceOverManyStarts)
{
    {
        auto stage = open();
        stage->stageRemoteDeleteWithDescriptor(descriptor("a"));
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
    }
    // The text serves twice: to check the copy set aside, and further down to put the same damage
    // back.
    const auto damaged = addToDeletesFile({ { "broken", "{not json" } });
    // Counts the copies of both lists, numbered ones included, because ".corrupt.2" also contains
    // ".corrupt".
    auto copies = [&] {
        int n = 0;
        for (const auto& name : pf::contentsOfDirectory(root()).valueOr({}))
            n += name.find(".corrupt") != std::string::npos;
        return n;
    };

    // The first start has to set the bad entry aside and rewrite the file without it, so the other
    // four find nothing wrong. If the rewrite were skipped, each start could add a copy of the
    // same damage.
    for (int start = 0; start < 5; ++start) {
        auto stage = open();
        EXPECT_EQ(oids(stage->deletedDescriptors()), std::set<std::string> { "a" }) << "start " << start;
        EXPECT_EQ(oids(stage->renamedDescriptors()), std::set<std::string> { "r" }) << "start " << start;
    }
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(pf::readTextFile(root() / "staged_deletes.plist.corrupt").valueOr(""), damaged);
    EXPECT_EQ(fileKeys("staged_deletes.plist"), std::set<std::string> { "a" }) << "the file still holds the damaged entry";
    EXPECT_EQ(fileKeys("staged_renames.plist"), std::set<std::string> { "r" });

    // A file whose rewrite did not land holds what the newest copy holds: no copy again.
    ASSERT_TRUE(pf::writeFile(root() / "staged_deletes.plist", damaged));
    // The file again holds exactly the text that ".corrupt" keeps. Comparing with the newest copy
    // is what keeps the count at 1 here.
    EXPECT_EQ(oids(open()->deletedDescriptors()), std::set<std::string> { "a" });
    EXPECT_EQ(copies(), 1);
    // Another damage is another copy, beside the first.
    const auto other = addToDeletesFile({ { "number", PropertyValue(3) } });
    // The text now differs from the first copy because of the "number" entry, so the count goes
    // from 1 to 2 and the new copy is named ".corrupt.2".
    EXPECT_EQ(oids(open()->deletedDescriptors()), std::set<std::string> { "a" });
    EXPECT_EQ(copies(), 2);
    EXPECT_EQ(pf::readTextFile(root() / "staged_deletes.plist.corrupt.2").valueOr(""), other);
    EXPECT_EQ(fileKeys("staged_deletes.plist"), std::set<std::string> { "a" });
    EXPECT_FALSE(commit(*open()));
    EXPECT_EQ(sentDeletes, std::vector<std::string> { "a:Title" });
}

// The rows below fill this in by position, so a field added in the middle shifts the meaning of
// the values after it in each row.
struct CommitCase {
    // Becomes the end of the generated test's name, so it must be unique among the rows and hold
    // only letters and digits.
    const char* name;
    std::set<std::string> failing;
    std::map<std::string, long> refusing;
    std::set<std::string> unanswered;
    // Whether the commit as a whole ends with an error. A refusal for good or a missing answer
    // does not count as one; a failure that leaves its operation for another try does.
    bool fails;
    // The oids expected to remain after the commit, checked both in memory and in the files, and
    // also the number of requests the next start should send.
    std::set<std::string> deletesLeft, renamesLeft;
    // What the refusal handler was told, "kind:oid".
    std::vector<std::string> told;
};

class RemoteOperationCommitTest : public RemoteOperationStageTest, public ::testing::WithParamInterface<CommitCase> {};

// Each operation ends on its own answer and only on one: a failure that may pass stays for the
// next commit, a refusal for good leaves at once and is told, and neither holds back the others.
TEST_P(RemoteOperationCommitTest, EachOperationEndsOnItsOwnAnswer)
{
    const auto& c = GetParam();
    auto stage = open();
    std::vector<std::string> told;
    stage->setRefusalHandler([&](const QVKevraDescriptor& d, bool deleting, const Error&) {
        told.push_back(std::string(deleting ? "delete:" : "rename:") + *d.oid());
    });
    stage->stageRemoteDeleteWithDescriptor(descriptor("d1"));
    stage->stageRemoteDeleteWithDescriptor(descriptor("d2"));
    stage->stageRemoteRenameWithDescriptor(descriptor("r1", "New"));
    stage->stageRemoteRenameWithDescriptor(descriptor("r2", "Other"));
    failing = c.failing;
    refusing = c.refusing;
    unanswered = c.unanswered;
    EXPECT_EQ(commit(*stage).has_value(), c.fails);
    // Both deletes and both renames go out in each row, so an error from the first request must
    // not cut the run short.
    EXPECT_EQ(sentDeletes.size(), 2u);
    EXPECT_EQ(sentRenames.size(), 2u) << "the renames go whatever became of the deletes";
    EXPECT_EQ(oids(stage->deletedDescriptors()), c.deletesLeft);
    EXPECT_EQ(oids(stage->renamedDescriptors()), c.renamesLeft);
    EXPECT_EQ(fileKeys("staged_deletes.plist"), c.deletesLeft);
    EXPECT_EQ(fileKeys("staged_renames.plist"), c.renamesLeft);
    EXPECT_EQ(told, c.told);

    // The next start sends again what stayed, and only that; nothing is told twice.
    failing.clear(), refusing.clear(), unanswered.clear();
    sentDeletes.clear(), sentRenames.clear(), told.clear();
    auto next = open();
    EXPECT_FALSE(commit(*next));
    // In the row ADeleteFailsAndStays, for example, "d2" is left, so the second start sends one
    // delete and no rename.
    EXPECT_EQ(sentDeletes.size(), c.deletesLeft.size());
    EXPECT_EQ(sentRenames.size(), c.renamesLeft.size());
    EXPECT_TRUE(told.empty());
}

// In these rows 403, 404, 410 and 422 end an operation for good, while 500 and 503 leave it
// staged. ARenameRefusedAsUnprocessable mixes both: "d1" fails plainly and stays, "r1" gets 422,
// leaves and is told, and the commit fails on account of "d1" alone. In NoAnswerIsNoAnswer both
// operations stay although the commit reports no error.
INSTANTIATE_TEST_SUITE_P(Outcomes, RemoteOperationCommitTest,
    ::testing::Values(CommitCase { "AllPass", {}, {}, {}, false, {}, {}, {} },
        CommitCase { "ADeleteFailsAndStays", { "d2" }, {}, {}, true, { "d2" }, {}, {} },
        CommitCase { "ARenameFailsAndStays", { "r1" }, {}, {}, true, {}, { "r1" }, {} },
        CommitCase { "ADeleteRefusedForGood", {}, { { "d2", 403 } }, {}, false, {}, {}, { "delete:d2" } },
        CommitCase { "ADeleteOfAKevraGoneForGood", {}, { { "d1", 410 } }, {}, false, {}, {}, { "delete:d1" } },
        CommitCase { "ARenameOfAKevraNotFound", {}, { { "r2", 404 } }, {}, false, {}, {}, { "rename:r2" } },
        CommitCase { "ARenameRefusedAsUnprocessable", { "d1" }, { { "r1", 422 } }, {}, true, { "d1" }, {}, { "rename:r1" } },
        CommitCase { "AServerErrorIsNoRefusalForGood", {}, { { "d1", 500 }, { "r1", 503 } }, {}, true, { "d1" }, { "r1" }, {} },
        CommitCase { "NoAnswerIsNoAnswer", {}, {}, { "d1", "r2" }, false, { "d1" }, { "r2" }, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteOperationStageTest, OperationStagedDuringACommitWaitsForTheNext)
{
    auto stage = open();
    stage->stageRemoteDeleteWithDescriptor(descriptor("a"));
    // From here the request for "a" stays open, which keeps the commit running while the steps
    // below take place.
    held_["a"] = platform::reactive::Subject<bool>::create();
    bool ended = false;
    // Subscribed to directly because the commit() helper expects the end before it returns, and
    // this one ends only when the subject does.
    stage->commitCommand()->execute().subscribe([](const std::monostate&) {}, [&](const Error&) {}, [&] { ended = true; });
    EXPECT_FALSE(ended);
    // A second execution while one runs is refused.
    std::optional<Error> refused;
    stage->commitCommand()->execute().subscribe([](const std::monostate&) {}, [&](const Error& e) { refused = e; }, [] {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), platform::reactive::kCommandErrorNotEnabled);

    stage->stageRemoteDeleteWithDescriptor(descriptor("b"));
    // The value is the acceptance and the completion is the end of the request. Only "a" may leave
    // the outbox with it: clearing the whole list at this point would drop "b", which has not been
    // sent.
    held_["a"]->sendNext(true);
    held_["a"]->sendCompleted();
    EXPECT_TRUE(ended);
    EXPECT_EQ(oids(stage->deletedDescriptors()), std::set<std::string> { "b" });
    EXPECT_EQ(fileKeys("staged_deletes.plist"), std::set<std::string> { "b" });
    EXPECT_EQ(sentDeletes, std::vector<std::string> { "a:Title" });
}

// A send at once is in its file before its request leaves, leaves the outbox only once it is
// accepted and stays when it fails, and never goes out twice at once: a commit meanwhile leaves
// it to the send, and a newer title for the same kevra waits for the send before it goes.
TEST_F(RemoteOperationStageTest, ASendAtOnceIsWrittenFirstAndNeverCrossesAnother)
{
    auto stage = open();
    // Held by its own name as well, because the entry in held_ is erased further down before this
    // first request is answered.
    auto firstAnswer = platform::reactive::Subject<bool>::create();
    held_["a"] = firstAnswer;
    std::vector<std::set<std::string>> onDiskWhenSent;
    // Reads the file at the moment the stage asks for the request, before send() is subscribed to.
    // An empty set here would mean that a process ending now could lose the rename.
    stage->setCommitRenameBlock([&](const QVKevraDescriptor& d) {
        onDiskWhenSent.push_back(fileKeys("staged_renames.plist"));
        return send(sentRenames, d);
    });
    int accepted = 0;
    stage->sendRemoteRenameWithDescriptor(descriptor("a", "One")).subscribe(nullptr, nullptr, [&] { ++accepted; });
    ASSERT_EQ(onDiskWhenSent.size(), 1u);
    EXPECT_EQ(onDiskWhenSent[0], std::set<std::string> { "a" }) << "written before it left";

    // A commit while it is on its way sends the rest only.
    stage->stageRemoteRenameWithDescriptor(descriptor("b", "B"));
    // The helper can be used although "a" is still held, because the commit must leave "a" to its
    // own send and so has nothing to wait for. Only "b" goes out, and once accepted it leaves the
    // file to "a".
    EXPECT_FALSE(commit(*stage));
    EXPECT_EQ(sentRenames, (std::vector<std::string> { "a:One", "b:B" }));
    EXPECT_EQ(fileKeys("staged_renames.plist"), std::set<std::string> { "a" });

    // A newer title goes once the older one's request has ended, and only then.
    stage->sendRemoteRenameWithDescriptor(descriptor("a", "Two")).subscribe(nullptr, nullptr, [&] { ++accepted; });
    // Still two requests: "Two" is staged but waits. If both were on their way at once, "One"
    // might reach the service last and win.
    EXPECT_EQ(sentRenames.size(), 2u);
    // Erased before the answer is given, because the request for "Two" starts as soon as the first
    // one completes. It would otherwise find the same subject under "a" and get no answer of its
    // own.
    held_.erase("a");
    firstAnswer->sendNext(true);
    firstAnswer->sendCompleted();
    EXPECT_EQ(sentRenames, (std::vector<std::string> { "a:One", "b:B", "a:Two" }));
    EXPECT_EQ(accepted, 2);
    EXPECT_TRUE(stage->renamedDescriptors().empty());
    EXPECT_TRUE(fileKeys("staged_renames.plist").empty()) << "accepted, they leave the file";

    // A refused one stays, in memory and in its file, for the next commit.
    failing.insert("c");
    std::optional<Error> refused;
    stage->sendRemoteDeleteWithDescriptor(descriptor("c")).subscribe(nullptr, [&](const Error& e) { refused = e; });
    EXPECT_TRUE(refused);
    EXPECT_EQ(oids(stage->deletedDescriptors()), std::set<std::string> { "c" });
    EXPECT_EQ(fileKeys("staged_deletes.plist"), std::set<std::string> { "c" });
}

// A folder where the file should be: a read fails for everyone, root too, for as long as it stays.
class FileReplacedByFolder {
public:
    // A file already there is moved to a ".kept" name; if there is none, only the folder is made.
    // The inner folder keeps it from being empty, so a plain remove cannot clear the way for a
    // write. There is no destructor, so the folder stays until restore() is called.
    explicit FileReplacedByFolder(std::filesystem::path file) : m_file(std::move(file)), m_kept(m_file.string() + ".kept")
    {
        if (std::filesystem::exists(m_file))
            std::filesystem::rename(m_file, m_kept);
        std::filesystem::create_directories(m_file / "inside");
    }
    // The file back as it was: readable again.
    void restore()
    {
        // The folder has to go before the file is moved back, since a file cannot be renamed onto
        // a folder. If there was no file at the start, this leaves the name free.
        std::filesystem::remove_all(m_file);
        if (std::filesystem::exists(m_kept))
            std::filesystem::rename(m_kept, m_file);
    }

private:
    // The order matters: m_kept is built from m_file, which must be set first, and the
    // constructor's parameter has been moved from by then.
    std::filesystem::path m_file, m_kept;
};

TEST_F(RemoteOperationStageTest, OperationsStagedWhileTheFilesCannotBeReadReachTheNextStart)
{
    {
        auto stage = open();
        stage->stageRemoteDeleteWithDescriptor(descriptor("old-delete"));
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Old"));
        stage->stageRemoteRenameWithDescriptor(descriptor("gone", "Old"));
    }
    // The stage that wrote the lists is gone before the folders take their place, so the next one
    // meets files it cannot read from its very first step.
    FileReplacedByFolder deletes(root() / "staged_deletes.plist");
    FileReplacedByFolder renames(root() / "staged_renames.plist");
    std::vector<std::string> logged;
    // The sink writes to a local vector by reference, so it has to be taken off again before the
    // test ends.
    platform::base::setLogSink([&](platform::base::LogLevel, std::string_view message) { logged.emplace_back(message); });
    {
        auto stage = open();
        EXPECT_TRUE(stage->deletedDescriptors().empty());
        // Each operation is on disk when the call returns, the unreadable files untouched.
        stage->stageRemoteDeleteWithDescriptor(descriptor("d"));
        EXPECT_TRUE(pf::fileExists(root() / "staged_deletes.plist.pending"));
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
        EXPECT_TRUE(pf::fileExists(root() / "staged_renames.plist.pending"));
        // A delete of a kevra whose older rename the unreadable file holds.
        stage->stageRemoteDeleteWithDescriptor(descriptor("gone"));
        EXPECT_TRUE(pf::isDirectory(root() / "staged_deletes.plist"));
        failing = { "d", "r", "gone", "old-delete" };
        EXPECT_TRUE(commit(*stage)) << "offline: nothing is accepted";
    }
    platform::base::setLogSink(nullptr);
    // One line has to carry the path, the words "couldn't read" and the reason. Reading a folder
    // as a file fails with a system message that speaks of a directory, hence the last word
    // searched for.
    auto named = [&](const std::string& file) {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.find((root() / file).string()) != std::string::npos && line.find("couldn't read") != std::string::npos
                && line.find("directory") != std::string::npos;
        });
    };
    EXPECT_TRUE(named("staged_deletes.plist")) << "the log names the file and why it could not be read";
    EXPECT_TRUE(named("staged_renames.plist"));

    deletes.restore();
    renames.restore();
    startAgainOnline();
    // Sorted because these deletes come from two files, and the order in which they go out is not
    // what this test is about.
    std::sort(sentDeletes.begin(), sentDeletes.end());
    // "old-delete" comes from the restored file, "d" and "gone" from the pending one. Of the old
    // renames, "r" gives way to "New" and "gone" to its delete, so a single rename is left to
    // send.
    EXPECT_EQ(sentDeletes, (std::vector<std::string> { "d:Title", "gone:Title", "old-delete:Title" }));
    EXPECT_EQ(sentRenames, std::vector<std::string> { "r:New" }) << "no older rename comes back";
    EXPECT_TRUE(fileKeys("staged_deletes.plist").empty());
    EXPECT_TRUE(fileKeys("staged_renames.plist").empty());
}

TEST_F(RemoteOperationStageTest, OperationsStagedWhileTheFilesTakeNoWriteReachTheNextStart)
{
    {
        auto stage = open();
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Old"));
        // Read at the start, then a folder in each file's place for the rest of the run.
        FileReplacedByFolder deletes(root() / "staged_deletes.plist");
        FileReplacedByFolder renames(root() / "staged_renames.plist");
        stage->stageRemoteDeleteWithDescriptor(descriptor("d"));
        EXPECT_TRUE(pf::fileExists(root() / "staged_deletes.plist.pending"));
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
        EXPECT_TRUE(pf::fileExists(root() / "staged_renames.plist.pending"));
        failing = { "d", "r" };
        EXPECT_TRUE(commit(*stage)) << "offline: nothing is accepted";
        // The run ends before the files come back, so this stage has no chance to write to them
        // and the pending files alone must carry its work over.
        stage.reset();
        // No deletes file existed when the folder took its place, so this only removes the folder,
        // and "d" is found in the pending file alone. The renames file does come back, still
        // holding "Old".
        deletes.restore();
        renames.restore();
    }
    startAgainOnline();
    EXPECT_EQ(sentDeletes, std::vector<std::string> { "d:Title" });
    EXPECT_EQ(sentRenames, std::vector<std::string> { "r:New" }) << "no older rename comes back";
}

TEST_F(RemoteOperationStageTest, FileReadAgainAfterASendBringsBackNothingSent)
{
    {
        auto stage = open();
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Old"));
    }
    FileReplacedByFolder renames(root() / "staged_renames.plist");
    // Opened with the folder already in place, so this stage has not seen the rename to "Old" that
    // the hidden file holds.
    auto stage = open();
    stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
    held_["r"] = platform::reactive::Subject<bool>::create();
    bool ended = false;
    stage->commitCommand()->execute().subscribe([](const std::monostate&) {}, [](const Error&) {}, [&] { ended = true; });
    // The file reads again while the newer rename is on its way.
    renames.restore();
    // When "New" is accepted, the file can be read again and still lists "r" as "Old". Taken at
    // face value that looks like unsent work, and sending it would put the old title back at the
    // service. The stage has to remember that "r" has been dealt with since.
    held_["r"]->sendNext(true);
    held_["r"]->sendCompleted();
    ASSERT_TRUE(ended);
    // With nothing held any more, a wrongly repeated rename would be answered and show up in the
    // log, instead of leaving the commits below without an end.
    held_.clear();
    EXPECT_TRUE(stage->renamedDescriptors().empty());
    EXPECT_FALSE(commit(*stage));
    EXPECT_FALSE(commit(*open()));
    EXPECT_EQ(sentRenames, std::vector<std::string> { "r:New" }) << "the older rename is not sent after the newer";
    EXPECT_TRUE(fileKeys("staged_renames.plist").empty());
    EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist.pending"));
}

class RemoteOperationPendingFileTest : public RemoteOperationStageTest {
protected:
    // A rename of "r" to "Old" in the file, then, while neither file takes a write, a delete
    // of "d" and the rename to "New" in the pending files beside them.
    void leavePendingFiles()
    {
        auto stage = open();
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Old"));
        // The deletes file does not exist yet and the renames file holds "Old". After the restore
        // the folder therefore has no deletes file, "Old" in the renames file, and "d" and "New"
        // in the two pending files.
        FileReplacedByFolder deletes(root() / "staged_deletes.plist");
        FileReplacedByFolder renames(root() / "staged_renames.plist");
        stage->stageRemoteDeleteWithDescriptor(descriptor("d"));
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
        stage.reset();
        deletes.restore();
        renames.restore();
        // A failed ASSERT ends only this helper; the test that called it is marked as failed but
        // goes on running.
        ASSERT_TRUE(pf::fileExists(root() / "staged_deletes.plist.pending"));
        ASSERT_TRUE(pf::fileExists(root() / "staged_renames.plist.pending"));
    }
};

TEST_F(RemoteOperationPendingFileTest, PendingFileThatCannotBeRemovedAfterItIsTakenInNeverWinsLater)
{
    leavePendingFiles();
    {
        // Removals are refused until the block ends. The pending files can thus be read and taken
        // in but not deleted, and they stay behind with contents that grow out of date.
        testing::support::WriteFaults faults(root());
        faults.refuseRemovalsUnder(root());
        auto stage = open();
        EXPECT_TRUE(pf::fileExists(root() / "staged_deletes.plist.pending")) << "its removal was refused";
        EXPECT_EQ(oids(stage->deletedDescriptors()), std::set<std::string> { "d" });
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Newest"));
        failing = { "r" };
        EXPECT_TRUE(commit(*stage));
        // "d" has now been sent, yet the pending file that could not be removed still lists it.
        EXPECT_EQ(sentDeletes, std::vector<std::string> { "d:Title" });
        EXPECT_TRUE(pf::fileExists(root() / "staged_deletes.plist.pending"));
    }
    failing.clear();
    sentDeletes.clear();
    sentRenames.clear();
    // The leftover pending files still say "d" and "r" as "New", while the real files hold no
    // delete and "r" as "Newest". This start has to see that they were already taken in and drop
    // them unused; merging them again would repeat the delete and bring back the older title.
    EXPECT_FALSE(commit(*open()));
    EXPECT_TRUE(sentDeletes.empty()) << "a delete already sent is not sent again";
    EXPECT_EQ(sentRenames, std::vector<std::string> { "r:Newest" }) << "the older rename does not come back";
    EXPECT_FALSE(pf::fileExists(root() / "staged_deletes.plist.pending"));
    EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist.pending"));
}

TEST_F(RemoteOperationStageTest, ProcessEndingBeforeThePendingFileGoesSendsNothingTwice)
{
    {
        auto stage = open();
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Old"));
        FileReplacedByFolder renames(root() / "staged_renames.plist");
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "New"));
        renames.restore();
        // The file takes writes again. The commit replaces it, and the process ends before the
        // pending file is unlinked: a refused unlink leaves the folder as that end does.
        testing::support::WriteFaults faults(root());
        faults.refuseRemovalsUnder(root());
        EXPECT_FALSE(commit(*stage));
        EXPECT_EQ(sentRenames, std::vector<std::string> { "r:New" });
        EXPECT_TRUE(pf::fileExists(root() / "staged_renames.plist.pending"));
    }
    sentRenames.clear();
    // The renames file, written by the commit, no longer holds "r", but the pending file still
    // says "New". Here the same stage wrote both, so the start has to tell from what is on disk
    // that the pending one is out of date.
    auto next = open();
    EXPECT_TRUE(next->renamedDescriptors().empty());
    EXPECT_FALSE(commit(*next));
    EXPECT_TRUE(sentRenames.empty()) << "a rename already sent is not sent again";
    EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist.pending"));
}

TEST_F(RemoteOperationPendingFileTest, PendingFileThatCouldNotBeReadAtTheStartIsTakenInBeforeAnyWrite)
{
    leavePendingFiles();
    std::shared_ptr<QVRemoteOperationStage> stage;
    {
        // Neither the lists nor their pending files can be opened here, so the stage starts out
        // knowing of no operation.
        OutboxDescriptorsExhausted exhausted;
        stage = open();
    }
    EXPECT_TRUE(pf::fileExists(root() / "staged_renames.plist.pending")) << "a file that failed to open is not damaged";
    // Before this is written, the stage has to read both files of each list, oldest first: "Old"
    // from the renames file, "New" from the pending one, then "Newest" from this call. Writing
    // without that would lose "d", which only a pending file holds.
    stage->stageRemoteRenameWithDescriptor(descriptor("r", "Newest"));
    EXPECT_FALSE(commit(*stage));
    EXPECT_EQ(sentDeletes, std::vector<std::string> { "d:Title" }) << "what the pending file held is sent";
    EXPECT_EQ(sentRenames, std::vector<std::string> { "r:Newest" });
    EXPECT_FALSE(pf::fileExists(root() / "staged_deletes.plist.pending"));
    EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist.pending"));
    stage.reset();
    sentDeletes.clear();
    sentRenames.clear();
    // A further start looks at the disk alone, so anything wrongly left in either kind of file
    // would be sent again here.
    EXPECT_FALSE(commit(*open()));
    EXPECT_TRUE(sentDeletes.empty()) << "nothing sent is sent again";
    EXPECT_TRUE(sentRenames.empty());
}

TEST_F(RemoteOperationPendingFileTest, PendingFileThatStaysUnreadableIsMovedAsideBeforeTheFileIsWritten)
{
    leavePendingFiles();
    // Put in place once the pending file exists, and not restored, so the pending name stays
    // unreadable for the whole test.
    FileReplacedByFolder pending(root() / "staged_renames.plist.pending");
    {
        auto stage = open();
        // The one rename comes from the renames file, which can still be read; the unreadable
        // pending file beside it must not hide it.
        ASSERT_EQ(stage->renamedDescriptors().size(), 1u);
        stage->stageRemoteRenameWithDescriptor(descriptor("r", "Newest"));
        // It has to be out of the way before "Newest" is written. Left under its own name, it
        // could become readable later and be taken for newer work than the file holds.
        EXPECT_TRUE(pf::isDirectory(root() / "staged_renames.plist.pending.unread"))
            << "kept for whoever wants to look";
        EXPECT_FALSE(pf::fileExists(root() / "staged_renames.plist.pending"));
    }
    // Read back by new stages, so "Newest" must have reached the renames file itself and not only
    // the memory of the stage above.
    ASSERT_EQ(open()->renamedDescriptors().size(), 1u);
    EXPECT_EQ(open()->renamedDescriptors()[0].title(), "Newest");
}

} // namespace
