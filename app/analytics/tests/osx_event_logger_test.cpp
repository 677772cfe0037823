#include <app/analytics/osx_event_logger.h>

#include <testing/foundation/test_login_manager.h>
#include <testing/support/main_queue_pump.h>
#include <testing/support/temp_dir.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/files.h>

#include <json/value.h>

#include <gtest/gtest.h>

namespace pf = platform::foundation;

namespace {

class EventLoggerTest : public testing::support::VirtualClockTest {
protected:
    void SetUp() override
    {
        VirtualClockTest::SetUp();
        advance(std::chrono::milliseconds(123));
        Json::Value json;
        json["user_id"] = 4711;
        json["email"] = "ada@example.com";
        login->publish(*QVUserAccount::modelFromJSONDictionary(json));
        ASSERT_TRUE(pf::createDirectory(temp.path() / "bundle" / "en.lproj"));
        auto defaults = pf::UserDefaults::create(temp.path() / "defaults.json");
        localizer = std::make_shared<QVLocalizer>(defaults, pf::Bundle::create(temp.path() / "bundle"), std::vector<std::string> { "en" });
        auto model = QVGeneralPreferencesViewModel::create(std::make_shared<NoAuthorizer>(), localizer, std::make_shared<NoOpener>());
        pane = QVGeneralPreferencesViewController::create(localizer, model);
    }

    class NoAuthorizer final : public QVAuthorizerProtocol {
    public:
        void addSubscriber(std::shared_ptr<QVAuthorizable>) override {}
        void removeSubscriber(const std::shared_ptr<QVAuthorizable>&) override {}
        const platform::reactive::Property<std::optional<QVUserAccount>>& authorizedUserAccount() const override { return m_account; }

    private:
        platform::reactive::Property<std::optional<QVUserAccount>> m_account;
    };
    class NoOpener final : public QVURLOpenerProtocol {
    public:
        platform::foundation::URL urlForKevraWebPage(const KevraWebPage& page) const override { return *pf::URL::parse("https://kevra.example" + page); }
        bool openKevraWebPage(const KevraWebPage&) const override { return false; }
        bool openURL(const platform::foundation::URL&) const override { return false; }
        bool openURL(const platform::foundation::URL&, const QVURLParameters&) const override { return false; }
        QVURLParameters defaultTrackingParameters() const override { return {}; }
        QVURLParameters trackingParameterWithUserID(std::int64_t) const override { return {}; }
        QVURLParameters defaultTrackingParametersWithUserID(std::int64_t) const override { return {}; }
    };

    QVOSXEventLogger logger()
    {
        return QVOSXEventLogger([this](const std::string& line) { lines.push_back(line); }, { "de", "6.2.1", "device-1", "12.4" }, login);
    }

    static std::string common(const char* action, const char* object, const char* trigger)
    {
        return std::string(R"({"version":0,"_action":")") + action + R"(","object":")" + object + R"(","trigger":")" + trigger
            + R"(","platform":"mac","_category":"desktop_client_structured","feature":"settings","app_language":"de","app_version":"6.2.1",)"
            + R"("client_datetime":"2026-01-01T00:00:00.123Z","device_id":"device-1","network_status":"online","organization_id":null,)"
            + R"("os_version":"12.4","user_id":4711)";
    }

    testing::support::TempDir temp;
    std::shared_ptr<TestLoginManager> login = std::make_shared<TestLoginManager>();
    std::shared_ptr<QVLocalizer> localizer;
    std::shared_ptr<QVGeneralPreferencesViewController> pane;
    std::vector<std::string> lines;
};

TEST_F(EventLoggerTest, ALanguageChoiceIsOneSelectLine)
{
    auto events = logger();
    events.preferencesViewDidSelectLanguageCodeIsSystemDefault(*pane, "pt-BR", true);
    EXPECT_EQ(lines, std::vector<std::string> { common("select", "language", "dropdown") + R"(,"selectedlanguage":"pt-BR"})" });
}

TEST_F(EventLoggerTest, ARelaunchIsOneRestartLine)
{
    auto events = logger();
    events.preferencesViewWillRelaunchApplication(*pane);
    EXPECT_EQ(lines, std::vector<std::string> { common("restart", "application", "languagesettings") + "}" });
}

} // namespace
