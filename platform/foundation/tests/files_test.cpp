/*
 * Tests the file functions on real files: creating, listing, copying, moving, replacing, reading,
 * writing, attributes, and the user's standard folders. Nearly everything happens in a temporary
 * folder made per test, and failures are checked by error domain and code. Tests that need two
 * file systems use /dev/shm and leave that part out where it does not exist. Tests of the standard
 * folders change environment variables for the whole process, so they hold ScopedEnv objects for
 * as long as the changed values are needed.
 */
#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/file_replace.h>

#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace platform::foundation;
using testing::support::TempDir;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv final {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the variable is set, because setenv may invalidate the
        // text that getenv points to.
        if (const char* old = std::getenv(name))
            m_old = old;
        // A null value stores an empty string instead of removing the variable. The user-dirs test
        // depends on an empty variable counting as no setting.
        if (value)
            ::setenv(name, value, 1);
        else
            ::setenv(name, "", 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::setenv(m_name, "", 1);
    }

private:
    // Only the pointer is kept and it is used again in the destructor, so the name must outlive
    // this object. The callers pass literals or entries of the static case table.
    const char* m_name;
    // Stays empty if the variable did not exist, which is different from one that existed with an
    // empty value.
    std::optional<std::string> m_old;
};

TEST(Files, ExistenceAndKinds)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "f", "x"));
    EXPECT_TRUE(fileExists(dir / "f"));
    EXPECT_FALSE(isDirectory(dir / "f"));
    // Existence does not depend on the kind: a folder exists just as a file does.
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_TRUE(isDirectory(dir.path()));
    EXPECT_FALSE(fileExists(dir / "missing"));
}

TEST(Files, CreateRemoveAndList)
{
    TempDir dir;
    ASSERT_TRUE(createDirectory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(createDirectory(dir / "a" / "b")) << "an existing folder is fine";
    // The false turns off the creation of missing parents. As x does not exist, y cannot be made
    // and the call reports a missing file.
    EXPECT_TRUE(createDirectory(dir / "x" / "y", false).error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    ASSERT_TRUE(writeFile(dir / "a" / "file", "1"));
    // An existing folder counts as success, but a file with that name is an error, since the
    // caller would go on to use it as a folder.
    EXPECT_TRUE(createDirectory(dir / "a" / "file").error().matches(kFileErrorDomain, kFileErrorWrongKind));
    ASSERT_TRUE(writeFile(dir / "a" / ".hidden", "2"));
    auto names = contentsOfDirectory(dir / "a");
    ASSERT_TRUE(names);
    // Names come sorted and include hidden ones. The folder b appears by name only, without what
    // it contains.
    EXPECT_EQ(*names, (std::vector<std::string> { ".hidden", "b", "file" }));
    EXPECT_TRUE(contentsOfDirectory(dir / "nope").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    EXPECT_TRUE(contentsOfDirectory(dir / "a" / "file").error().matches(kFileErrorDomain, kFileErrorWrongKind));

    // The folder still holds files and nested folders, so removal has to work on the whole tree.
    ASSERT_TRUE(removeItem(dir / "a"));
    EXPECT_FALSE(fileExists(dir / "a"));
    EXPECT_TRUE(removeItem(dir / "a")) << "removing what is gone succeeds";
}

TEST(Files, CopyMoveAndLink)
{
    TempDir dir;
    ASSERT_TRUE(createDirectory(dir / "src" / "sub"));
    ASSERT_TRUE(writeFile(dir / "src" / "sub" / "f", "content"));
    ASSERT_TRUE(writeFile(dir / "src" / ".dot", "d"));
    ASSERT_TRUE(copyItem(dir / "src", dir / "copy"));
    EXPECT_EQ(*readTextFile(dir / "copy" / "sub" / "f"), "content");
    EXPECT_EQ(*readTextFile(dir / "copy" / ".dot"), "d");
    // An existing destination is refused, not merged into or overwritten, and moveItem keeps the
    // same rule below.
    EXPECT_TRUE(copyItem(dir / "src", dir / "copy").error().matches(kFileErrorDomain, kFileErrorExists));
    EXPECT_TRUE(copyItem(dir / "none", dir / "other").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));

    ASSERT_TRUE(moveItem(dir / "copy", dir / "moved"));
    EXPECT_FALSE(fileExists(dir / "copy"));
    EXPECT_TRUE(moveItem(dir / "src", dir / "moved").error().matches(kFileErrorDomain, kFileErrorExists));

    ASSERT_TRUE(linkOrCopyItem(dir / "src" / "sub" / "f", dir / "link"));
    struct stat a, b;
    ASSERT_EQ(::stat((dir / "src" / "sub" / "f").c_str(), &a), 0);
    ASSERT_EQ(::stat((dir / "link").c_str(), &b), 0);
    // Two names with the same inode number are one file, so no data was copied.
    EXPECT_EQ(a.st_ino, b.st_ino) << "same file system: a hard link";
    EXPECT_TRUE(linkOrCopyItem(dir / "src" / "sub" / "f", dir / "link").error().matches(kFileErrorDomain, kFileErrorExists));

    // /dev/shm is a file system of its own where it exists, so the link becomes a copy.
    if (isDirectory("/dev/shm")) {
        // The process number in the name keeps test runs that share /dev/shm at the same time
        // apart.
        auto shm = std::filesystem::path("/dev/shm") / ("kevra-link-" + std::to_string(::getpid()));
        ASSERT_TRUE(linkOrCopyItem(dir / "src" / "sub" / "f", shm));
        EXPECT_EQ(*readTextFile(shm), "content");
        (void)removeItem(shm);
    }
}

// /dev/shm is a file system of its own where it exists: the move copies, and leaves nothing
// but the item at its destination.
TEST(Files, MoveAcrossFileSystemsLeavesOnlyTheItem)
{
    if (!isDirectory("/dev/shm"))
        GTEST_SKIP() << "no second file system";
    TempDir dir;
    auto shm = std::filesystem::path("/dev/shm") / ("kevra-move-" + std::to_string(::getpid()));
    ASSERT_TRUE(createDirectory(shm / "tree" / "sub"));
    ASSERT_TRUE(writeFile(shm / "tree" / "sub" / "f", "content"));
    ASSERT_TRUE(writeFile(shm / "file", "bytes"));
    ASSERT_TRUE(moveItem(shm / "tree", dir / "tree"));
    ASSERT_TRUE(moveItem(shm / "file", dir / "file"));
    // The name "tree" became free in shm when the folder was moved out two steps earlier. The file
    // now takes it, which is why shm/tree is read as text below.
    EXPECT_TRUE(moveItem(dir / "file", shm / "tree").hasValue()) << "back across, to a free name";
    EXPECT_EQ(readTextFile(dir / "tree" / "sub" / "f").valueOr(""), "content");
    EXPECT_EQ(readTextFile(shm / "tree").valueOr(""), "bytes");
    // The file has left and only the folder that arrived remains, so this checks both that the
    // source was removed and that no partial copy stayed behind.
    EXPECT_EQ(contentsOfDirectory(dir.path()).valueOr({}), std::vector<std::string> { "tree" });
    ASSERT_TRUE(writeFile(dir / "file", "again"));
    // The destination is taken this time. The refusal must leave the other file system as it was,
    // without a half-made copy.
    EXPECT_TRUE(moveItem(dir / "file", shm / "tree").error().matches(kFileErrorDomain, kFileErrorExists));
    EXPECT_EQ(contentsOfDirectory(shm).valueOr({}), std::vector<std::string> { "tree" }) << "no partial copy is left";
    (void)removeItem(shm);
}

TEST(Files, ReplaceRenamesOverTheDestinationAndKeepsItWithoutASource)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "final", "old"));
    ASSERT_TRUE(writeFile(dir / "staged", "new"));
    // Unlike moveItem, which refuses an existing destination, this call puts the source in its
    // place.
    ASSERT_TRUE(replaceItem(dir / "staged", dir / "final"));
    EXPECT_EQ(*readTextFile(dir / "final"), "new");
    EXPECT_FALSE(fileExists(dir / "staged"));

    // The first replacement used up the staged file, so this call has no source. It must notice
    // that before it touches the destination.
    EXPECT_TRUE(replaceItem(dir / "staged", dir / "final").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    EXPECT_EQ(*readTextFile(dir / "final"), "new") << "a missing source leaves the destination";

    ASSERT_TRUE(writeFile(dir / "staged", "fresh"));
    // The destination need not exist: the replacement then works as a plain move.
    ASSERT_TRUE(replaceItem(dir / "staged", dir / "absent"));
    EXPECT_EQ(*readTextFile(dir / "absent"), "fresh");
}

// Across file systems the replacement is copied beside the destination and renamed over it:
// a reader meets the old item or the new one, and nothing else is left.
TEST(Files, ReplaceAcrossFileSystemsRenamesAWholeCopyOverTheDestination)
{
    if (!isDirectory("/dev/shm"))
        GTEST_SKIP() << "no second file system";
    TempDir dir;
    auto shm = std::filesystem::path("/dev/shm") / ("kevra-replace-" + std::to_string(::getpid()));
    ASSERT_TRUE(createDirectory(shm));
    ASSERT_TRUE(writeFile(shm / "staged", "new"));
    ASSERT_TRUE(writeFile(dir / "final", "old"));
    ASSERT_TRUE(replaceItem(shm / "staged", dir / "final"));
    EXPECT_EQ(readTextFile(dir / "final").valueOr(""), "new");
    // After a copy between file systems the source has to be removed separately, so its absence is
    // checked on its own.
    EXPECT_FALSE(fileExists(shm / "staged"));
    EXPECT_EQ(contentsOfDirectory(dir.path()).valueOr({}), std::vector<std::string> { "final" }) << "a partial copy is left";
    EXPECT_TRUE(replaceItem(shm / "staged", dir / "final").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    EXPECT_EQ(readTextFile(dir / "final").valueOr(""), "new");
    (void)removeItem(shm);
}

// Only the partial copies of moves that ended before the given time go: a partial a move is
// writing now stays, and so does anything merely named like one.
TEST(Files, PartialsOfEarlierMovesAreRemovedAndNothingElse)
{
    TempDir dir;
    const std::string uuid = "6F1C2E64-0B7A-4C51-9E0D-3A2B1C4D5E6F";
    // A partial is named with a dot, the item's name, another dot, an upper-case UUID and ".part".
    // The item's name may itself contain dots and hyphens.
    const std::vector<std::string> earlier { ".Title.keg." + uuid + ".part", ".font-information.json." + uuid + ".part" };
    // Each of these breaks the pattern in one way: a lower-case UUID, no UUID at all, a further
    // suffix, no leading dot, no item name between the dots, or no partial ending.
    const std::vector<std::string> keptEarlier { ".Title.keg.6f1c2e64-0b7a-4c51-9e0d-3a2b1c4d5e6f.part", ".Title.keg.abc.part",
        ".Title.keg." + uuid + ".part.tmp", "Title.keg." + uuid + ".part", "." + uuid + ".part", "Title.keg" };
    for (const auto& name : earlier)
        ASSERT_TRUE(writeFile(dir / name, "partial"));
    for (const auto& name : keptEarlier)
        ASSERT_TRUE(writeFile(dir / name, "the user's"));
    // The name fits the pattern but it belongs to a folder, which must stay.
    ASSERT_TRUE(createDirectory(dir / (".Folder." + uuid + ".part")));
    // File times follow the kernel's coarse clock: a margin either side of the cut.
    ::usleep(50'000);
    // Files written so far are older than this moment and the one written next is newer. Without
    // the pauses, coarse file times could put a file on the wrong side.
    struct timespec cut {};
    ::clock_gettime(CLOCK_REALTIME, &cut);
    ::usleep(50'000);
    const std::string running = ".Body.keg.0A1B2C3D-0B7A-4C51-9E0D-3A2B1C4D5E6F.part";
    ASSERT_TRUE(writeFile(dir / running, "being written"));

    // Seconds and nanoseconds are joined in a double, which at this size still resolves less than
    // a microsecond, far finer than the 50 ms margins.
    ASSERT_TRUE(removePartialsOfEarlierMoves(dir.path(), Date::fromTimeIntervalSince1970(cut.tv_sec + cut.tv_nsec / 1e9)));
    std::vector<std::string> expected = keptEarlier;
    expected.push_back(".Folder." + uuid + ".part");
    expected.push_back(running);
    // The folder listing comes sorted, so the expected names are sorted the same way before they
    // are compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contentsOfDirectory(dir.path()).valueOr({}), expected);

    // Without a time given, files written by the running process must still count as current.
    ASSERT_TRUE(removePartialsOfEarlierMoves(dir.path()));
    EXPECT_TRUE(fileExists(dir / running)) << "a partial made by this process was taken for an earlier one's";
    EXPECT_TRUE(removePartialsOfEarlierMoves(dir / "missing")) << "a missing folder holds no partial";
}

TEST(Files, AttributesAndModificationDate)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "f", "12345"));
    ASSERT_EQ(::chmod((dir / "f").c_str(), 0640), 0);
    // The quarter second is exact in a double, so a date cut to whole seconds on its way to the
    // disk or back would show.
    ASSERT_TRUE(setModificationDate(dir / "f", Date::fromTimeIntervalSince1970(1500000000.25)));
    auto attributes = attributesOfItem(dir / "f");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->type, FileAttributes::Type::Regular);
    EXPECT_EQ(attributes->size, 5u);
    EXPECT_EQ(attributes->posixPermissions, 0640u);
    EXPECT_DOUBLE_EQ(attributes->modificationDate.timeIntervalSince1970(), 1500000000.25);
    // The creation date must not follow the modification date, which was just set to an earlier
    // time than this limit.
    EXPECT_GT(attributes->creationDate.timeIntervalSince1970(), 1600000000.0);
    EXPECT_EQ(attributesOfItem(dir.path())->type, FileAttributes::Type::Directory);
    std::filesystem::create_symlink("f", dir / "l");
    // The link itself is described, not the regular file it points to.
    EXPECT_EQ(attributesOfItem(dir / "l")->type, FileAttributes::Type::SymbolicLink);
    EXPECT_TRUE(attributesOfItem(dir / "missing").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    EXPECT_TRUE(setModificationDate(dir / "missing", Date()).error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
}

TEST(Files, AtomicWriteReplacesWholeAndKeepsPermissions)
{
    TempDir dir;
    auto path = dir / "settings";
    ASSERT_TRUE(writeFileAtomically(path, std::string("first")));
    // An atomic write puts a new file in the old one's place, and a new file starts with default
    // permissions. Narrowing them here shows whether the next write carries them over.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(writeFileAtomically(path, Data { 's', 'e', 'c', 'o', 'n', 'd' }));
    EXPECT_EQ(*readTextFile(path), "second");
    EXPECT_EQ(attributesOfItem(path)->posixPermissions, 0600u);
    EXPECT_EQ(*contentsOfDirectory(dir.path()), std::vector<std::string> { "settings" }) << "no temporary file stays";

    // The last argument turns off the atomic way of writing.
    ASSERT_TRUE(writeFile(path, "in place", false));
    EXPECT_EQ(*readTextFile(path), "in place");
}

TEST(Files, AFailedAtomicWriteLeavesTheOldContent)
{
    TempDir dir;
    auto path = dir / "target";
    ASSERT_TRUE(writeFile(path, "old"));
    ASSERT_TRUE(createDirectory(dir / "folder"));
    // A folder in the target's place: the rename fails after the data was written.
    auto overFolder = writeFileAtomically(dir / "folder", std::string("new"));
    ASSERT_FALSE(overFolder);
    EXPECT_TRUE(overFolder.error().matches(kFileErrorDomain, kFileErrorWrongKind));
    // The unfinished data was removed again: the listing shows just the two items that were there
    // before.
    EXPECT_EQ(*contentsOfDirectory(dir.path()), (std::vector<std::string> { "folder", "target" }));
    auto noFolder = writeFileAtomically(dir / "missing" / "target", std::string("new"));
    ASSERT_FALSE(noFolder);
    EXPECT_TRUE(noFolder.error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    // Besides its code the error carries the path and the system's error number, so a caller can
    // name the item and look up a reason.
    EXPECT_NE(noFolder.error().stringValue(kFilePathErrorKey), nullptr);
    EXPECT_NE(noFolder.error().integerValue(kErrnoErrorKey), nullptr);
    EXPECT_EQ(*readTextFile(path), "old");
}

TEST(Files, ReadingTextChecksUTF8)
{
    TempDir dir;
    // The byte 0xe9 is a whole letter in Latin-1, but in UTF-8 it opens a sequence of three bytes,
    // and nothing follows it here.
    ASSERT_TRUE(writeFile(dir / "latin1", "caf\xe9"));
    auto text = readTextFile(dir / "latin1");
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().matches(kFileErrorDomain, kFileErrorNotUTF8));
    EXPECT_TRUE(readFile(dir / "latin1")) << "the bytes still read";
    EXPECT_TRUE(readFile(dir.path()).error().matches(kFileErrorDomain, kFileErrorWrongKind));
}

TEST(Files, MappedRead)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "f", "mapped bytes"));
    ASSERT_TRUE(writeFile(dir / "empty", ""));
    auto mapped = MappedFile::open(dir / "f");
    ASSERT_TRUE(mapped);
    // The mapping has to pass to the new object and stay readable through it. Both objects are
    // destroyed at the end of the test, so only one of them may release it.
    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.view(), "mapped bytes");
    // On Linux, mmap refuses a length of zero, so an empty file needs separate handling. Opening
    // it must succeed with size 0.
    auto empty = MappedFile::open(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_TRUE(MappedFile::open(dir / "none").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
    EXPECT_TRUE(MappedFile::open(dir.path()).error().matches(kFileErrorDomain, kFileErrorWrongKind));
}

// Runs the same steps on both stores, so callers see the same values and error codes whichever one
// holds the attribute.
class ExtendedAttributeTest : public ::testing::TestWithParam<AttributeStore> {};

TEST_P(ExtendedAttributeTest, SetGetRemove)
{
    TempDir dir;
    auto file = dir / "f";
    ASSERT_TRUE(writeFile(file, "x"));
    auto store = GetParam();
    // The zero byte and 255 make sure values are handled as raw bytes, neither cut at a terminator
    // nor checked as text.
    Data value { 0, 1, 2, 255 };
    auto set = setExtendedAttribute(file, "com.kevra.origin", value, store);
    // Only the automatic store may be refused by the file system. The sidecar store needs no such
    // support, so a failure there still fails the test.
    if (!set && store == AttributeStore::Automatic && set.error().matches(kFileErrorDomain, kFileErrorPermission))
        GTEST_SKIP() << "this file system refuses user attributes";
    ASSERT_TRUE(set) << set.error().description();
    ASSERT_TRUE(setExtendedAttribute(file, "other", Data { 'o' }, store));
    EXPECT_EQ(*extendedAttribute(file, "com.kevra.origin", store), value);
    ASSERT_TRUE(removeExtendedAttribute(file, "com.kevra.origin", store));
    auto gone = extendedAttribute(file, "com.kevra.origin", store);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().matches(kFileErrorDomain, kFileErrorNoAttribute));
    // Removing an attribute twice is an error, unlike removeItem, which succeeds on what is
    // already gone.
    EXPECT_TRUE(removeExtendedAttribute(file, "com.kevra.origin", store).error().matches(kFileErrorDomain, kFileErrorNoAttribute));
    EXPECT_EQ(*extendedAttribute(file, "other", store), Data { 'o' });
    // A missing file and a missing attribute are told apart by their codes.
    EXPECT_TRUE(extendedAttribute(dir / "missing", "other", store).error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
}

INSTANTIATE_TEST_SUITE_P(Files, ExtendedAttributeTest, ::testing::Values(AttributeStore::Automatic, AttributeStore::Sidecar),
    [](auto& info) { return info.param == AttributeStore::Sidecar ? std::string("sidecar") : std::string("automatic"); });

TEST(Files, SidecarLivesBesideTheItemAndGoesWhenEmpty)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "f", "x"));
    ASSERT_TRUE(setExtendedAttribute(dir / "f", "a", Data { 1 }, AttributeStore::Sidecar));
    EXPECT_TRUE(fileExists(dir / ".f.xattrs"));
    // A sidecar that cannot be parsed must give a read error. Reporting no attribute instead would
    // hide that stored data is damaged.
    ASSERT_TRUE(writeFile(dir / ".g.xattrs", "{broken"));
    ASSERT_TRUE(writeFile(dir / "g", "y"));
    EXPECT_TRUE(extendedAttribute(dir / "g", "a", AttributeStore::Sidecar).error().matches(kFileErrorDomain, kFileErrorRead));
    // This was the only attribute, so the sidecar goes with it and no empty file is left beside
    // the item.
    ASSERT_TRUE(removeExtendedAttribute(dir / "f", "a", AttributeStore::Sidecar));
    EXPECT_FALSE(fileExists(dir / ".f.xattrs"));
}

TEST(Files, CopyingAttributesTakesEveryOneAndTheSidecars)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "from", "x"));
    ASSERT_TRUE(writeFile(dir / "to", "y"));
    ASSERT_TRUE(setExtendedAttribute(dir / "from", "one", Data { 1, 2 }));
    ASSERT_TRUE(setExtendedAttribute(dir / "from", "two", Data { 3 }));
    // One attribute is placed in the sidecar on purpose, while the other two use the default
    // store. The copy has to collect from both.
    ASSERT_TRUE(setExtendedAttribute(dir / "from", "kept", Data { 4 }, AttributeStore::Sidecar));
    ASSERT_TRUE(copyExtendedAttributes(dir / "from", dir / "to"));
    EXPECT_EQ(*extendedAttribute(dir / "to", "one"), (Data { 1, 2 }));
    EXPECT_EQ(*extendedAttribute(dir / "to", "two"), (Data { 3 }));
    // Read without naming a store, although it was set in the sidecar: the caller need not know
    // where a copied attribute ended up.
    EXPECT_EQ(*extendedAttribute(dir / "to", "kept"), (Data { 4 }));
    EXPECT_TRUE(copyExtendedAttributes(dir / "missing", dir / "to").error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
}

TEST(Files, FailureReasonsByErrno)
{
    // Pairs an error number with the expected reason. Numbers without a reason of their own, such
    // as EIO, give no value instead of a general one.
    const std::pair<int, std::optional<long>> table[] = {
        { ENOENT, 260 }, { EACCES, 513 }, { EPERM, 513 }, { ENOSPC, 640 }, { EDQUOT, 640 }, { EROFS, 642 },
        { EEXIST, std::nullopt }, { EIO, std::nullopt },
    };
    for (const auto& [errorNumber, reason] : table) {
        EXPECT_EQ(fileErrorReason(errorNumber), reason) << errorNumber;
        // The same number wrapped in an error must give the same reason. Domain and code are
        // arbitrary here, because only the stored error number counts.
        Error carried("AnyDomain", -4, { { kErrnoErrorKey, static_cast<std::int64_t>(errorNumber) } });
        EXPECT_EQ(fileErrorReason(carried), reason) << errorNumber;
    }
    // Without a stored error number there is nothing to derive a reason from.
    EXPECT_EQ(fileErrorReason(Error("AnyDomain", -4)), std::nullopt);
    EXPECT_EQ(fileErrorReason(readFile("/nonexistent/file").error()), kFileErrorReasonNoSuchFile);
}

struct DirectoryCase {
    const char* name;
    UserDirectory which;
    const char* variable;
    const char* fallback; // under $HOME
};

class UserDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(UserDirectoryTest, FollowsXDG)
{
    auto& c = GetParam();
    ScopedEnv home("HOME", "/home/tester");
    // Points the configuration folder at a path that does not exist, so that a user-dirs.dirs file
    // of the person running the test cannot change the results.
    ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent-config");
    {
        ScopedEnv set(c.variable, "/xdg/place");
        EXPECT_EQ(userDirectory(c.which), "/xdg/place");
    }
    {
        // The earlier setting ended with its block, so this value stands alone. A relative path
        // would depend on the current folder, and the fallback under HOME is used instead.
        ScopedEnv relative(c.variable, "relative/place");
        EXPECT_EQ(userDirectory(c.which), std::filesystem::path("/home/tester") / c.fallback) << "relative values do not count";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, UserDirectoryTest, ::testing::Values(
    DirectoryCase { "caches", UserDirectory::Caches, "XDG_CACHE_HOME", ".cache" },
    DirectoryCase { "application_support", UserDirectory::ApplicationSupport, "XDG_DATA_HOME", ".local/share" },
    DirectoryCase { "logs", UserDirectory::Logs, "XDG_STATE_HOME", ".local/state" },
    DirectoryCase { "documents", UserDirectory::Documents, "XDG_DOCUMENTS_DIR", "Documents" },
    DirectoryCase { "desktop", UserDirectory::Desktop, "XDG_DESKTOP_DIR", "Desktop" }),
    [](auto& info) { return std::string(info.param.name); });

TEST(Files, UserDirsFileNamesDesktopAndDocuments)
{
    TempDir dir;
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    // The variables are emptied so that the file decides. In the case above, a variable that is
    // set gives the result directly.
    ScopedEnv desktop("XDG_DESKTOP_DIR", nullptr);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    // The first entry has $HOME replaced by the value set above, giving /home/tester/Schreibtisch,
    // while the second is absolute and used as it stands. The comment line must be skipped.
    ASSERT_TRUE(writeFile(dir / "user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n"));
    EXPECT_EQ(userDirectory(UserDirectory::Desktop), "/home/tester/Schreibtisch");
    EXPECT_EQ(userDirectory(UserDirectory::Documents), "/data/docs");
}

TEST(Files, TemporaryFoldersArePrivateAndNew)
{
    auto a = createTemporaryDirectory("kevra-test");
    auto b = createTemporaryDirectory("kevra-test");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(attributesOfItem(*a)->posixPermissions, 0700u);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // name begins with the prefix and a dot.
    EXPECT_EQ(a->filename().string().rfind("kevra-test.", 0), 0u);
    (void)removeItem(*a);
    (void)removeItem(*b);
    // Set only after the two folders were made, since they need the real location. A missing
    // parent must be reported, not created.
    ScopedEnv tmp("TMPDIR", "/nonexistent-tmp");
    EXPECT_TRUE(createTemporaryDirectory().error().matches(kFileErrorDomain, kFileErrorNoSuchFile));
}

struct RootCase {
    const char* relative;
    bool allowed;
};

class PathUnderRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(PathUnderRootTest, StaysInside)
{
    TempDir dir;
    ASSERT_TRUE(createDirectory(dir / "root" / "sub"));
    // The link lies inside the root but leads out of it, so comparing path texts alone would let
    // "escape/passwd" pass.
    std::filesystem::create_symlink("/etc", dir / "root" / "escape");
    auto path = pathUnderRoot(dir / "root", GetParam().relative);
    EXPECT_EQ(bool(path), GetParam().allowed) << GetParam().relative;
    if (!path) {
        EXPECT_TRUE(path.error().matches(kFileErrorDomain, kFileErrorOutsideRoot));
    }
}

// Steps upward are fine as long as the result stays inside: sub/../b.txt ends at b.txt in the
// root, but sub/../../x ends beside it. The target need not exist, as sub/new/c.txt shows, and an
// empty path is accepted. An absolute path is refused and not taken as relative to the root.
INSTANTIATE_TEST_SUITE_P(Files, PathUnderRootTest, ::testing::Values(
    RootCase { "a.txt", true }, RootCase { "sub/../b.txt", true }, RootCase { "sub/new/c.txt", true }, RootCase { "", true },
    RootCase { "../x", false }, RootCase { "sub/../../x", false }, RootCase { "/etc/passwd", false },
    RootCase { "escape/passwd", false }, RootCase { "..", false }));

} // namespace
