/*
 * Runs the file manager against real files in a temporary folder and checks what comes back after
 * each write. Reads and writes report failure through an empty result or false, and only the
 * variant with options is checked for its error domain. Each test gets its own fixture object and
 * so its own folder, while the manager comes from defaultManager. The last test covers the path
 * joining helper, which touches no files.
 */
#include <app/foundation/values/file_manager.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/property_list.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pf = platform::foundation;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    URL url(const std::string& name) { return URL::fileURL(dir / name); }
    testing::support::TempDir dir;
    std::shared_ptr<QVFileManager> files = QVFileManager::defaultManager();
};

TEST_F(FileManagerTest, PropertyListsOfTheOtherRootReadAsNone)
{
    ASSERT_TRUE(files->qv_writeDictionaryToURL({ { "a", 1 } }, url("dict.plist"), true));
    ASSERT_TRUE(files->qv_writeArrayToURL({ "x", 2 }, url("array.plist"), false));
    // The expected value stands in parentheses because the macro would otherwise split its
    // arguments at the commas inside the braces.
    EXPECT_EQ(files->qv_dictionaryWithContentsOfURL(url("dict.plist")), (PropertyDictionary { { "a", 1 } }));
    EXPECT_EQ(files->qv_mutableArrayWithContentsOfURL(url("array.plist")), (PropertyArray { "x", 2 }));
    // The file is a well-formed property list, but its root is an array, so the dictionary reader
    // gives no value instead of a partial result.
    EXPECT_FALSE(files->qv_dictionaryWithContentsOfURL(url("array.plist")));
    EXPECT_FALSE(files->qv_arrayWithContentsOfURL(url("dict.plist")));
    EXPECT_FALSE(files->qv_dictionaryWithContentsOfURL(url("missing.plist")));
    ASSERT_TRUE(files->qv_writeDataToURL(Data { 'n', 'o' }, url("text.plist"), true));
    EXPECT_FALSE(files->qv_dictionaryWithContentsOfURL(url("text.plist")));
}

TEST_F(FileManagerTest, AFailedAtomicWriteLeavesThePreviousContent)
{
    ASSERT_TRUE(files->qv_writeDataToURL(Data { 'o', 'l', 'd' }, url("file"), true));
    // Mode 0500 stops entries from being made or renamed in the folder but leaves the old file
    // itself writable. A write straight into the old file would therefore succeed, and the check
    // below would notice it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    // The result is kept and judged after the mode is restored, because a folder without write
    // permission cannot be emptied.
    bool written = files->qv_writeDataToURL(Data { 'n', 'e', 'w' }, url("file"), true);
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) { // root writes into a read-only folder anyway
        EXPECT_FALSE(written);
    }
    // Where the write went through, as it can for root, the old content is rightly gone and there
    // is nothing to compare.
    if (!written) {
        EXPECT_EQ(files->qv_dataWithContentsOfURL(url("file")), (Data { 'o', 'l', 'd' }));
    }
    EXPECT_FALSE(files->qv_writeDataToURL(Data { 'x' }, url("no/such/folder/file"), true)) << "parents are not made";
}

TEST_F(FileManagerTest, TextInEncodings)
{
    ASSERT_TRUE(files->qv_writeStringToURL("caf\xc3\xa9", url("latin"), true, QVStringEncoding::ISOLatin1));
    // The two UTF-8 bytes 0xc3 0xa9 become the single byte 0xe9. Alone at the end of a text that
    // byte is not valid UTF-8, so the UTF-8 read below fails.
    EXPECT_EQ(files->qv_dataWithContentsOfURL(url("latin")), (Data { 'c', 'a', 'f', 0xe9 }));
    EXPECT_EQ(*files->qv_stringWithContentsOfURL(url("latin"), QVStringEncoding::ISOLatin1), "caf\xc3\xa9");
    auto asUTF8 = files->qv_stringWithContentsOfURL(url("latin"), QVStringEncoding::UTF8);
    EXPECT_FALSE(asUTF8) << "not UTF-8";

    // Starts at a value that neither file should give, so the checks see that the call really
    // stored the encoding it found.
    QVStringEncoding used = QVStringEncoding::ASCII;
    EXPECT_EQ(*files->qv_stringWithContentsOfURLUsedEncoding(url("latin"), &used), "caf\xc3\xa9");
    EXPECT_EQ(used, QVStringEncoding::ISOLatin1);
    // The leading 0xff 0xfe is the little-endian byte order mark. It selects the encoding and does
    // not appear in the text, which reads as "hi".
    ASSERT_TRUE(files->qv_writeDataToURL(Data { 0xff, 0xfe, 'h', 0, 'i', 0 }, url("utf16"), true));
    EXPECT_EQ(*files->qv_stringWithContentsOfURLUsedEncoding(url("utf16"), &used), "hi");
    EXPECT_EQ(used, QVStringEncoding::UTF16LittleEndian);

    EXPECT_FALSE(files->qv_writeStringToURL("\xc3\xa9", url("ascii"), true, QVStringEncoding::ASCII));
    // A text that cannot be encoded must fail without leaving an empty or partial file behind.
    EXPECT_FALSE(files->qv_fileExistsAtURL(url("ascii")));
}

TEST_F(FileManagerTest, ExistenceCoversFoldersAndMappedReads)
{
    EXPECT_TRUE(files->qv_fileExistsAtURL(URL::fileURL(dir.path(), true)));
    EXPECT_FALSE(files->qv_fileExistsAtURL(url("nothing")));
    ASSERT_TRUE(files->qv_writeDataToURLOptions(Data { 1, 2, 3 }, url("bytes"), QVDataWritingAtomic));
    EXPECT_EQ(*files->qv_dataWithContentsOfURLOptions(url("bytes"), QVDataReadingMappedIfSafe), (Data { 1, 2, 3 }));
    auto missing = files->qv_dataWithContentsOfURLOptions(url("nothing"), 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain(), pf::kFileErrorDomain);
    EXPECT_FALSE(files->qv_dataWithContentsOfURL(*URL::parse("https://example.com/x"))) << "only file URLs";
}

TEST(PathJoining, JoinsWithSlashesAndKeepsEmptyElements)
{
    EXPECT_EQ(toPath(std::vector<std::string> {}), "");
    EXPECT_EQ(toPath({ std::string("a") }), "a");
    // An empty element still gets its separators, so "a", "" and "b" give "a//b". Dropping it
    // would change the joined path.
    EXPECT_EQ(toPath({ std::string("a"), std::string(), std::string("b") }), "a//b");
}

} // namespace
