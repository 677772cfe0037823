#include <platform/base/log_sink.h>
#include <platform/foundation/file_replace.h>
#include <platform/foundation/files.h>

#include <testing/support/temp_dir.h>
#include <testing/support/write_faults.h>

#include <gtest/gtest.h>

#include <mutex>

using testing::support::WriteFaults;
namespace pf = platform::foundation;

namespace {

struct PlacingCase {
    const char* name;
    Expected<void> (*place)(const pf::Path&, const pf::Path&);
    bool overAnOlderItem;
};

// Collects what the program logs while it lives.
class LogRecorder final {
public:
    LogRecorder()
    {
        platform::base::setLogSink([this](platform::base::LogLevel, std::string_view message) {
            std::lock_guard guard(m_lock);
            m_text += std::string(message) + "\n";
        });
    }
    ~LogRecorder() { platform::base::setLogSink(nullptr); }
    std::string text()
    {
        std::lock_guard guard(m_lock);
        return m_text;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

class PlacingAcrossDisks : public ::testing::TestWithParam<PlacingCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pf::createDirectory(disk));
        ASSERT_TRUE(pf::createDirectory(other));
        if (GetParam().overAnOlderItem) {
            ASSERT_TRUE(pf::writeFile(disk / "face.keg", "older face"));
        }
        faults.setRefusesRenamesFromOutside(true);
    }

    testing::support::TempDir temp;
    pf::Path disk = temp.path() / "disk";
    pf::Path other = temp.path() / "other";
    WriteFaults faults { disk };
};

// Once the item is in place on the other disk the move is done, even when its source cannot be
// removed then: the log names the source and why, and a later move takes it away. A retry of a
// move reported failed would meet its own target instead.
TEST_P(PlacingAcrossDisks, ASourceThatCannotBeRemovedOnceTheItemIsInPlaceIsADoneMoveAndGoesLater)
{
    ASSERT_TRUE(pf::writeFile(other / "face.keg", "the face"));
    faults.refuseRemovalsUnder(other);
    LogRecorder log;
    auto placed = GetParam().place(other / "face.keg", disk / "face.keg");
    EXPECT_TRUE(placed) << placed.error().description();
    EXPECT_EQ(pf::readTextFile(disk / "face.keg").valueOr(""), "the face");
    EXPECT_EQ(pf::contentsOfDirectory(disk).valueOr({}), std::vector<std::string> { "face.keg" }) << "a partial copy is left";
    EXPECT_TRUE(pf::fileExists(other / "face.keg")) << "the refused removal took the source all the same";
    EXPECT_NE(log.text().find((other / "face.keg").string()), std::string::npos) << "the log does not name the source: " << log.text();
    EXPECT_NE(log.text().find("Permission denied"), std::string::npos) << "the log does not say why: " << log.text();

    faults.refuseRemovalsUnder({});
    ASSERT_TRUE(pf::writeFile(other / "next.keg", "the next face"));
    ASSERT_TRUE(GetParam().place(other / "next.keg", disk / "next.keg"));
    EXPECT_FALSE(pf::fileExists(other / "face.keg")) << "the source left behind stays after a later move";
    EXPECT_EQ(pf::readTextFile(disk / "face.keg").valueOr(""), "the face");
}

// What the user put at a left source's path since is a new item: a later move leaves it.
TEST_P(PlacingAcrossDisks, ANewItemAtALeftSourcesPathIsNeverRemoved)
{
    ASSERT_TRUE(pf::writeFile(other / "face.keg", "the face"));
    faults.refuseRemovalsUnder(other);
    ASSERT_TRUE(GetParam().place(other / "face.keg", disk / "face.keg"));
    faults.refuseRemovalsUnder({});
    ASSERT_TRUE(pf::removeItem(other / "face.keg"));
    ASSERT_TRUE(pf::writeFile(other / "face.keg", "the user's new file"));

    ASSERT_TRUE(pf::writeFile(other / "next.keg", "the next face"));
    ASSERT_TRUE(GetParam().place(other / "next.keg", disk / "next.keg"));
    EXPECT_EQ(pf::readTextFile(other / "face.keg").valueOr(""), "the user's new file");
}

INSTANTIATE_TEST_SUITE_P(MovesAndReplacements, PlacingAcrossDisks,
    ::testing::Values(PlacingCase { "Move", pf::moveItem, false }, PlacingCase { "Replace", pf::replaceItem, false },
        PlacingCase { "ReplaceOverAnOlderItem", pf::replaceItem, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
