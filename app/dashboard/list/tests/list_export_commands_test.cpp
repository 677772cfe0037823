/*
 * Runs the kvb, portable and snapshot export commands against a rig of fakes. Executing a command
 * returns a signal; the test then plays the IO manager by sending progress, completion or an error
 * through the fake's jobs, and reads the result with receive. The rig's log holds saves and
 * exports as text in the order they happened, so one comparison covers both order and arguments.
 * The snapshot tests also point the desktop folder and the file viewer into a temporary directory;
 * both settings belong to the whole process and are put back in TearDown.
 */
#include "support/list_fakes.h"

#include <platform/foundation/date_formatter.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>
#include <platform/ui/workspace.h>

#include <testing/foundation/signal_outcome.h>
#include <testing/support/main_queue_pump.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using Strings = std::vector<std::string>;

// The path reappears at the end of the export lines in the log, so the tests repeat it as text.
URL destination() { return URL::fileURL("/tmp/out/Plan.kvb"); }

class ExportCommandsTest : public testing::support::VirtualClockTest {
protected:
    FactoryRig rig;
};

TEST_F(ExportCommandsTest, AKvbExportSavesAnOpenDocumentFirstEvenWithoutChanges)
{
    auto document = rig.openDocument("k1");
    // The last field of the request, true here, appears in the log as the word "ignoring"; with
    // false the path follows the platform or the kevra directly.
    auto execution = rig.factory->exportKvbCommand()->execute({ makeKevra({}), destination(), true });
    EXPECT_EQ(rig.log->calls, (Strings { "save", "kvb k1 ignoring /tmp/out/Plan.kvb" }));
    // at(0) throws when there is no job, so this line also shows that the save was over and the
    // export started before execute returned.
    rig.ioManager->jobs.at(0)->sendNext(0.5f);
    rig.ioManager->jobs.at(0)->sendCompleted();
    auto outcome = receive(execution);
    EXPECT_EQ(outcome.values, (std::vector<float> { 0.5f }));
    EXPECT_TRUE(outcome.completed);
}

TEST_F(ExportCommandsTest, AnExportDoesNotWaitForEverOnADocumentThatCannotSave)
{
    auto document = rig.openDocument("k1", true);
    // With no answer to the save, only the passing of time can move the two exports on.
    document->answersSave = false;
    rig.factory->exportKvbCommand()->execute({ makeKevra({}), destination(), false });
    rig.factory->exportPortableKevraCommand()->execute({ makeKevra({}), destination(), false, { 1 } });
    EXPECT_EQ(rig.log->calls, (Strings { "save", "save" }));
    // The limit lies between 29 and 31 seconds of the virtual clock: at 29 no job has started, two
    // seconds later both exports have run without their save.
    advanceSeconds(29);
    EXPECT_TRUE(rig.ioManager->jobs.empty());
    advanceSeconds(2);
    EXPECT_EQ(rig.log->calls, (Strings { "save", "save", "kvb k1 /tmp/out/Plan.kvb", "portable k1 1 /tmp/out/Plan.kvb" }));
}

TEST_F(ExportCommandsTest, APortableExportSavesOnlyAChangedDocument)
{
    for (bool edited : { false, true }) {
        SCOPED_TRACE(edited);
        // Hides the fixture's rig, so the log of the unedited round is not counted in the edited
        // one.
        FactoryRig rig;
        rig.openDocument("k1", edited);
        rig.factory->exportPortableKevraCommand()->execute({ makeKevra({}), destination(), false, { 3 } });
        // A kvb export saves an open document in either case; this one must log no save for an
        // unedited document and exactly one for an edited one.
        EXPECT_EQ(std::count(rig.log->calls.begin(), rig.log->calls.end(), "save"), edited ? 1 : 0);
        EXPECT_EQ(rig.log->calls.back(), "portable k1 3 /tmp/out/Plan.kvb");
    }
}

TEST_F(ExportCommandsTest, PortableProgressSpansThePlatformsInOrder)
{
    auto execution = rig.factory->exportPortableKevraCommand()->execute({ makeKevra({}), destination(), true, { 2, 1 } });
    ASSERT_EQ(rig.ioManager->jobs.size(), 1u) << "the second platform waits for the first";
    rig.ioManager->jobs[0]->sendNext(0.0f);
    rig.ioManager->jobs[0]->sendNext(1.0f);
    rig.ioManager->jobs[0]->sendCompleted();
    // The second job appears only after the first completed. ASSERT is needed, as the next lines
    // index jobs[1].
    ASSERT_EQ(rig.ioManager->jobs.size(), 2u);
    rig.ioManager->jobs[1]->sendNext(0.5f);
    rig.ioManager->jobs[1]->sendNext(1.0f);
    rig.ioManager->jobs[1]->sendCompleted();
    auto outcome = receive(execution);
    // Two platforms share the range evenly: progress p of job i becomes (i + p) / 2. The first job
    // gives 0.0 and 0.5, the second (1 + 0.5) / 2 = 0.75 and (1 + 1) / 2 = 1.0.
    EXPECT_EQ(outcome.values, (std::vector<double> { 0.0, 0.5, 0.75, 1.0 }));
    EXPECT_EQ(rig.log->calls, (Strings { "portable k1 2 ignoring /tmp/out/Plan.kvb", "portable k1 1 ignoring /tmp/out/Plan.kvb" }));
}

TEST_F(ExportCommandsTest, APortableExportStopsAtTheFirstFailedPlatformAndWithoutPlatformsCompletesAtOnce)
{
    auto failing = rig.factory->exportPortableKevraCommand()->execute({ makeKevra({}), destination(), false, { 1, 2 } });
    rig.ioManager->jobs.at(0)->sendError(Error("QVKevraExporterErrorDomain", -4));
    auto outcome = receive(failing);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), -4);
    EXPECT_EQ(rig.ioManager->jobs.size(), 1u);

    // No platforms means no job and no progress value, just completion; the one job still counted
    // is that of the failed export above.
    auto none = receive(rig.factory->exportPortableKevraCommand()->execute({ makeKevra({}), destination(), false, {} }));
    EXPECT_TRUE(none.completed);
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(rig.ioManager->jobs.size(), 1u);
}

TEST_F(ExportCommandsTest, AnExportThatNeverEndsDoesNotKeepTheFactoryOrItsIOManagerAlive)
{
    for (bool portable : { false, true }) {
        SCOPED_TRACE(portable);
        auto owned = std::make_unique<FactoryRig>();
        // Weak pointers watch the objects without keeping them alive themselves.
        std::weak_ptr<FakeIOManager> io = owned->ioManager;
        std::weak_ptr<QVListCommandFactory> factory = owned->factory;
        if (portable)
            owned->factory->exportPortableKevraCommand()->execute({ makeKevra({}), destination(), false, { 1 } });
        else
            owned->factory->exportKvbCommand()->execute({ makeKevra({}), destination(), false });
        // A job has to be running when the rig goes, or the release would say nothing about what
        // its steps hold.
        ASSERT_EQ(owned->ioManager->jobs.size(), 1u);
        owned.reset();
        EXPECT_TRUE(factory.expired());
        EXPECT_TRUE(io.expired()) << "the running job's steps hold its IO manager";
    }
}

TEST(SnapshotFileName, KeepsTheNameOnTheDesktop)
{
    // Parsing and printing use the same zone, so the text comes back unchanged on any machine.
    auto formatter = platform::foundation::DateFormatter::create("yyyy-MM-dd HH-mm-ss", "en", "UTC");
    ASSERT_TRUE(formatter);
    auto when = formatter->date("2024-03-05 14-07-09");
    ASSERT_TRUE(when);
    EXPECT_EQ(QVListCommandFactory::snapshotFileName("Plan", formatter->string(*when)), "Plan 2024-03-05 14-07-09.snapshot");

    struct Case {
        std::string title;
        std::string name;
    };
    // Slashes, colons and line breaks turn into underscores, and so does a leading dot, which
    // would hide the file. In the first title the first dot and the three slashes change while the
    // other dots stay: "_._.._etc_passwd".
    for (const auto& c : { Case { "../../etc/passwd", "_._.._etc_passwd t.snapshot" }, Case { "a:b\nc", "a_b_c t.snapshot" },
             Case { ".hidden", "_hidden t.snapshot" }, Case { "Ré/sumé", "Ré_sumé t.snapshot" } }) {
        EXPECT_EQ(QVListCommandFactory::snapshotFileName(c.title, "t"), c.name) << c.title;
    }
    // A long title is cut between characters, never inside one.
    std::string longTitle;
    // An é takes two bytes in UTF-8, so 150 of them make 300 bytes, past the 200 allowed before
    // the suffix.
    for (int i = 0; i < 150; ++i)
        longTitle += "é";
    auto cut = QVListCommandFactory::snapshotFileName(longTitle, "t");
    EXPECT_LE(cut.size(), 200u + std::string(".snapshot").size());
    EXPECT_TRUE(platform::foundation::isValidUTF8(cut));
}

// The Desktop and the file viewer of the test's own: the opener records what it was asked to show.
class SnapshotCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_DESKTOP_DIR");
        // Copied before the variable is overwritten, since setenv may invalidate the pointer
        // getenv gave.
        m_savedDesktop = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DESKTOP_DIR", (m_dir / "Desktop").c_str(), 1);
        std::filesystem::create_directories(m_dir / "Desktop");
        auto opener = m_dir / "opener";
        // The script appends its first argument as a line to the file that opened() reads. The
        // stream is a temporary and closes at the end of the statement, so the script is complete
        // before it is run.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (m_dir / "opened").string() << "'\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        m_savedOpener = platform::ui::Workspace::shared().openerPath();
        platform::ui::Workspace::shared().setOpenerPath(opener);
        platform::ui::Workspace::shared().setWaitsForOpener(true);
        // Comes last, so that nothing in the rig can pick up the real desktop or viewer.
        rig = std::make_unique<FactoryRig>();
    }
    void TearDown() override
    {
        platform::ui::Workspace::shared().setOpenerPath(m_savedOpener);
        platform::ui::Workspace::shared().setWaitsForOpener(false);
        if (m_savedDesktop)
            ::setenv("XDG_DESKTOP_DIR", m_savedDesktop->c_str(), 1);
        else
            ::setenv("XDG_DESKTOP_DIR", "", 1);
    }
    // Gives the shown paths in order, or an empty list while the file does not exist, as the
    // script creates it with its first line.
    Strings opened() const
    {
        Strings lines;
        std::ifstream in(m_dir / "opened");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::filesystem::path desktop() const { return m_dir / "Desktop"; }

    testing::support::TempDir m_dir;
    std::unique_ptr<FactoryRig> rig;

private:
    std::optional<std::string> m_savedDesktop;
    std::filesystem::path m_savedOpener;
};

TEST_F(SnapshotCommandTest, ASnapshotGoesToTheDesktopUnderItsTitleAndTimeAndIsRevealed)
{
    auto execution = rig->factory->createStorageSnapshotCommand()->execute(makeKevra({}));
    ASSERT_EQ(rig->ioManager->snapshotURLs.size(), 1u);
    std::filesystem::path file = rig->ioManager->snapshotURLs[0].path();
    EXPECT_EQ(file.parent_path(), desktop());
    auto name = file.filename().string();
    auto formatter = platform::foundation::DateFormatter::create("yyyy-MM-dd HH-mm-ss", "en");
    ASSERT_TRUE(formatter);
    ASSERT_EQ(name.size(), std::string("Plan 2024-03-05 14-07-09.snapshot").size()) << name;
    EXPECT_EQ(name.rfind("Plan ", 0), 0u);
    // "Plan " fills positions 0 to 4, and the time text is 10 + 1 + 8 = 19 characters long. The
    // length was asserted first, so substr cannot run past the name.
    EXPECT_TRUE(formatter->date(name.substr(5, 19))) << name;

    EXPECT_TRUE(opened().empty());
    rig->ioManager->jobs[0]->sendNext(0.5f);
    rig->ioManager->jobs[0]->sendCompleted();
    auto outcome = receive(execution);
    EXPECT_EQ(outcome.values, (std::vector<float> { 0.5f }));
    // The viewer gets the folder, not the snapshot file, and only after the job completed.
    EXPECT_EQ(opened(), (Strings { desktop().string() }));
}

TEST_F(SnapshotCommandTest, ASecondSnapshotInTheSameSecondGetsItsOwnFileAndAFailureRevealsNothing)
{
    auto kevra = makeKevra({ .title = std::string("../Plan") });
    // Both commands run before either job ends, so the second has to see the first name as taken
    // although no snapshot is finished.
    auto first = rig->factory->createStorageSnapshotCommand()->execute(kevra);
    auto second = rig->factory->createStorageSnapshotCommand()->execute(kevra);
    ASSERT_EQ(rig->ioManager->snapshotURLs.size(), 2u);
    std::filesystem::path one = rig->ioManager->snapshotURLs[0].path();
    std::filesystem::path two = rig->ioManager->snapshotURLs[1].path();
    EXPECT_NE(one, two);
    EXPECT_EQ(one.parent_path(), desktop());
    EXPECT_EQ(two.parent_path(), desktop());
    // Within one second the second name is the first's with " (2)"; when the clock turned a
    // second between them the times differ, and the names are told apart by that.
    const std::string oneName = one.stem().string(), twoName = two.stem().string();
    if (twoName.rfind(oneName, 0) == 0) {
        EXPECT_EQ(twoName, oneName + " (2)");
    }

    rig->ioManager->jobs[0]->sendError(Error("QVKevraIOErrorDomain", -2));
    EXPECT_TRUE(receive(first).error);
    EXPECT_FALSE(std::filesystem::exists(one)) << "the empty claim of a failed job goes";
    EXPECT_TRUE(opened().empty());
}

} // namespace
