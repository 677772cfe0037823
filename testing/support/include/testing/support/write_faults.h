#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing::support {

// Makes one write to a file under a folder fail, as a full disk does, without privileges: the
// program's own calls of the C library's writing functions (write, pwrite, writev, fsync and
// fdatasync of files (of folders too when asked), sendfile, copy_file_range, open and openat with O_CREAT, fopen for
// writing or appending (std::ofstream's too), mkstemp, mkostemp, mkdir, fwrite, fflush,
// fclose) are counted while a WriteFaults lives, and the chosen one fails with ENOSPC (EIO for
// a flush) without writing. Writes anywhere else (pipes, sockets, the test's output) pass
// untouched. One object at a time in a process.
class WriteFaults final {
public:
    explicit WriteFaults(std::filesystem::path folder);
    ~WriteFaults();
    WriteFaults(const WriteFaults&) = delete;
    WriteFaults& operator=(const WriteFaults&) = delete;

    // From now on count from zero, and fail the write numbered `n` (from 1; 0: none).
    void failWrite(int n);
    // Writes counted since the last failWrite, and whether the chosen one came.
    int writes() const;
    bool failed() const;
    // What the failed write was (the call and the file), for messages.
    std::string failedCall() const;
    // From now on count from zero, and at the write numbered `n` end the process at once with
    // SIGKILL, as a user's kill or a power cut would, instead of failing the write.
    void killAtWrite(int n);
    // From the chosen write on, every write fails too, as on a disk that stays full.
    void setStaysFull(bool staysFull);
    // Renames from outside the folder into it fail with EXDEV, as between two file systems.
    void setRefusesRenamesFromOutside(bool refuses);
    // A folder's flush (fsync, fdatasync) counts as a write too and fails as a file's does. Off
    // by default: a writer's flush of the folder after its rename may fail without a fault.
    void setCountsFolderFlushes(bool counts);
    // Keeps every counted call as "<call> <path>" and every rename from, into or within the
    // folder as "rename <from> <to>", in the order they came, since this call or the last
    // failWrite: how a writer goes about a file, to hold it against another writer's.
    void setRecordsCalls(bool records);
    std::vector<std::string> calls() const;
    // Removals (unlink, unlinkat, rmdir, remove) of items under `folder` fail with EACCES, as in
    // a folder the program may not change; an empty path lets them pass again. Not counted as
    // writes.
    void refuseRemovalsUnder(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// One storage operation over a real folder, run once per write it makes with that write
// failing. `setUp` makes the state before the operation (each run starts from it afresh);
// `run` performs the operation and says whether it reported success; `whole` checks that
// what the user had reads back whole, the old state or the new one; `done`, when given,
// checks that the new state is all there (its gtest failures name the failed write).
struct FaultCase {
    std::function<void()> setUp;
    std::function<bool()> run;
    std::function<void()> whole;
    std::function<void()> done;
    // The operation tries a failed step again by itself: a success after a failed flush is
    // then no fault as long as the new state is done.
    bool retries = false;
};

// The run without a fault must succeed and make at least one write. Then for each write n:
// set up, run with write n failing, check the state is whole, run again without a fault (it
// must succeed) and check again. A run that ends before its write n came must have succeeded
// and be done. A run with a failed write must report an error, unless it
// retried or did without that write: then its result must be done. A failed flush is no
// success unless the operation retries by itself: what was written may not be on the disk.
// Returns the number of writes.
int runOncePerWrite(WriteFaults& faults, const FaultCase& operation);

// The same, with each run in a process of its own started from this test program, killed
// with SIGKILL at write n: nothing of the operation's own clean-up runs. Each run must die by
// that signal at its write n (it tells its parent which write it died at); one that ends
// otherwise fails the test with what it printed. A run that succeeded with fewer writes (some
// follow the clock) is started again, three times at most, before it counts as such. After each kill the state must be whole, a
// run in this process must succeed and be done. In that child, the test calls this function
// too: it runs the operation (`setUp` is the parent's) and ends there. Returns the number of
// writes.
int runKilledOncePerWrite(WriteFaults& faults, const FaultCase& operation);

// In the child process of runKilledOncePerWrite, the folder its parent set up: a test made
// of folders of its own uses this one instead.
std::optional<std::filesystem::path> killedRunFolder();

} // namespace testing::support
