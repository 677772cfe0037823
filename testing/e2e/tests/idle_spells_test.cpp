#include "walk_fixture.h"

#include <testing/e2e/service_listing.h>

#include <sys/stat.h>

#include <set>

namespace {

// Keeps every log file the program writes under `folder` as it appears, by a hard link in
// `keep`: the program sends its rolled files to the service and removes them, and the link
// still holds each one whole, with what it writes after the link.
class LogKeeper final {
public:
    LogKeeper(fs::path folder, fs::path keep)
        : m_folder(std::move(folder))
        , m_keep(std::move(keep))
    {
        fs::create_directories(m_keep);
        m_thread = std::thread([this] {
            while (!m_stop) {
                linkNew();
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~LogKeeper() { stop(); }
    LogKeeper(const LogKeeper&) = delete;
    LogKeeper& operator=(const LogKeeper&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Every kept file's name and text; read once the program has quit, so each is whole.
    std::map<std::string, std::string> kept()
    {
        stop();
        linkNew();
        std::map<std::string, std::string> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_keep, error))
            files[entry.path().filename().string()] = readAll(entry.path());
        return files;
    }

private:
    void linkNew()
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(m_folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            struct stat file;
            if (it->path().extension() != ".log" || stat(it->path().c_str(), &file) != 0 || !S_ISREG(file.st_mode) || !m_inodes.insert(file.st_ino).second)
                continue;
            std::error_code linkError;
            fs::create_hard_link(it->path(), m_keep / (std::to_string(m_inodes.size()) + " " + it->path().filename().string() + ".kept"), linkError);
        }
    }

    const fs::path m_folder, m_keep;
    std::set<ino_t> m_inodes;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// A program left idle longer than the service keeps its unused connections: every kept
// connection it holds has been closed at the service's end. What the user does next must not
// meet them: the share dialog loads, a delete and a rename reach the service and a refresh by
// hand succeeds, each at its first try, round after round. kevra-service is given a short
// keep-alive, so that a spell longer than it takes seconds, not the 30 s it keeps by default.
class IdleSpells : public Walk {
protected:
    static constexpr int kRounds = 10;
    // Two cards for each round (one deleted, one renamed) and two left at the end.
    static constexpr int kKevras = kRounds + 2;
    static constexpr auto kKeepAlive = 2s;
    static constexpr auto kSpell = 3s;
    // What the program sends at once reaches the service well within this; a change that waits
    // for a later try (the list's own refresh, or the refresh by hand) does not.
    static constexpr auto kFirstTry = 15s;

    IdleSpells() { m_output = kOutputs / "idle-spells"; }
    std::vector<std::string> runEnvironment() const override
    {
        return { "KEVRA_DEMO_KEVRAS=" + std::to_string(kKevras),
            "KEVRA_SERVICE_IDLE_CONNECTION_SECONDS=" + std::to_string(std::chrono::seconds(kKeepAlive).count()) };
    }

    // The account's kevras as the service lists them, by oid; nothing when it does not answer.
    // An oid listed twice is a change the service took twice: it fails the walk.
    std::optional<std::map<std::string, std::string>> listedTitles() const
    {
        const auto records = testing::e2e::listedKevraRecords(m_run->serviceURL(), m_run->serviceFolder() / "certificate.pem",
            m_run->demoUsername(), m_run->demoPassword());
        if (!records)
            return std::nullopt;
        std::map<std::string, std::string> titles;
        for (const auto& kevra : *records)
            EXPECT_TRUE(titles.emplace(kevra.oid, kevra.title).second) << kevra.oid << " is listed twice";
        return titles;
    }

    // The grid's card at `index` (from the first), scrolled into view; nothing when no card is drawn there.
    std::optional<Rect> cardAt(int index)
    {
        const auto grid = gridArea(m_x->shot(mainArea()));
        const auto place = grid ? testing::e2e::cardPlace(*grid, index) : std::nullopt;
        const auto card = place ? shown(*place) : std::nullopt;
        return card && holdsCard(m_x->shot(*grid), *card) ? card : std::nullopt;
    }

    // The share dialog: the window that stands over the main window while it is shown.
    std::optional<TopWindow> shareSheet(const TopWindow& main) const
    {
        return windowWhere([&](const TopWindow& window) {
            return window.id != main.id && window.frame.width == 600 && window.frame.height >= 640 && window.frame.height <= 670;
        });
    }

    // A failed action's word to the user is a window kept above the one it failed in: the share
    // dialog's "Sharing settings are not available" with its offer to try again, or an alert
    // over the main window. Answered with `answer` (Return tries the share dialog's load again,
    // Escape dismisses an alert), so the walk goes on.
    void expectNothingOver(const TopWindow& window, const std::string& after, const char* answer = "Escape")
    {
        if (const auto over = transientOf(window.id)) {
            ADD_FAILURE() << "after " << after << " a window stands over \"" << window.title << "\": \"" << over->title << "\" (a failure offered again)";
            m_x->shot().writePNG(m_output / ("over-after-" + std::to_string(m_stepNumber) + ".png"));
            m_x->press(answer);
            waitFor([&] { return !transientOf(window.id).has_value(); }, kAnswer);
            pauseUntilStill(window.frame);
        }
    }

    // Whether the service's list is `before` less one kevra: nothing changed but that.
    static bool lessOne(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& before)
    {
        return now.size() + 1 == before.size()
            && std::all_of(now.begin(), now.end(), [&](const auto& kevra) {
                   const auto was = before.find(kevra.first);
                   return was != before.end() && was->second == kevra.second;
               });
    }
    // Whether it is `before` with one kevra retitled `title` and nothing else changed.
    static bool oneRetitled(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& before, const std::string& title)
    {
        if (now.size() != before.size())
            return false;
        int changed = 0;
        for (const auto& [oid, was] : before) {
            const auto found = now.find(oid);
            if (found == now.end())
                return false;
            if (found->second != was)
                changed += found->second == title ? 1 : 100;
        }
        return changed == 1;
    }
    static std::string text(const std::optional<std::map<std::string, std::string>>& titles)
    {
        if (!titles)
            return "(no answer)";
        std::string all;
        for (const auto& [oid, title] : *titles)
            all += " " + oid + " \"" + title + "\"";
        return all;
    }
};

TEST_P(IdleSpells, EachFirstShareDeleteRenameAndRefreshSucceedsTenTimesOver)
{
    std::optional<TopWindow> main;
    // The program's logs, from its start: its state folder, where the structured log is written.
    LogKeeper logs(m_run->home() / ".local" / "state", m_run->home() / "kept-logs");
    step("sign in with the demo account; its kevras are shown and stored", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        main = mainWindow();
        ASSERT_TRUE(main);
        ASSERT_TRUE(waitFor([&] { return cardAt(1).has_value(); }, kStart)) << "the dashboard shows no two cards";
        // The first sync downloads every kevra of so small a library; the rounds start after it.
        ASSERT_TRUE(waitFor([&] { return storedKevras([](const Json::Value& d) { return d.isMember("oid"); }).size() == std::size_t(kKevras); }, kStart))
            << "the demo account's " << kKevras << " kevras were not all stored";
        pauseUntilStill();
        const auto titles = listedTitles();
        ASSERT_TRUE(titles);
        ASSERT_EQ(titles->size(), std::size_t(kKevras)) << text(titles);
    });

    for (int round = 1; round <= kRounds && main; ++round) {
        const std::string name = "round " + std::to_string(round);
        const std::string title = "Idle round " + std::to_string(round);
        step(name + ": after an idle spell, Share…, a delete, a rename and a refresh each at their first try", [&] {
            const auto listed = listedTitles();
            ASSERT_TRUE(listed) << "the service does not answer";
            const auto before = *listed;
            // A wait for the spell, not a time being checked: every connection the program has
            // not used for longer than the service's keep-alive is closed at the service's end.
            std::this_thread::sleep_for(kSpell);

            // Share… on the first card: its sections show (the link's opens on a click on its
            // header, under the owner's open privacy section), and Close closes it.
            auto card = cardAt(0);
            ASSERT_TRUE(card) << "no first card";
            ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Share…"));
            std::optional<TopWindow> sheet;
            ASSERT_TRUE(waitFor([&] { return (sheet = shareSheet(*main)).has_value(); }, kAnswer)) << "no share dialog appeared";
            pauseUntilStill(sheet->frame);
            expectNothingOver(*sheet, "Share…", "Return");
            const Picture privacyOpen = m_x->shot(sheet->frame);
            m_x->click(sheet->frame.x + 300, sheet->frame.y + 148 + 232 + 24);
            EXPECT_TRUE(waitFor([&] { return m_x->shot(sheet->frame).differingShare(privacyOpen, sheet->frame) > 0.02; }, kAnswer))
                << "the share dialog shows no sections: its link's header opened nothing";
            settle(sheet->frame);
            m_x->click(sheet->frame.x + 300, sheet->frame.y + 607);
            ASSERT_TRUE(waitFor([&] { return !shareSheet(*main); }, kAnswer)) << "Close left the share dialog open";

            // The first card renamed through its menu: the service lists the new title. (Before
            // the delete: a delete moves the cards and the selection, and the menu is told by
            // what changes beside its card.)
            pauseUntilStill();
            card = cardAt(0);
            ASSERT_TRUE(card) << "no first card";
            ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Rename"));
            testing::e2e::pauseFor(500ms);
            m_x->press("a", { "ctrl" });
            m_x->type(title, 15ms);
            m_x->press("Return");
            std::optional<std::map<std::string, std::string>> now;
            EXPECT_TRUE(waitFor([&] { return (now = listedTitles()) && oneRetitled(*now, before, title); }, kFirstTry))
                << "the rename did not reach the service at its first try; before:" << text(before) << "\nnow:" << text(now);
            expectNothingOver(*main, "the rename");
            const auto afterRename = now.value_or(before);

            // The second card deleted through its menu and the alert: the service lists it no
            // more, before any refresh. The grid is let come to rest first (a picture drawn in,
            // a title changed, a closing fade).
            pauseUntilStill();
            card = cardAt(1);
            ASSERT_TRUE(card) << "no second card";
            ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Delete…"));
            std::optional<TopWindow> alert;
            ASSERT_TRUE(waitFor([&] { return (alert = transientOf(main->id)).has_value(); }, kAnswer)) << "Delete… asked nothing";
            settle(alert->frame);
            m_x->press("Return");
            ASSERT_TRUE(waitFor([&] { return !transientOf(main->id).has_value(); }, kAnswer)) << "Return left the delete's alert open";
            EXPECT_TRUE(waitFor([&] { return (now = listedTitles()) && lessOne(*now, afterRename); }, kFirstTry))
                << "the delete did not reach the service at its first try; before:" << text(afterRename) << "\nnow:" << text(now);
            expectNothingOver(*main, "the delete");

            // A refresh by hand: the list's sync button runs one (its label and spinner move).
            const auto button = syncButton();
            ASSERT_TRUE(button) << "no sync button";
            // With its label ("Synced …", "Syncing…") left of it.
            const Rect label { button->x - 240, button->y - 4, 240 + button->width, button->height + 8 };
            settle(label);
            const Picture idle = m_x->shot(label);
            m_x->click(button->midX(), button->midY());
            EXPECT_TRUE(waitFor([&] { return m_x->shot(label).differingShare(idle, label) > 0; }, kAnswer)) << "the sync button started no refresh";
            // Over once it shows what it showed before ("Synced just now", the last refresh a
            // round ago): a refresh that failed leaves a kevra not synced, or the program offline.
            EXPECT_TRUE(waitFor([&] { return m_x->shot(label).differingShare(idle, label, 0) == 0; }, kAnswer))
                << "the refresh did not end as the one before it";
            expectNothingOver(*main, "the refresh");

            // Each change once: the deleted kevra gone, the new title listed, nothing else changed.
            now = listedTitles();
            ASSERT_TRUE(now);
            int deleted = 0;
            for (const auto& [oid, was] : before)
                deleted += now->count(oid) ? 0 : 1;
            EXPECT_EQ(deleted, 1) << "after the round:" << text(now);
            EXPECT_EQ(std::count_if(now->begin(), now->end(), [&](const auto& kevra) { return kevra.second == title; }), 1) << text(now);
            EXPECT_TRUE(lessOne(*now, afterRename)) << "before:" << text(before) << "\nafter:" << text(now);
        });
    }

    // The program's logs hold no lost connection and no error code it could not tell: each
    // file is whole once the program has quit.
    m_run->stop();
    const auto files = logs.kept();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const auto& file) { return file.first.find(" structured ") != std::string::npos; }))
        << "the program wrote no structured log";
    const std::regex lost(R"((^|[^0-9A-Za-z])-1005([^0-9]|$))");
    int found = 0;
    for (const auto& [name, text] : files) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if ((std::regex_search(line, lost) || line.find("no map for error code") != std::string::npos) && ++found <= 20) {
                ADD_FAILURE() << name << " says: " << line;
            }
        }
    }
    EXPECT_EQ(found, 0) << "log lines of a lost connection or of an error code without a map";
}

INSTANTIATE_TEST_SUITE_P(, IdleSpells, ::testing::Values(true), [](const ::testing::TestParamInfo<bool>&) { return "UnderOpenbox"; });

} // namespace
