/*
 * Runs real copies in temporary folders and pins down what callers of the file manager may rely
 * on. A copy reports running byte totals to a callback that can stop it, and a failure returns
 * false and fills an optional error with a code and both paths. List copies are checked for totals
 * that span the list and for ending at the first failure. The last test covers the mapping from
 * errno values to those codes.
 */
#include <app/transfer/cancellable_file_manager.h>

#include <platform/base/assert.h>
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using testing::support::TempDir;
namespace pf = platform::foundation;

namespace {

// A pointer to the accessor and not the instance, so nothing is created during static
// initialization and each copier() call asks for the shared object.
auto copier = QVCancellableFileManager::sharedInstance;

TEST(CancellableFileManager, CopiesDataModeTimesAndAttributes)
{
    TempDir dir;
    // 20 << 20 is 20,971,520 bytes.
    std::string content(20u << 20, 'x'); // more than one chunk
    ASSERT_TRUE(pf::writeFile(dir / "a", content));
    ASSERT_EQ(::chmod((dir / "a").c_str(), 0640), 0);
    // Set after the content is written, because a later write would move the modification time
    // again.
    ASSERT_TRUE(pf::setModificationDate(dir / "a", pf::Date::fromTimeIntervalSince1970(1000000)));
    ASSERT_TRUE(pf::setExtendedAttribute(dir / "a", "tag", pf::Data { 7 }));
    // The target already exists, so the copy also has to replace old content.
    ASSERT_TRUE(pf::writeFile(dir / "b", "old content that is longer"));
    std::vector<std::uint64_t> counts;
    std::uint64_t written = 0;
    Error error;
    ASSERT_TRUE(copier()->copyFileAtPathToPath((dir / "a").string(), (dir / "b").string(),
        [&](std::uint64_t n, bool*) { counts.push_back(n); }, &written, &error))
        << error.description();
    EXPECT_EQ(written, content.size());
    EXPECT_EQ(*pf::readTextFile(dir / "b"), content);
    // At least a report at zero, one on the way and one at the end; the exact number is left open
    // so that the chunk size may change.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(counts.front(), 0u);
    EXPECT_EQ(counts.back(), content.size());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    auto attributes = pf::attributesOfItem(dir / "b");
    EXPECT_EQ(attributes->posixPermissions & 0777, 0640u);
    EXPECT_EQ(attributes->modificationDate.timeIntervalSince1970(), 1000000.0);
    EXPECT_EQ(*pf::extendedAttribute(dir / "b", "tag"), (pf::Data { 7 }));
}

TEST(CancellableFileManager, StopOnTheFirstCallAndAMissingSource)
{
    TempDir dir;
    ASSERT_TRUE(pf::writeFile(dir / "a", "abc"));
    Error error;
    int calls = 0;
    // The callback is called before any progress is needed, and a stop set in that first call must
    // prevent a second one.
    EXPECT_FALSE(copier()->copyFileAtPathToPath((dir / "a").string(), (dir / "b").string(),
        [&](std::uint64_t, bool* stop) {
            ++calls;
            *stop = true;
        },
        nullptr, &error));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error.matches(kQVCancellableFileManagerErrorDomain, -1));
    EXPECT_EQ(*error.stringValue(kQVCancellableFileManagerErrorSourcePathKey), (dir / "a").string());
    EXPECT_EQ(*error.stringValue(kQVCancellableFileManagerErrorTargetPathKey), (dir / "b").string());

    // Leaves out both the callback and the byte count, which are optional.
    EXPECT_FALSE(copier()->copyFileAtPathToPath((dir / "none").string(), (dir / "b").string(), nullptr, nullptr, &error));
    EXPECT_TRUE(error.matches(kQVCancellableFileManagerErrorDomain, -2));
    EXPECT_EQ(pf::fileErrorReason(error), pf::kFileErrorReasonNoSuchFile) << "the errno travels for the failure reasons";
    // With no error object either, the return value alone tells of the failure.
    EXPECT_FALSE(copier()->copyFileAtPathToPath((dir / "a").string(), (dir / "no/such/folder").string(), nullptr, nullptr, nullptr));
    // Source and target are the same file; the copy must be refused before the target is
    // truncated, which the content check below proves.
    EXPECT_FALSE(copier()->copyFileAtPathToPath((dir / "a").string(), (dir / "a").string(), nullptr, nullptr, &error));
    EXPECT_TRUE(error.matches(kQVCancellableFileManagerErrorDomain, -4));
    EXPECT_EQ(*pf::readTextFile(dir / "a"), "abc") << "a copy onto itself keeps the file";
}

TEST(CancellableFileManager, AListReportsBytesAcrossTheWholeList)
{
    TempDir dir;
    ASSERT_TRUE(pf::writeFile(dir / "s1", std::string(10, '1')));
    ASSERT_TRUE(pf::writeFile(dir / "s2", std::string(20, '2')));
    std::vector<std::uint64_t> counts;
    std::uint64_t total = 0;
    ASSERT_TRUE(copier()->copyFilesAtPathsToPaths({ (dir / "s1").string(), (dir / "s2").string() }, { (dir / "t1").string(), (dir / "t2").string() },
        [&](std::uint64_t n, bool*) { counts.push_back(n); }, &total, nullptr));
    EXPECT_EQ(total, 30u);
    // The first file reports 0 and 10; the second starts from those 10 bytes and ends at 10 + 20 =
    // 30. The repeated 10 is the end of one file and the start of the next.
    EXPECT_EQ(counts, (std::vector<std::uint64_t> { 0, 10, 10, 30 }));
    EXPECT_EQ(pf::readTextFile(dir / "t2")->size(), 20u);
}

TEST(CancellableFileManager, TheFirstFailureEndsAListAndEmptyListsSucceed)
{
    TempDir dir;
    ASSERT_TRUE(pf::writeFile(dir / "s1", "1"));
    ASSERT_TRUE(pf::writeFile(dir / "s3", "3"));
    Error error;
    EXPECT_FALSE(copier()->copyFilesAtPathsToPaths({ (dir / "s1").string(), (dir / "s2").string(), (dir / "s3").string() },
        { (dir / "t1").string(), (dir / "t2").string(), (dir / "t3").string() }, nullptr, nullptr, &error));
    EXPECT_TRUE(error.matches(kQVCancellableFileManagerErrorDomain, -2));
    EXPECT_EQ(*error.stringValue(kQVCancellableFileManagerErrorSourcePathKey), (dir / "s2").string());
    // Files copied before the failure stay in place, and those after it are not attempted.
    EXPECT_TRUE(pf::fileExists(dir / "t1"));
    EXPECT_FALSE(pf::fileExists(dir / "t3"));

    // Starts at 99 so that the zero below must have been written by the call.
    std::uint64_t total = 99;
    bool called = false;
    EXPECT_TRUE(copier()->copyFilesAtPathsToPaths({}, {}, [&](std::uint64_t, bool*) { called = true; }, &total, nullptr));
    EXPECT_EQ(total, 0u);
    EXPECT_FALSE(called);
    // Lists of different lengths are a caller's mistake and raise an assertion instead of
    // returning false.
    EXPECT_THROW(copier()->copyFilesAtPathsToPaths({ "a" }, {}, nullptr, nullptr, nullptr), platform::base::AssertionFailure);
}

TEST(CancellableFileManager, ErrorNumbersMapToCodes)
{
    // Cancel, missing file and existing file have codes of their own; the other numbers listed
    // here share -4.
    const std::pair<int, long> table[] = { { ECANCELED, -1 }, { ENOENT, -2 }, { EEXIST, -3 }, { EACCES, -4 }, { ENOSPC, -4 }, { 89, -4 } };
    for (const auto& [errorNumber, code] : table)
        EXPECT_EQ(QVCancellableFileManager::convertErrorCode(errorNumber), code) << errorNumber;
    EXPECT_EQ(ECANCELED, 125) << "the cancel errno of this system";
    EXPECT_EQ(QVCancellableFileManager::sharedInstance(), QVCancellableFileManager::sharedInstance());
    Error stored;
    QVSetErrorIfNotNull(&stored, Error("D", -1));
    // A null destination is accepted and ignored, which lets callers pass their optional error
    // pointer straight on.
    QVSetErrorIfNotNull(nullptr, Error("D", -1));
    EXPECT_TRUE(stored.matches("D", -1));
}

} // namespace
