#include <app/library/pending_change_file.h>

#include <app/foundation/values/json_writer.h>

#include <platform/foundation/files.h>
#include <testing/foundation/test_storage_locator.h>
#include <testing/support/temp_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pf = platform::foundation;

namespace pending_change_file_test {

Json::Value record(const std::string& oid, const std::string& title = "A title")
{
    Json::Value one(Json::objectValue);
    one["oid"] = oid;
    one["title"] = title;
    return one;
}

Json::Value records(std::initializer_list<Json::Value> all)
{
    Json::Value array(Json::arrayValue);
    for (const auto& one : all)
        array.append(one);
    return array;
}

class PendingChangeFileTest : public ::testing::Test {
protected:
    QVPendingChangeFile file() const { return QVPendingChangeFile(std::make_shared<TestStorageLocator>(temp / "user" / "content"), "moves.json"); }
    std::filesystem::path path() const { return temp / "user" / "pending" / "moves.json"; }
    std::filesystem::path aside(const char* suffix) const { return path().string() + suffix; }
    void put(const std::string& bytes) const
    {
        std::filesystem::create_directories(path().parent_path());
        ASSERT_TRUE(pf::writeFile(path(), bytes));
    }
    std::string bytesOf(const std::filesystem::path& p) const
    {
        auto read = pf::readFile(p);
        return read ? std::string(read->begin(), read->end()) : "(none)";
    }

    testing::support::TempDir temp;
};

// A text the service gave byte for byte (not UTF-8, cut inside a character, beginning with the
// mark the file uses for bytes) reads back as it was given, in a file that is UTF-8 JSON; and a
// record noted after it keeps it.
TEST_F(PendingChangeFileTest, EveryTextReadsBackAsItWasGiven)
{
    const std::string texts[] = { "plain", "\xc3\xa9t\xc3\xa9", "Raw \xff\xfe title", "cut \xc3", std::string("\0lead", 5),
        std::string("\0", 1) + "bm90IGJhc2U2NA==", std::string("in\0side", 7), "" };
    Json::Value noted(Json::arrayValue);
    for (const auto& text : texts) {
        auto one = record("k" + std::to_string(noted.size()), text);
        one["kevra"][text] = records({ Json::Value(text), record("nested", text) });
        noted.append(one);
        ASSERT_TRUE(file().write(noted));
        auto read = file().read();
        ASSERT_EQ(read, noted) << "after " << noted.size() << " records";
        EXPECT_TRUE(pf::readTextFile(path())) << "the file is UTF-8";
        EXPECT_TRUE(qv_JSONObjectWithData(bytesOf(path())));
    }
    EXPECT_FALSE(pf::fileExists(aside(".corrupt")));
}

// A file an earlier program wrote (a bare array, its texts raw) reads as it was written.
TEST_F(PendingChangeFileTest, AnEarlierProgramsFileReadsAsItWasWritten)
{
    put("[{\"oid\":\"k0\",\"title\":\"Raw \xff\"},{\"oid\":\"k1\",\"title\":\"\xc3\xa9\"}]");
    auto read = file().read();
    EXPECT_EQ(read, records({ record("k0", "Raw \xff"), record("k1", "\xc3\xa9") }));
    read.append(record("k2"));
    ASSERT_TRUE(file().write(read));
    EXPECT_EQ(file().read(), read);
    EXPECT_FALSE(pf::fileExists(aside(".corrupt")));
}

struct DamagedCase {
    const char* name;
    std::string bytes;
    Json::Value stillRead; // the records that still read from it
};

void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedPendingFileTest : public PendingChangeFileTest, public ::testing::WithParamInterface<DamagedCase> {};

// A damaged file is kept aside whole, the records that still read go on, and what is noted
// next joins them; nothing is written over the copy.
TEST_P(DamagedPendingFileTest, IsKeptAsideWholeAndWhatReadsGoesOn)
{
    const auto& c = GetParam();
    put(c.bytes);
    EXPECT_EQ(file().read(), c.stillRead);
    EXPECT_EQ(bytesOf(aside(".corrupt")), c.bytes);
    EXPECT_EQ(file().read(), c.stillRead) << "read again, from the file";

    auto noted = c.stillRead;
    noted.append(record("new"));
    ASSERT_TRUE(file().write(noted));
    EXPECT_EQ(file().read(), noted);
    EXPECT_EQ(bytesOf(aside(".corrupt")), c.bytes);
    EXPECT_FALSE(pf::fileExists(aside(".corrupt.2")));
}

std::string writtenText(const Json::Value& all)
{
    testing::support::TempDir dir;
    QVPendingChangeFile writer(std::make_shared<TestStorageLocator>(dir / "user" / "content"), "moves.json");
    EXPECT_TRUE(writer.write(all));
    auto read = pf::readFile(dir / "user" / "pending" / "moves.json");
    return read ? std::string(read->begin(), read->end()) : std::string();
}

std::string cut(std::string text, std::size_t off)
{
    text.resize(text.size() - off);
    return text;
}

INSTANTIATE_TEST_SUITE_P(PendingChangeFile, DamagedPendingFileTest, ::testing::Values(
    DamagedCase { "cut_short", cut(writtenText(records({ record("k0"), record("k1", "\xff"), record("k2") })), 20),
        records({ record("k0"), record("k1", "\xff") }) },
    DamagedCase { "cut_short_after_a_whole_record", cut(writtenText(records({ record("k0"), record("k1") })), 14), records({ record("k0"), record("k1") }) },
    DamagedCase { "cut_short_earlier_program", "[{\"oid\":\"k0\",\"title\":\"t\"},{\"oid\":\"k1\",\"title\":\"t", records({ record("k0", "t") }) },
    DamagedCase { "not_utf8_inside_a_record", "{\"records\":[{\"oid\":\"k0\",\"title\":\"t\"},{\"oid\":\"k1\",\"title\":\"\xff\"}],\"version\":2}",
        records({ record("k0", "t") }) },
    DamagedCase { "not_utf8_between_records", "[{\"oid\":\"k0\",\"title\":\"t\"},\xff{\"oid\":\"k1\",\"title\":\"t\"}]", records({ record("k0", "t") }) },
    DamagedCase { "bytes_mark_without_base64", std::string("{\"records\":[{\"oid\":\"k0\",\"title\":\"\\u0000*\"}],\"version\":2}"), Json::Value(Json::arrayValue) },
    DamagedCase { "another_version", "{\"records\":[{\"oid\":\"k0\",\"title\":\"t\"}],\"version\":3,\"what\":\"a later program's\"}", Json::Value(Json::arrayValue) },
    DamagedCase { "no_records", "{\"version\":2}", Json::Value(Json::arrayValue) },
    DamagedCase { "not_json", "not json at all", Json::Value(Json::arrayValue) } ),
    [](const auto& info) { return std::string(info.param.name); });

// An empty file (made before its first bytes, never written) holds nothing: no records, nothing
// kept aside.
TEST_F(PendingChangeFileTest, AnEmptyFileHoldsNoRecords)
{
    put("");
    EXPECT_EQ(file().read(), Json::Value(Json::arrayValue));
    EXPECT_FALSE(pf::fileExists(aside(".corrupt")));
    ASSERT_TRUE(file().write(records({ record("k0") })));
    EXPECT_EQ(file().read(), records({ record("k0") }));
}

// Each damaged file is kept under a name of its own: a later damage never takes an earlier one's.
TEST_F(PendingChangeFileTest, TwoDamagedFilesInTurnAreKeptApart)
{
    const std::string first = "[{\"oid\":\"k0\"", second = "{\"records\":[{\"oid\":\"k1\"";
    put(first);
    (void)file().read();
    ASSERT_TRUE(file().write(records({ record("k2") })));
    put(second);
    (void)file().read();
    EXPECT_EQ(bytesOf(aside(".corrupt")), first);
    EXPECT_EQ(bytesOf(aside(".corrupt.2")), second);
    // Damaged again with the same bytes as the first: a third copy, the two kept as they are.
    put(first);
    ASSERT_TRUE(file().write(records({ record("k3") })));
    EXPECT_EQ(bytesOf(aside(".corrupt")), first);
    EXPECT_EQ(bytesOf(aside(".corrupt.2")), second);
    EXPECT_EQ(bytesOf(aside(".corrupt.3")), first);
    EXPECT_EQ(file().read(), records({ record("k3") }));
}

// What cannot be read (here a folder where the file belongs) stays for the next read, and a
// write keeps it aside whole before it writes the records.
TEST_F(PendingChangeFileTest, WhatCannotBeReadIsKeptAsideBeforeAWrite)
{
    std::filesystem::create_directories(path());
    ASSERT_TRUE(pf::writeFile(path() / "inside", "kept"));
    EXPECT_EQ(file().read(), Json::Value(Json::arrayValue));
    EXPECT_TRUE(std::filesystem::is_directory(path())) << "not known to be damaged: left for the next read";
    ASSERT_TRUE(file().write(records({ record("k0") })));
    EXPECT_EQ(file().read(), records({ record("k0") }));
    EXPECT_EQ(bytesOf(aside(".unread") / "inside"), "kept");
}

} // namespace pending_change_file_test
