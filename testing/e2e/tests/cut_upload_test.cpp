#include "walk_fixture.h"

#include <testing/e2e/service_listing.h>

#include <sys/types.h>

namespace {

// A copy moved to the synced kevras while the service is paused, the application killed with
// the create on its way and the service let go on: the service may make the kevra with nobody
// left to hear of it. The application started again against the same service ends with one
// kevra on the service for the copy, holding its document, and the copy stored with its server
// id, whatever the kill met.
class CutUpload : public Walk {
protected:
    CutUpload() { m_output = kOutputs / "cut-upload"; }
    fs::path runHome() const override { return m_home.path(); }

    void TearDown() override
    {
        Walk::TearDown();
        // The first run's run-app, stopped so that it keeps the service for the second run, goes
        // on and ends with it.
        if (m_firstGroup > 0)
            ::kill(-m_firstGroup, SIGCONT);
        m_first.reset();
    }

    std::optional<std::vector<std::string>> listed() const
    {
        return testing::e2e::listedKevras(m_serviceURL, m_certificate, m_username, m_password);
    }

    testing::support::TempDir m_home;
    std::unique_ptr<ProgramRun> m_first;
    pid_t m_firstGroup = 0;
    std::string m_serviceURL, m_username, m_password;
    fs::path m_certificate;
};

TEST_P(CutUpload, LeavesOneKevraOnTheServiceAfterTheNextStart)
{
    std::optional<Rect> local;
    std::size_t demoKevras = 0;
    step("sign in and make a copy of a synced kevra", [&] {
        ASSERT_NO_FATAL_FAILURE(signInPastTheTerms());
        std::vector<Rect> cards;
        ASSERT_TRUE(waitFor([&] { return (cards = drawnCards()).size() == 3; }, kStart)) << "no dashboard with the demo account's 3 kevras";
        m_serviceURL = m_run->serviceURL();
        m_username = m_run->demoUsername();
        m_password = m_run->demoPassword();
        m_certificate = m_run->serviceFolder() / "certificate.pem";
        const auto before = listed();
        ASSERT_TRUE(before);
        demoKevras = before->size();
        const auto first = shown(cards[0]);
        ASSERT_TRUE(first);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*first, "Make a copy"));
        // The copy is kept on this machine only: the list moves to "Local kevras", where it is the
        // one card.
        ASSERT_TRUE(waitFor([&] { return storedDescriptorHolding("Copy of ").has_value() && (cards = drawnCards()).size() == 1; }, kAnswer))
            << "\"Make a copy\" did not show the copy under \"Local kevras\"; " << cards.size() << " cards are drawn";
        pauseUntilStill();
        local = shown(cards[0]);
        ASSERT_TRUE(local);
    });
    if (!local)
        return;

    step("move the copy to the synced kevras with the service paused, killed; started again, the service holds it once", [&] {
        const auto service = servicePid(m_run->serviceFolder());
        ASSERT_TRUE(service) << "kevra-service is not running";
        const pid_t application = applicationProcess();
        ASSERT_NE(application, 0) << "no process \"kevra\" of this run";
        ASSERT_EQ(::kill(*service, SIGSTOP), 0);
        ASSERT_NO_FATAL_FAILURE(chooseFromCardMenu(*local, "Move to synced kevras"));
        testing::e2e::pauseFor(1500ms);
        // run-app held still, so that it does not stop the service when its application ends.
        m_firstGroup = ::getpgid(application);
        ASSERT_GT(m_firstGroup, 0);
        ::kill(m_firstGroup, SIGSTOP);
        ::kill(application, SIGKILL);
        ASSERT_TRUE(waitFor([&] { return applicationProcess() == 0; }, kAnswer)) << "the killed application stays";
        ::kill(*service, SIGCONT);
        // What the service made of the create it was sent, if it was: the copy with no revision yet.
        testing::e2e::pauseFor(2s);
        const auto afterKill = listed();
        ASSERT_TRUE(afterKill) << "the service does not answer after it was let go on";
        std::printf("[ cut ] after the kill the service lists %zu kevras, %zu before\n", afterKill->size(), demoKevras);
        std::fflush(stdout);

        m_first = std::move(m_run);
        m_x = std::make_unique<XSession>(m_display.Name());
        m_run = std::make_unique<ProgramRun>(KEVRA_SOURCE_DIR, m_display.Name(), m_output / "run-again.log", m_home.path(),
            std::vector<std::string> { "KEVRA_KEVRA_COM_HOST=" + m_serviceURL, "KEVRA_CONTACTS_SERVICE_HOST=" + m_serviceURL,
                "KEVRA_GROUP_SERVICE_HOST=" + m_serviceURL, "KEVRA_MEETING_SERVICE_HOST=" + m_serviceURL,
                "KEVRA_DESKTOP_ASSETS_HOST=" + m_serviceURL, "KEVRA_LOCAL_SERVICE_CERTIFICATE_FILE=" + m_certificate.string() });
        ASSERT_TRUE(m_run->started()) << m_run->failure();
        ASSERT_TRUE(waitFor([&] { return mainWindow().has_value(); }, kStart)) << "started again, no window titled \"Kevra\" appeared";

        // One kevra more than the demo account's, every one of them with a stored revision, and
        // the copy stored with the server id of the one made for it.
        std::vector<std::string> now;
        auto whole = [&] {
            auto shownNow = listed();
            if (!shownNow)
                return false;
            now = *shownNow;
            const auto copy = storedDescriptorHolding("Copy of ");
            if (now.size() != demoKevras + 1 || serviceKevraCount() != demoKevras + 1 || !copy)
                return false;
            return std::any_of(now.begin(), now.end(), [&](const std::string& oid) { return copy->find("\"" + oid + "\"") != std::string::npos; });
        };
        const bool reached = waitFor(whole, kStart);
        if (!reached)
            m_x->shot().writePNG(m_output / "not-whole.png");
        EXPECT_TRUE(reached) << "the service lists " << now.size() << " kevras (" << demoKevras << " before the copy), " << serviceKevraCount()
                             << " of them with a revision; the stored copy: " << storedDescriptorHolding("Copy of ").value_or("none");
    });
}

INSTANTIATE_TEST_SUITE_P(, CutUpload, ::testing::Values(false), [](const ::testing::TestParamInfo<bool>&) { return "BareServer"; });

} // namespace
