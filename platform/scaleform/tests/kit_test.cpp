/*
 * Checks header reading, file opening, movie playback and matrix order. Header and file tests
 * build small SWF files in memory with the test writer, while the playback tests take their
 * definitions from ScriptedKit and need no file. Expected values are exact, so they also pin down
 * the units: 20 per pixel for sizes and 8.8 fixed point for the rate.
 */
#include <platform/scaleform/kit.h>
#include <platform/scaleform/scripted_kit.h>
#include <testing/support/temp_dir.h>

#include <swf_writer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace sf = platform::scaleform;
using xvg::testing::BuildSwf;
using xvg::testing::Compression;
using xvg::testing::SwfOptions;

namespace {

// One way of packing the same movie. The name becomes the test's suffix, and the dictionary size
// is set only where the LZMA header should claim a particular one.
struct HeaderCase {
    const char* name;
    Compression compression;
    std::optional<uint32_t> claimedDictionary;
};

class MovieHeaderTest : public testing::TestWithParam<HeaderCase> {};

// Every compression must yield the same header, since only the packing of the body differs.
TEST_P(MovieHeaderTest, ReadsSizeRateAndCountFromTheBody)
{
    SwfOptions options;
    options.compression = GetParam().compression;
    options.claimedDictionary = GetParam().claimedDictionary;
    options.version = 9;
    options.width = 6400;
    options.height = 2000;
    // This is 3200 in 8.8 fixed point, that is 12 + 128 / 256 = 12.5 frames a second. The fraction
    // shows that both bytes are read, and in the right order.
    options.frameRate = (12 << 8) | 128;
    options.frameCount = 7;
    // Makes the body much longer than the prefix the reader wants, so the decoders have to stop in
    // mid-stream instead of reaching the end.
    std::vector<xvg::testing::SwfTag> tags(200, xvg::testing::ShowFrameTag());
    tags.push_back(xvg::testing::EndTag());
    auto bytes = BuildSwf(tags, options);

    auto header = sf::ReadMovieHeader(bytes.data(), bytes.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 9);
    EXPECT_EQ(header->frameCount, 7);
    EXPECT_FLOAT_EQ(header->frameRate, 12.5f);
    EXPECT_EQ(header->frameRect, (sf::RectF { 0, 0, 6400, 2000 }));
    sf::MovieDef def("a.swf", *header);
    // The header keeps the raw units and the definition converts them: 6400 / 20 = 320 and 2000 /
    // 20 = 100.
    EXPECT_FLOAT_EQ(def.GetWidth(), 320.0f);
    EXPECT_FLOAT_EQ(def.GetHeight(), 100.0f);
}

INSTANTIATE_TEST_SUITE_P(Bodies, MovieHeaderTest,
    testing::Values(HeaderCase { "plain", Compression::None, std::nullopt }, HeaderCase { "zlib", Compression::Zlib, std::nullopt },
        HeaderCase { "lzma", Compression::Lzma, std::nullopt },
        // A dictionary the file claims is never allocated.
        HeaderCase { "lzma_huge_dictionary", Compression::Lzma, 0xffffffffu }),
    [](const auto& info) { return std::string(info.param.name); });

// Covers three separate refusals: a wrong second signature byte, a plain file cut to one byte of
// body, and a zlib body cut to two bytes. A null pointer must be refused before anything is read.
TEST(MovieHeader, RefusesWhatIsNoSwfOrEndsTooSoon)
{
    auto good = BuildSwf({ xvg::testing::EndTag() });
    auto wrongSignature = good;
    wrongSignature[1] = 'X';
    auto corrupt = BuildSwf({ xvg::testing::EndTag() }, SwfOptions { .compression = Compression::Zlib });
    corrupt.resize(10);
    for (const auto& bytes : { wrongSignature, std::vector<uint8_t>(good.begin(), good.begin() + 9), corrupt })
        EXPECT_FALSE(sf::ReadMovieHeader(bytes.data(), bytes.size()));
    EXPECT_FALSE(sf::ReadMovieHeader(nullptr, 0));
}

class FileOpenerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_temporary.path();
    }
    // Writes the bytes into the temporary folder and returns the full path. The stream is a
    // temporary, so the file is flushed and closed before the caller opens it.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        auto path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    ::testing::support::TempDir m_temporary;
    std::filesystem::path m_dir;
};

// The file does place a shape on its stage, so the empty display list shows that content tags are
// skipped, not that there were none.
TEST_F(FileOpenerTest, AMovieOnDiskIsLoadedWholeAtOnceWithAnEmptyStage)
{
    SwfOptions options { .compression = Compression::Zlib, .frameCount = 3 };
    std::string path = Write("m.swf", BuildSwf({ xvg::testing::SquareShapeTag(1), xvg::testing::PlaceObject2Tag(1, 1),
                                                   xvg::testing::ShowFrameTag(), xvg::testing::EndTag() },
                                          options));
    sf::Loader loader(std::make_shared<sf::FileOpener>());
    auto def = loader.CreateMovie(path, sf::Loader::LoadAll, 0);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetFileURL(), path);
    EXPECT_EQ(def->GetLoadingFrame(), def->GetFrameCount());
    auto movie = def->CreateInstance({}, true, {}, nullptr);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(movie->GetRootMovie());
    EXPECT_TRUE(movie->GetRootMovie()->GetDisplayList().empty()) << "this player draws nothing of the content";
}

// The four paths fail for different reasons: a wrong signature in a file long enough to be
// examined, a file that does not exist, a URL, and an empty path.
TEST_F(FileOpenerTest, OnlyTheMovieFileItselfIsOpened)
{
    std::string junk = Write("junk.swf", { 'n', 'o', 't', ' ', 'a', ' ', 's', 'w', 'f', '!' });
    sf::FileOpener opener;
    for (const std::string& path : { junk, (m_dir / "missing.swf").string(), std::string("http://127.0.0.1:1/m.swf"), std::string() })
        EXPECT_FALSE(opener.OpenMovie(path)) << path;
}

TEST(Movie, AdvancesFramesByRealTimeAndCapturesOncePerAdvance)
{
    sf::ScriptedKit kit;
    auto def = kit.AddMovie("m.swf", sf::ScriptedKit::MakeHeader(100, 50, 4, 10));
    auto movie = def->CreateInstance({}, true, {}, nullptr);
    auto& handle = movie->GetDisplayHandle();
    EXPECT_FALSE(handle.NextCapture(nullptr));
    // 0.25 s at 10 frames a second is 2.5 frames, so frame 2 is current.
    movie->Advance(0.25f, 0, true);
    EXPECT_EQ(movie->GetCurrentFrame(), 2u);
    EXPECT_TRUE(handle.NextCapture(nullptr));
    EXPECT_FALSE(handle.NextCapture(nullptr));
    // The total is now 0.45 s, or 4.5 frames; frame 4 of a 4-frame movie is frame 0 again. Without
    // the capture flag the frame moves but the handle reports nothing new.
    movie->Advance(0.2f, 0, false);
    EXPECT_EQ(movie->GetCurrentFrame(), 0u) << "the timeline loops";
    EXPECT_FALSE(handle.NextCapture(nullptr));
}

TEST(Movie, TheRootAnswersUnderBothNamesOnlyWhenThereIsOne)
{
    sf::ScriptedKit kit;
    // A rate of 0 is enough here, since nothing in this test depends on the timeline.
    auto def = kit.AddMovie("m.swf", sf::ScriptedKit::MakeHeader(100, 50, 1, 0));
    // Objects have to be added before CreateInstance, which copies the list onto the new movie's
    // root. The 3 is the clip depth checked below.
    def->AddObject({ { 0, 0, 20, 40 }, {}, 3 });
    auto movie = def->CreateInstance({}, true, {}, nullptr);
    sf::Value root, other;
    ASSERT_TRUE(movie->GetVariable(&root, "_root"));
    ASSERT_TRUE(movie->GetVariable(&other, "root"));
    EXPECT_EQ(root.GetObject(), other.GetObject());
    EXPECT_FALSE(movie->GetVariable(&other, "_level1"));
    ASSERT_EQ(root.GetObject()->GetDisplayList().size(), 1u);
    EXPECT_EQ(root.GetObject()->GetDisplayList()[0]->GetClipDepth(), 3);

    // The switch affects only movies created afterwards; the earlier one keeps its root.
    def->SetHasRoot(false);
    auto rootless = def->CreateInstance({}, true, {}, nullptr);
    EXPECT_FALSE(rootless->GetVariable(&root, "_root"));
    def->SetInstantiable(false);
    EXPECT_FALSE(def->CreateInstance({}, true, {}, nullptr));
}

// The order shows in the offsets: moving first and scaling second gives 10 * 2 = 20 and -4 * 3 =
// -12, while the opposite order would leave 10 and -4.
TEST(Matrix2x4, AppendAppliesTheArgumentAfterThisMatrix)
{
    sf::Matrix2x4 translate;
    translate.M[0][3] = 10;
    translate.M[1][3] = -4;
    sf::Matrix2x4 scale;
    scale.M[0][0] = 2;
    scale.M[1][1] = 3;
    translate.Append(scale);
    EXPECT_FLOAT_EQ(translate.Tx(), 20);
    EXPECT_FLOAT_EQ(translate.Ty(), -12);
    // The unit square grows to 2 by 3 and is then offset, so x runs from 20 to 22 and y from -12
    // to -9.
    sf::RectF box = translate.EncloseTransform({ 0, 0, 1, 1 });
    EXPECT_EQ(box, (sf::RectF { 20, -12, 22, -9 }));
}

} // namespace
