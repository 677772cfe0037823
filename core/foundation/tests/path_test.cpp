/*
 * Checks Path, which pairs a root identifier with normalised text, in joining, splitting,
 * printing, ordering and streaming. Text is normalised as it is assigned or read from a stream,
 * while the root stays beside it and is never part of the text. Equality, order and hash take in
 * both, so the same text under two roots makes two different paths. Most tests are tables whose
 * rows pin one edge case each.
 */
#include <kevra/foundation/memory_stream.h>
#include <kevra/foundation/path.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <unordered_set>

using namespace kevra;

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(Path, NormalisesSeparatorsAndKeepsRootNames)
{
    // Two leading separators are kept only when exactly two stand before a name, as in "//x"; "//"
    // and "///a" shrink to one. The slash of "/" stays because it is the whole path, whereas "C:/"
    // loses its own. Dot segments are not resolved, and a zero byte ends the text.
    const TextCase cases[] = {
        { "a//b/c/", "a/b/c" },
        { "///a//", "/a" },
        { "/", "/" },
        { "//", "/" },
        { "//server/share/", "//server/share" },
        { "//x", "//x" },
        { "C:/dir//x/", "C:/dir/x" },
        { "C:/", "C:" },
        { "./a/../b", "./a/../b" },
        { "x\\y\\\\z", "x/y/z" },
        { "\\\\srv\\share\\\\f", "//srv/share/f" },
        { "/\\a", "/a" },
        { std::string("a\0b", 3), "a" },
        { "~/A.TXT", "~/A.TXT" },
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ(Path::Normalize(c.input), c.expected) << "input: " << c.input;
}

TEST(Path, NormalizeNeverReadsPastTheGivenLength)
{
    const char text[] = { 'a', '/', '/', 'b', 'X' }; // no terminator
    // The X behind the fourth character would show up if the length were ignored.
    EXPECT_EQ(Path::Normalize(text, 4), "a/b");
    Path path(DEFAULT);
    path.Assign(text, 2);
    EXPECT_EQ(path.GetString(), "a");
}

TEST(Path, RootNamesAndRelativeness)
{
    EXPECT_EQ(Path::GetRoot("/a/b"), "/");
    EXPECT_EQ(Path::GetRoot("//server/share"), "//server");
    EXPECT_EQ(Path::GetRoot("C:/x"), "C:");
    EXPECT_EQ(Path::GetRoot("a/b"), "");
    // The largest size_t means that there is no root name, so it must be tested for before it is
    // used as a length.
    EXPECT_EQ(Path::GetRootNameLength("a", 1), std::numeric_limits<std::size_t>::max());
    struct Case {
        const char* text;
        bool relative;
    };
    // A drive needs a letter before the colon, so "1:" is relative. The text is judged as given: a
    // leading backslash does not count as a separator here, although Normalize would turn it into
    // one.
    for (auto c : { Case { "/a", false }, Case { "~x", false }, Case { "a", true }, Case { "", true }, Case { "1:", true },
             Case { "C:", false }, Case { "ab", true }, Case { "\\a", true } })
        EXPECT_EQ(Path::IsRelative(c.text), c.relative) << c.text;
}

TEST(Path, EmptyPathsOfDifferentRootsDiffer)
{
    Path none(NONE, "");
    Path byDefault(DEFAULT);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(byDefault.IsEmpty());
    EXPECT_NE(none, byDefault);
    Path p(CACHE, "a");
    // Assigning text changes the text alone; the CACHE root stays, as it does after Clear.
    p = "b//";
    EXPECT_EQ(p, Path(CACHE, "b"));
    p.Clear();
    EXPECT_EQ(p.GetBasePath(), CACHE);
    EXPECT_TRUE(p.IsEmpty());
}

TEST(Path, AppendJoinsWithOneSeparator)
{
    struct Case {
        std::string base;
        std::string appended;
        std::string expected;
    };
    // The separator is added by Join and not taken from the appended text: "a" and "/b" give
    // "a/b", and "/" gets no second one before "x". Appending "//" to "a" leaves "a/", but an
    // empty base stays empty, so no path turns absolute by joining.
    const Case cases[] = {
        { "a", "b", "a/b" },
        { "a", "/b", "a/b" },
        { "a", "b//c/", "a/b/c" },
        { "/", "x", "/x" },
        { "a", "//", "a/" },
        { "", "//", "" },
        { "a", "", "a" },
        { "", "b", "b" },
        { "", "/b", "b" },
    };
    for (auto& c : cases) {
        EXPECT_EQ(Join(Path(DOCUMENTS, c.base), c.appended).GetString(), c.expected) << c.base << " + " << c.appended;
        EXPECT_EQ(Join(Path(DOCUMENTS, c.base), c.appended).GetBasePath(), DOCUMENTS);
    }
}

TEST(Path, SetFileExtensionReplacesTheLastExtension)
{
    struct Case {
        std::string text;
        std::string extension;
        std::string expected;
    };
    // The extension starts at the last dot of the last segment, so "a.d/b" keeps the dot of its
    // directory. Dots around the new extension are dropped, which makes "..." the same as none,
    // and a slash cuts it off: "x/y" gives "x". The name ".hidden" is all extension, so "txt"
    // replaces it whole.
    const Case cases[] = {
        { "a/b.jpg", "png", "a/b.png" },
        { "a/b", ".png", "a/b.png" },
        { "a/b.tar.gz", "zip", "a/b.tar.zip" },
        { "a/b.jpg", "", "a/b" },
        { "a/b.jpg", "...", "a/b" },
        { "a/b", "png.", "a/b.png" },
        { "a/b", "x/y", "a/b.x" },
        { "a.d/b", "png", "a.d/b.png" },
        { "a/.hidden", "txt", "a/.txt" },
    };
    for (auto& c : cases)
        EXPECT_EQ(Path(APPDATA, c.text).SetFileExtension(c.extension).GetString(), c.expected) << c.text << " " << c.extension;
}

TEST(Path, FileNameParts)
{
    struct Case {
        std::string text;
        std::string name, base, extension, directory, strippedExtension, strippedName;
    };
    // A leading dot is treated in two ways: ".hidden" is its own base, yet its extension is
    // "hidden", and stripping that leaves "a/". For "/c" the directory is empty, so the leading
    // slash is lost with the name.
    const Case cases[] = {
        { "a/b/c.tar.gz", "c.tar.gz", "c.tar", "gz", "a/b", "a/b/c.tar", "a/b" },
        { "a.d/c", "c", "c", "", "a.d", "a.d/c", "a.d" },
        { "a/.hidden", ".hidden", ".hidden", "hidden", "a", "a/", "a" },
        { ".hidden", ".hidden", ".hidden", "hidden", "", "", "" },
        { "c.", "c.", "c", "", "", "c", "" },
        { "/c", "c", "c", "", "", "/c", "" },
        { "plain", "plain", "plain", "", "", "plain", "" },
    };
    for (auto& c : cases) {
        Path p(CACHE, c.text);
        EXPECT_EQ(p.ExtractFileName(), c.name) << c.text;
        EXPECT_EQ(p.ExtractFileBase(), c.base) << c.text;
        EXPECT_EQ(p.ExtractFileExtension(), c.extension) << c.text;
        EXPECT_EQ(p.ExtractFilePath(), Path(CACHE, c.directory)) << c.text;
        // The strip methods change the path they are called on, hence the copies of p.
        EXPECT_EQ(Path(p).StripFileExtension().GetString(), c.strippedExtension) << c.text;
        EXPECT_EQ(Path(p).StripFileName().GetString(), c.strippedName) << c.text;
    }
    EXPECT_EQ(Path(CACHE, "a/b/c.png").StripFilePath().GetString(), "c.png");
    EXPECT_EQ(Path(CACHE, "plain").StripFilePath().GetString(), "plain");
}

TEST(Path, PrintsAsDollarRootAndText)
{
    EXPECT_EQ(ToString(Path(DOCUMENTS, "a/b.png")), "$DOCUMENTS/a/b.png");
    // Text with a leading slash gets no second one after the root name.
    EXPECT_EQ(ToString(Path(NONE, "/tmp/doc.xml")), "$NONE/tmp/doc.xml");
    EXPECT_EQ(ToString(Path(CACHE)), "$CACHE");
    // A root without a name prints as the bare dollar sign.
    EXPECT_EQ(ToString(Path(static_cast<PathID>(12), "x")), "$/x");
    EXPECT_EQ(ToString(Path(WORKERFS, "w")), "$WORKERFS/w");
}

TEST(Path, OrdersByRootThenBytesAndHashesBoth)
{
    // The root is compared first, so "z" under NONE precedes "a" under DEFAULT.
    EXPECT_LT(Path(NONE, "z"), Path(DEFAULT, "a"));
    EXPECT_LT(Path(CACHE, "ab"), Path(CACHE, "abc"));
    // Bytes compare as unsigned: 0xC3 is 195 and follows 'a' (97), where a signed char would be
    // -61 and come first.
    EXPECT_LT(Path(CACHE, "a"), Path(CACHE, "\xC3"));
    EXPECT_FALSE(Path(CACHE, "a") < Path(CACHE, "a"));
    std::unordered_set<Path, Path::Hash> set { Path(CACHE, "a"), Path(DEFAULT, "a"), Path(CACHE, "a") };
    EXPECT_EQ(set.size(), 2u);
}

TEST(Path, StreamsAsRootAndLengthPrefixedText)
{
    MemoryStream stream(0, 64);
    WriteFilePath(stream, Path(DOCUMENTS, "a/b"));
    // The root as a little-endian int32, the length in the same form, then the bytes with no
    // terminator: 4 + 4 + 3 = 11.
    const unsigned char expected[] = { 4, 0, 0, 0, 3, 0, 0, 0, 'a', '/', 'b' };
    ASSERT_EQ(stream.Length(), 11);
    EXPECT_EQ(std::memcmp(stream.Data(), expected, 11), 0);
    WriteFilePaths(stream, { Path(CACHE, "x"), Path(NONE, "/y") });
    stream.Rewind();
    EXPECT_EQ(ReadFilePath(stream), Path(DOCUMENTS, "a/b"));
    EXPECT_EQ(ReadFilePaths(stream), (std::vector<Path> { Path(CACHE, "x"), Path(NONE, "/y") }));
    // At the end of the stream a read yields the default path instead of failing.
    EXPECT_EQ(ReadFilePath(stream), Path(DEFAULT));
}

TEST(Path, ReadingNormalisesAndRefusesImpossibleCounts)
{
    MemoryStream stream(0, 64);
    stream.WriteInt(CACHE);
    // Written as raw text and not through a Path, so the clean result must come from the reader.
    stream.WriteString(std::string("a//b/"));
    stream.Rewind();
    EXPECT_EQ(ReadFilePath(stream), Path(CACHE, "a/b"));

    // One path of 9 bytes follows the count, so even a million is impossible; the count has to be
    // checked against what is left before it sizes anything.
    for (int32_t count : { -1, 1000000, 0x7FFFFFFF }) {
        MemoryStream counted(0, 64);
        counted.WriteInt(count);
        WriteFilePath(counted, Path(CACHE, "x"));
        counted.Rewind();
        EXPECT_TRUE(ReadFilePaths(counted).empty()) << count;
    }
    MemoryStream empty(0, 16);
    EXPECT_TRUE(ReadFilePaths(empty).empty());
}
