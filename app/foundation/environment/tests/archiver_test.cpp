/*
 * Drives the zip and 7z archivers through one cycle of opening, updating, reopening and reading,
 * then checks compression and permissions, and last the extraction of an archive into a folder.
 * Behaviour common to both formats runs as a suite with the type string as its parameter, while
 * facts about one format are read back through libzip or judged by file size. The shared fixture
 * gives each test its own temporary directory and writes the source files that entries are made
 * from. The extraction tests build their input with libzip directly, so their names and link
 * attributes do not pass through the archiver's own way of making entries.
 */
#include <app/foundation/environment/archiver.h>

#include <platform/foundation/files.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pf = platform::foundation;

namespace {

class ArchiverTest : public ::testing::Test {
protected:
    // Uses EXPECT_TRUE because gtest's fatal assertions cannot stand in a function that returns a
    // value. The URL comes back even when the write failed, and the test then goes on with a
    // failure already noted.
    URL file(const std::string& name, const std::string& text)
    {
        EXPECT_TRUE(pf::writeFile(dir / name, text));
        return URL::fileURL(dir / name);
    }
    std::vector<std::string> names(const QVArchive& archive)
    {
        std::vector<std::string> result;
        for (const auto& entry : archive.entries())
            result.push_back(entry->name());
        return result;
    }
    // An entry that cannot be read becomes "<error>", so a comparison fails with a readable text.
    // The bytes are copied by range, which keeps the zero byte at the start of two.bin.
    std::string text(const std::shared_ptr<QVArchiveEntry>& entry)
    {
        auto data = entry->newData();
        return data ? std::string(data->begin(), data->end()) : "<error>";
    }
    testing::support::TempDir dir;
};

TEST_F(ArchiverTest, TheFactoryKnowsBothFormats)
{
    // An unknown type and an absent one both give a null archiver, so the result has to be tested
    // before use.
    EXPECT_TRUE(QVArchiverFactory::archiverClassForType("zip"));
    EXPECT_TRUE(QVArchiverFactory::archiverClassForType("7zip"));
    EXPECT_FALSE(QVArchiverFactory::archiverClassForType("rar"));
    EXPECT_FALSE(QVArchiverFactory::archiverClassForType(std::nullopt));
}

// The parameter is used twice: as the type asked of the factory and as the file extension, which
// gives a.zip and a.7zip.
class FormatTest : public ArchiverTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::shared_ptr<QVArchiver> archiver() { return QVArchiverFactory::archiverClassForType(std::string(GetParam())); }
    URL archiveURL() { return URL::fileURL(dir / (std::string("a.") + GetParam())); }
};

// The second argument of archiveWithURL decides what a missing file means. With false it is an
// error in the archiver's domain; with true it is an empty archive that has no file until
// updateEntries writes one.
TEST_P(FormatTest, OpeningAMissingArchive)
{
    auto refused = archiver()->archiveWithURL(archiveURL(), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain(), QVArchiverErrorDomain);
    auto created = archiver()->archiveWithURL(archiveURL(), true);
    ASSERT_TRUE(created);
    EXPECT_TRUE((*created)->entries().empty());
    EXPECT_FALSE(pf::fileExists(dir / (std::string("a.") + GetParam()))) << "written at the first update";
    ASSERT_TRUE((*created)->updateEntries({ archiver()->archiveEntryWithName("x.txt", 0, file("x", "x")) }));
    EXPECT_TRUE(pf::fileExists(dir / (std::string("a.") + GetParam())));
}

// updateEntries takes the full list the archive is to hold, not a list of changes. An entry
// survives only by being passed again, and the order of the list becomes the order in the file.
TEST_P(FormatTest, WritesExactlyTheGivenEntriesInOrderAndReadsThemBack)
{
    auto archive = *archiver()->archiveWithURL(archiveURL(), true);
    auto one = archiver()->archiveEntryWithName("docs/one.txt", 5, file("1", "first file"));
    // The length of 3 is needed because the literal starts with a zero byte, at which the string
    // would otherwise end. It also shows that binary content comes back whole.
    auto two = archiver()->archiveEntryWithName("two.bin", 0, file("2", std::string("\0\1\2", 3)));
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(archive->updateEntries({ one, two }));
    EXPECT_EQ(names(*archive), (std::vector<std::string> { "docs/one.txt", "two.bin" }));

    // Adding keeps the present entries before the new ones; dropping is leaving one out.
    auto present = archive->entries();
    auto three = archiver()->archiveEntryWithName("three.txt", 9, file("3", "third"));
    // The present entries bring no source file of their own, so their content has to come through
    // from the archive that is being rewritten. Reading them after reopening proves that it did.
    ASSERT_TRUE(archive->updateEntries({ present[0], present[1], three }));
    auto reopened = *archiver()->archiveWithURL(archiveURL(), false);
    EXPECT_EQ(names(*reopened), (std::vector<std::string> { "docs/one.txt", "two.bin", "three.txt" }));
    EXPECT_EQ(text(reopened->entries()[0]), "first file");
    EXPECT_EQ(text(reopened->entries()[1]), std::string("\0\1\2", 3));
    // After this update the same object must list the new state without being reopened: index 2
    // was "three.txt" before, and index 0 is afterwards.
    ASSERT_TRUE(reopened->updateEntries({ reopened->entries()[2] }));
    EXPECT_EQ(names(*reopened), (std::vector<std::string> { "three.txt" }));
    EXPECT_EQ(text(reopened->entries()[0]), "third");
}

TEST_P(FormatTest, AnEntryForAMissingFileIsRefused)
{
    // A missing source file shows up here as a null entry, before any archive is touched.
    EXPECT_FALSE(archiver()->archiveEntryWithName("x", 0, URL::fileURL(dir / "nothing")));
}

INSTANTIATE_TEST_SUITE_P(Archivers, FormatTest, ::testing::Values("zip", "7zip"));

TEST_F(ArchiverTest, ZipLevelsOneToNineCompressAlikeAndZeroStores)
{
    auto zip = qv_zipArchiver();
    // Mode 0640 differs from the usual default of 0644, so finding it in the archive shows that it
    // was taken from this file.
    auto source = file("text", std::string(20000, 'z'));
    ::chmod((dir / "text").c_str(), 0640);
    for (auto [name, level] : { std::pair { "five.zip", 5u }, std::pair { "nine.zip", 9u }, std::pair { "zero.zip", 0u } }) {
        auto archive = *zip->archiveWithURL(URL::fileURL(dir / name), true);
        ASSERT_TRUE(archive->updateEntries({ zip->archiveEntryWithName("t", level, source) }));
    }
    // Reads the method, packed size and attributes of the first entry with libzip instead of the
    // archiver under test. zip_discard closes the archive without writing to it.
    auto method = [&](const char* name, zip_uint64_t* compressedSize, zip_uint32_t* mode) {
        int error = 0;
        zip_t* za = zip_open((dir / name).c_str(), ZIP_RDONLY, &error);
        zip_stat_t st;
        zip_stat_index(za, 0, 0, &st);
        *compressedSize = st.comp_size;
        zip_uint8_t system;
        zip_file_get_external_attributes(za, 0, 0, &system, mode);
        zip_discard(za);
        return st.comp_method;
    };
    zip_uint64_t five = 0, nine = 0, zero = 0;
    zip_uint32_t mode = 0;
    EXPECT_EQ(method("five.zip", &five, &mode), ZIP_CM_DEFLATE);
    EXPECT_EQ(method("nine.zip", &nine, &mode), ZIP_CM_DEFLATE);
    // Equal sizes for levels 5 and 9 show that the level only switches deflate on and does not
    // tune it.
    EXPECT_EQ(five, nine);
    EXPECT_EQ(method("zero.zip", &zero, &mode), ZIP_CM_STORE);
    EXPECT_EQ(zero, 20000u);
    // Zip keeps the Unix mode in the upper 16 bits of the external attributes. The mask drops the
    // file type: 0100640 & 07777 leaves 0640.
    EXPECT_EQ((mode >> 16) & 07777, 0640u) << "the file's permissions go with the entry";
}

// The 7z level is one for the whole archive: 3 when any entry asked for compression.
TEST_F(ArchiverTest, SevenZipCompressesTheWholeArchiveOrNothing)
{
    auto sevenZip = qv_7zArchiver();
    auto big = file("big", std::string(50000, 'q'));
    auto small = file("small", "s");
    auto mixed = *sevenZip->archiveWithURL(URL::fileURL(dir / "mixed.7z"), true);
    ASSERT_TRUE(mixed->updateEntries({ sevenZip->archiveEntryWithName("big", 0, big), sevenZip->archiveEntryWithName("small", 1, small) }));
    auto stored = *sevenZip->archiveWithURL(URL::fileURL(dir / "stored.7z"), true);
    ASSERT_TRUE(stored->updateEntries({ sevenZip->archiveEntryWithName("big", 0, big), sevenZip->archiveEntryWithName("small", 0, small) }));
    auto size = [&](const char* name) { return pf::attributesOfItem(dir / name)->size; };
    // "big" asked for level 0, yet its 50000 equal bytes shrink below 5000, because level 1 on the
    // one-byte "small" counts for the whole archive.
    EXPECT_LT(size("mixed.7z"), 5000u);
    // Stored content alone is 50000 + 1 bytes, and the headers come on top.
    EXPECT_GT(size("stored.7z"), 50000u);

    // Passing back only the present entries carries no level: written stored.
    ASSERT_TRUE(mixed->updateEntries(mixed->entries()));
    EXPECT_GT(size("mixed.7z"), 50000u);
    // The size alone would not show that the entry was unpacked correctly before being stored
    // again.
    EXPECT_EQ(text(mixed->entries()[0]), std::string(50000, 'q'));
}

// The name becomes part of the test's name, where gtest takes only letters, digits and
// underscores.
struct UnsafeCase {
    const char* name;
    const char* entryName;
};

class CheckedExtractionTest : public ArchiverTest, public ::testing::WithParamInterface<UnsafeCase> {};

// An archive as another tool might make it, with names as hostile as it likes.
void writeRawZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries, bool asLink = false)
{
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = nullptr;
        if (content.empty()) {
            source = zip_source_buffer(za, nullptr, 0, 0);
        } else {
            // libzip reads the buffer only at zip_close, after this scope has ended. The last
            // argument of 1 hands the copy over to libzip, which releases it with free, so it has
            // to come from malloc.
            void* copy = std::malloc(content.size());
            std::memcpy(copy, content.data(), content.size());
            source = zip_source_buffer(za, copy, content.size(), 1);
        }
        zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // A link in a zip is an entry whose mode says S_IFLNK and whose content is the target, so
        // { "etc", "/etc" } makes a link "etc" that leads to /etc.
        if (asLink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
    }
    zip_close(za);
}

TEST_P(CheckedExtractionTest, RefusesNamesThatLeaveTheFolder)
{
    // The harmless entry comes first on purpose: an extraction that checked each name only as it
    // wrote would already have left fine.txt behind.
    writeRawZip(dir / "evil.zip", { { "fine.txt", "ok" }, { GetParam().entryName, "pwned" } });
    auto archive = *qv_zipArchiver()->archiveWithURL(URL::fileURL(dir / "evil.zip"), false);
    // Opening and listing do not refuse such an archive. The refusal belongs to qv_extractArchive,
    // so other users of the names get them unchecked.
    EXPECT_EQ(archive->entries()[1]->name(), GetParam().entryName) << "names come back as stored";
    auto extracted = qv_extractArchive(*archive, dir / "out");
    ASSERT_FALSE(extracted);
    EXPECT_TRUE(extracted.error().matches(QVArchiverErrorDomain, QVArchiverErrorUnsafeEntry));
    EXPECT_FALSE(pf::fileExists(dir / "out" / "fine.txt")) << "nothing is written from a refused archive";
    EXPECT_FALSE(pf::fileExists(dir / "pwned"));
}

// In "climbing_inside" the first ".." only cancels "a" and the second one leaves the folder, so
// looking at the start of a name is not enough. Backslashes are refused too, although on Unix they
// are ordinary characters in a file name.
INSTANTIATE_TEST_SUITE_P(Archivers, CheckedExtractionTest, ::testing::Values(
    UnsafeCase { "absolute", "/tmp/kevra-evil" },
    UnsafeCase { "climbing", "../escape.txt" },
    UnsafeCase { "climbing_inside", "a/../../escape.txt" },
    UnsafeCase { "backslashes", "..\\..\\escape.txt" }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(ArchiverTest, CheckedExtractionRefusesLinks)
{
    writeRawZip(dir / "link.zip", { { "etc", "/etc" } }, true);
    auto archive = *qv_zipArchiver()->archiveWithURL(URL::fileURL(dir / "link.zip"), false);
    EXPECT_TRUE(archive->entries()[0]->isSymbolicLink());
    EXPECT_FALSE(qv_extractArchive(*archive, dir / "out"));

    // A link already in the folder is not followed either.
    ASSERT_TRUE(pf::createDirectory(dir / "out2"));
    ASSERT_TRUE(pf::createDirectory(dir / "elsewhere"));
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "out2" / "sub").c_str()), 0);
    // The name "sub/file.txt" is harmless in itself. Only the link on disk would carry the write
    // from out2/sub into elsewhere, so the folder has to be examined as well as the name.
    writeRawZip(dir / "through.zip", { { "sub/file.txt", "x" } });
    auto through = *qv_zipArchiver()->archiveWithURL(URL::fileURL(dir / "through.zip"), false);
    EXPECT_FALSE(qv_extractArchive(*through, dir / "out2"));
    EXPECT_FALSE(pf::fileExists(dir / "elsewhere" / "file.txt"));
}

TEST_F(ArchiverTest, CheckedExtractionWritesASafeArchive)
{
    // "a/" stands for a folder, while "a/b" has no entry of its own and must be created on the way
    // to c.txt. The folder "out" does not exist beforehand either.
    writeRawZip(dir / "good.zip", { { "a/", "" }, { "a/b/c.txt", "deep" }, { "top.txt", "top" } });
    auto archive = *qv_zipArchiver()->archiveWithURL(URL::fileURL(dir / "good.zip"), false);
    ASSERT_TRUE(qv_extractArchive(*archive, dir / "out"));
    EXPECT_EQ(pf::readTextFile(dir / "out" / "a" / "b" / "c.txt").valueOr(""), "deep");
    EXPECT_EQ(pf::readTextFile(dir / "out" / "top.txt").valueOr(""), "top");
}

} // namespace
