/*
 * Checks that adding one record to a pending change file survives a fault at a write. Each test
 * gives the same four steps from noteCase to a runner: one makes writes fail, the other kills the
 * run. Both work under one base folder, which the fixture picks and its WriteFaults watches.
 */
#include <app/library/pending_change_file.h>

#include <platform/foundation/files.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pf = platform::foundation;
using testing::support::FaultCase;
using testing::support::runKilledOncePerWrite;
using testing::support::runOncePerWrite;
using testing::support::WriteFaults;

namespace {

struct NoteCase {
    const char* name;
    int before; // records noted before the one the run adds
};

class PendingChangeFaults : public ::testing::TestWithParam<NoteCase> {
protected:
    testing::support::TempDir temp;
    // Declared before faults, which is built from it; a killed run takes the folder handed to it
    // instead of its own temporary one.
    std::filesystem::path base = testing::support::killedRunFolder().value_or(temp.path());
    WriteFaults faults { base };
};

Json::Value records(int count)
{
    // An explicit array, so that a count of 0 gives an empty array, which JsonCpp does not hold
    // equal to null.
    Json::Value all(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value record(Json::objectValue);
        record["oid"] = "k" + std::to_string(i);
        record["email"] = "p" + std::to_string(i) + "@example.com";
        all.append(record);
    }
    return all;
}

// A change on its way is noted whole or not at all: a failed or killed note leaves the earlier
// ones readable, the file private and nothing set aside as unreadable.
FaultCase noteCase(const std::filesystem::path& base, int before)
{
    // Makes a new object per call, so a check reads through another object than the one that
    // wrote. The steps copy their captures, as they run after noteCase has returned.
    auto file = [base] { return QVPendingChangeFile(std::make_shared<TestStorageLocator>(base / "user" / "content"), "invitations.json"); };
    auto path = base / "user" / "pending" / "invitations.json";
    return { [=] {
                std::filesystem::remove_all(base / "user");
                if (before > 0) {
                    ASSERT_TRUE(file().write(records(before)));
                }
            },
        [=] { return file().write(records(before + 1)); },
        [=] {
            auto read = file().read();
            // With 2 before, 2 or 3 records pass: the fault may come before or after the new
            // content is in place.
            EXPECT_TRUE(read == records(before) || read == records(before + 1)) << read.size();
            EXPECT_FALSE(pf::fileExists(path.string() + ".corrupt")) << "the record was torn";
            struct stat info {};
            // A first note that failed may leave no file, and then there is no mode to check.
            if (::stat(path.c_str(), &info) == 0) {
                EXPECT_EQ(info.st_mode & 0777, 0600u);
            }
        },
        [=] { EXPECT_EQ(file().read(), records(before + 1)); } };
}

TEST_P(PendingChangeFaults, AFailedNoteKeepsTheEarlierOnes)
{
    runOncePerWrite(faults, noteCase(base, GetParam().before));
}

TEST_P(PendingChangeFaults, AKilledNoteKeepsTheEarlierOnes)
{
    runKilledOncePerWrite(faults, noteCase(base, GetParam().before));
}

INSTANTIATE_TEST_SUITE_P(Notes, PendingChangeFaults, ::testing::Values(NoteCase { "First", 0 }, NoteCase { "Another", 2 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
