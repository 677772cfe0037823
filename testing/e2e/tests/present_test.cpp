#include "walk_fixture.h"

namespace {

// Presenting a kevra from its card: the show walks the kevra's path with every key and click a
// presenter uses, Escape ends it and closes its window, and the kevra is left as it was, byte for
// byte: nothing a presentation does is saved or sent.
class Presenting : public Walk {
protected:
    Presenting() { m_output = kOutputs / (GetParam() ? "present-openbox" : "present-bare"); }

    // Every stored kevra's descriptor and document, by path.
    std::map<fs::path, std::string> storedFiles() const
    {
        std::map<fs::path, std::string> files;
        for (const auto& descriptor : storedKevras([](const Json::Value&) { return true; })) {
            files[descriptor] = readAll(descriptor);
            const fs::path content = descriptor.parent_path() / "content.xml";
            if (fs::exists(content))
                files[content] = readAll(content);
        }
        return files;
    }

    std::optional<TopWindow> windowWithID(unsigned long id) const
    {
        return windowWhere([&](const TopWindow& window) { return window.id == id; });
    }
};

TEST_P(Presenting, EveryKeyAndClickWalksThePathAndTheKevraStaysAsItWas)
{
    std::vector<Rect> cards;
    step("sign in with the demo account", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kAnswer)) << "the dashboard shows " << cards.size() << " cards";
    });
    if (cards.empty())
        return;

    std::map<fs::path, std::string> before;
    step("the demo kevras are stored and hold still", [&] {
        auto documents = [&](const std::map<fs::path, std::string>& files) {
            return std::count_if(files.begin(), files.end(), [](const auto& file) {
                return file.first.filename() == "content.xml" && file.second.find("</zuikevra>") != std::string::npos;
            });
        };
        ASSERT_TRUE(waitFor([&] { return documents(storedFiles()) == 3; }, kStart)) << "the three demo kevras were not stored";
        // The download's last touches of the descriptors are over when two readings agree.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto first = storedFiles();
                testing::e2e::pauseFor(2s);
                before = storedFiles();
                return first == before;
            },
            kStart))
            << "the stored kevras kept changing";
    });
    if (before.empty())
        return;

    step("present from the card's menu; every key and click walks the path; Escape ends the show and closes it", [&] {
        const auto card = shown(cards.front());
        ASSERT_TRUE(card);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*card, "Present"));
        std::optional<TopWindow> presenting;
        ASSERT_TRUE(waitFor(
            [&] {
                presenting = windowWhere([&](const TopWindow& w) { return !isMainWindowTitle(w.title) && coversScreen(w); });
                return presenting && showsEditorPage(presenting->frame);
            },
            kStart))
            << "Present opened no window showing the kevra in present (full-screen) mode";
        const Rect screen = presenting->frame;
        pauseUntilStill(screen);
        std::vector<Picture> seen { m_x->shot(screen) };
        m_x->shot(screen).writePNG(m_output / "show-0.png");

        // Forwards: each of these goes on to the next step of the path, which the show flies to.
        struct Move {
            const char* name;
            std::function<void()> act;
        };
        const Move forwards[] = {
            { "Space", [&] { m_x->press("space"); } },
            { "Right", [&] { m_x->press("Right"); } },
            { "Page Down", [&] { m_x->press("Page_Down"); } },
            // Low on the screen, where the editor's lines of text are.
            { "a click", [&] { m_x->click(screen.midX(), screen.y + screen.height * 3 / 4); } },
        };
        for (const auto& move : forwards) {
            SCOPED_TRACE(move.name);
            move.act();
            EXPECT_TRUE(waitFor([&] { return m_x->shot(screen).differingShare(seen.back(), screen) > 0.01; }, kAnswer))
                << move.name << " did not go on to the next step";
            pauseUntilStill(screen);
            seen.push_back(m_x->shot(screen));
            seen.back().writePNG(m_output / ("show-" + std::to_string(seen.size() - 1) + ".png"));
        }

        // Typing is no edit: the step shown stays as it is (Space aside, which goes on).
        m_x->type("Typed-into-the-show.");
        m_x->press("BackSpace");
        m_x->press("Return");
        pauseUntilStill(screen);
        EXPECT_LT(m_x->shot(screen).differingShare(seen.back(), screen), 0.002) << "typing changed the show";

        // Backwards: Left and Page Up come back to the steps shown before, the same pictures.
        const Move backwards[] = {
            { "Left", [&] { m_x->press("Left"); } },
            { "Page Up", [&] { m_x->press("Page_Up"); } },
        };
        std::size_t expected = seen.size() - 1;
        for (const auto& move : backwards) {
            SCOPED_TRACE(move.name);
            --expected;
            move.act();
            EXPECT_TRUE(waitFor([&] { return m_x->shot(screen).differingShare(seen[expected], screen) < 0.002; }, kAnswer))
                << move.name << " did not come back to step " << expected;
            pauseUntilStill(screen);
        }

        m_x->press("Escape");
        const bool closed = waitFor([&] { return !windowWithID(presenting->id).has_value(); }, kAnswer);
        EXPECT_TRUE(closed) << "Escape left the presenting window open";
        EXPECT_TRUE(mainWindow().has_value()) << "the main window went with the show";
        if (!closed) {
            // Closed as a user would, so whatever the show changed meets the save it would.
            if (auto same = windowWithID(presenting->id); same && coversScreen(*same))
                m_x->press("Escape");
            if (auto same = windowWithID(presenting->id))
                m_x->close(same->id);
            waitFor([&] { return !windowWithID(presenting->id).has_value(); }, kStart);
        }
        pauseUntilStill();

        // Byte for byte: every stored descriptor and document is as it was before the show.
        const auto after = storedFiles();
        for (const auto& [path, bytes] : before) {
            const auto found = after.find(path);
            ASSERT_NE(found, after.end()) << path << " went";
            EXPECT_TRUE(found->second == bytes) << path << " changed during the show; it reads now:\n" << found->second;
        }
        EXPECT_EQ(after.size(), before.size()) << "the show stored files of its own";
    });
}

INSTANTIATE_TEST_SUITE_P(, Presenting, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "BareServer"; });

} // namespace
