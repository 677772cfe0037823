// The save and open panels through the desktop's file chooser: a fake portal serves
// org.freedesktop.portal.FileChooser on a private session bus of the test's own.
#include "ui_fixture.h"

#include <platform/ui/application.h>
#include <platform/ui/file_panels.h>
#include <platform/ui/testing.h>
#include <platform/ui/text_field.h>
#include <platform/ui/window.h>

#include <testing/support/private_session_bus.h>
#include <testing/support/temp_dir.h>

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

using namespace platform::ui;

namespace {

using namespace std::chrono_literals;

// A message bus of the test's own, as a desktop session has one, that ends with the test.
using ::testing::support::PrivateSessionBus;

constexpr const char* kChooserXML = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)";

// The portal: owns org.freedesktop.portal.Desktop and answers each question as told, on a
// thread of its own.
class FakePortal final {
public:
    enum class Mode { Choose, Cancel, Silent };

    struct Asked {
        std::string method, parent, title, currentName;
        bool modal = false;
        bool hasFilters = false;
    };

    FakePortal(const std::string& address, Mode mode, std::string answerURI)
        : m_mode(mode)
        , m_answerURI(std::move(answerURI))
        , m_node(g_dbus_node_info_new_for_xml(kChooserXML, nullptr))
    {
        m_service = std::make_unique<::testing::support::BusService>(address, "org.freedesktop.portal.Desktop", [this](GDBusConnection* bus) {
            static const GDBusInterfaceVTable vtable { &FakePortal::onCall, nullptr, nullptr, {} };
            g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", m_node->interfaces[0], &vtable, this, nullptr, nullptr);
        });
    }
    ~FakePortal()
    {
        m_service.reset();
        for (auto* invocation : m_unanswered)
            g_object_unref(invocation);
        g_dbus_node_info_unref(m_node);
    }

    bool owned() const { return m_service->owned(); }
    std::optional<Asked> asked() const
    {
        std::lock_guard guard(m_lock);
        return m_asked;
    }

private:
    static void onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakePortal*>(data);
        const gchar* parent = nullptr;
        const gchar* title = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
        Asked asked;
        asked.method = method;
        asked.parent = parent;
        asked.title = title;
        const gchar* text = nullptr;
        if (g_variant_lookup(options, "current_name", "&s", &text))
            asked.currentName = text;
        gboolean modal = FALSE;
        if (g_variant_lookup(options, "modal", "b", &modal))
            asked.modal = modal;
        asked.hasFilters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))")) != nullptr;
        std::string token;
        if (g_variant_lookup(options, "handle_token", "&s", &text))
            token = text;
        g_variant_unref(options);
        {
            std::lock_guard guard(self->m_lock);
            self->m_asked = asked;
        }
        if (self->m_mode == Mode::Silent) {
            // Holds the call without a reply, as a portal that hangs does.
            self->m_unanswered.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
            return;
        }
        std::string who = sender;
        who.erase(0, 1);
        for (auto& c : who)
            if (c == '.')
                c = '_';
        const std::string path = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        guint32 response = 1;
        if (self->m_mode == Mode::Choose) {
            response = 0;
            const gchar* uris[] = { self->m_answerURI.c_str(), nullptr };
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
        }
        g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
            g_variant_new("(u@a{sv})", response, g_variant_builder_end(&results)), nullptr);
    }

    Mode m_mode;
    std::string m_answerURI;
    GDBusNodeInfo* m_node = nullptr;
    mutable std::mutex m_lock;
    std::optional<Asked> m_asked;
    std::vector<GDBusMethodInvocation*> m_unanswered;
    std::unique_ptr<::testing::support::BusService> m_service;
};

// The application's own panel, standing in: counts how often it was asked and answers Cancel
// without a file.
class OwnPanelStandIn final : public PanelPresenter {
public:
    long runModal(SavePanel& panel) override
    {
        ++asked;
        panel.setChosenURLs({});
        return ModalResponse::Cancel;
    }
    void beginSheet(const std::shared_ptr<SavePanel>& panel, const std::shared_ptr<Window>&, std::function<void(long)> completion) override
    {
        ++asked;
        panel->setChosenURLs({});
        completion(ModalResponse::Cancel);
    }
    int asked = 0;
};

// The environment variable set for the test's duration, the earlier value back afterwards.
class ScopedVariable final {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::setenv(name, "", 1);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::setenv(m_name, "", 1);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct PortalCase {
    const char* name;
    FakePortal::Mode mode;
    bool sheet;
    long response;
    bool ownPanelShown;
};

void PrintTo(const PortalCase& c, std::ostream* os) { *os << c.name; }

class FilePanelPortal : public UITest, public ::testing::WithParamInterface<PortalCase> {};

} // namespace

// A save panel asks the portal, with its title, the proposed name, a filter of its type and as
// a modal question; the chosen file (its URI decoded, the type added that the name lacks), a
// cancel, or, where the portal holds the call unanswered, the application's own panel.
TEST_P(FilePanelPortal, AnswersFromTheDesktopsChooserOrFallsBackToTheOwnPanel)
{
    const auto& param = GetParam();
    ::testing::support::TempDir folder;
    PrivateSessionBus bus(folder.path());
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const std::string uri = "file://" + (folder.path() / "My%20deck").string();
    FakePortal portal(bus.address(), param.mode, uri);
    ASSERT_TRUE(portal.owned()) << "the fake portal did not get its name";

    auto own = std::make_shared<OwnPanelStandIn>();
    auto chooser = PanelPresenter::desktopChooser(own, 400ms);
    auto panel = SavePanel::savePanel();
    panel->setTitle("Save to file");
    panel->setNameFieldStringValue("Quarterly review");
    panel->setAllowedFileTypes({ "kvb" });
    long response = -100;
    if (param.sheet) {
        auto window = Window::create({ 0, 0, 400, 300 });
        window->makeKeyAndOrderFront();
        std::optional<long> answered;
        chooser->beginSheet(panel, window, [&](long r) { answered = r; });
        ASSERT_TRUE(::testing::support::runMainUntil([&] { return answered.has_value(); })) << "the sheet never answered";
        response = *answered;
        window->close();
    } else {
        response = chooser->runModal(*panel);
    }
    EXPECT_EQ(response, param.response);
    EXPECT_EQ(own->asked, param.ownPanelShown ? 1 : 0);
    const auto asked = portal.asked();
    ASSERT_TRUE(asked) << "the portal was not asked";
    EXPECT_EQ(asked->method, "SaveFile");
    EXPECT_EQ(asked->title, "Save to file");
    EXPECT_EQ(asked->currentName, "Quarterly review");
    EXPECT_TRUE(asked->modal);
    EXPECT_TRUE(asked->hasFilters);
    // Headless, no window of the X server stands behind the panel.
    EXPECT_EQ(asked->parent, "");
    if (param.mode == FakePortal::Mode::Choose)
        EXPECT_EQ(panel->URL(), folder.path() / "My deck.kvb");
    else
        EXPECT_FALSE(panel->URL());
}

INSTANTIATE_TEST_SUITE_P(Answers, FilePanelPortal,
    ::testing::Values(PortalCase { "ChosenFile", FakePortal::Mode::Choose, false, ModalResponse::OK, false },
        PortalCase { "Cancel", FakePortal::Mode::Cancel, false, ModalResponse::Cancel, false },
        PortalCase { "NoAnswer", FakePortal::Mode::Silent, false, ModalResponse::Cancel, true },
        PortalCase { "ChosenFileForASheet", FakePortal::Mode::Choose, true, ModalResponse::OK, false },
        PortalCase { "NoAnswerForASheet", FakePortal::Mode::Silent, true, ModalResponse::Cancel, true }),
    [](const ::testing::TestParamInfo<PortalCase>& info) { return std::string(info.param.name); });

// The own save panel's name field takes a name or a path, as a user types it: the file goes to
// the folder the path names (relative to the shown one, absolute, or under "~"), and a path to
// a folder that is not there, or a name no file can have, is refused in words, the panel staying.
TEST_F(UITest, TheSavePanelSavesWhereATypedPathSaysOrSaysWhyNot)
{
    namespace uit = platform::ui::testing;
    ::testing::support::TempDir temp;
    const auto shown = temp.path() / "shown";
    const auto home = temp.path() / "home";
    const auto other = temp.path() / "other folder";
    for (const auto& folder : { shown / "sub", home, other })
        std::filesystem::create_directories(folder);
    ScopedVariable homeVariable("HOME", home.string());
    // Kept as the application keeps its presenter: the panel it shows lives with it.
    const auto presenter = PanelPresenter::ownPanels();
    struct Case {
        std::string typed;
        std::optional<std::filesystem::path> saved; // none: refused, with these words in the panel
        std::string words;
    };
    const Case cases[] = {
        { "k1", shown / "k1.kvb", "" },
        { "sub/k2", shown / "sub" / "k2.kvb", "" },
        { (other / "k3").string(), other / "k3.kvb", "" },
        { "~/k4.kvb", home / "k4.kvb", "" },
        { "missing/k5", std::nullopt, "There is no folder" },
        { (temp.path() / "nowhere" / "k6").string(), std::nullopt, "There is no folder" },
        { "", std::nullopt, "Type a name" },
        { std::string(300, 'n'), std::nullopt, "too long" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        auto window = Window::create({ 0, 0, 800, 600 });
        window->makeKeyAndOrderFront();
        auto panel = SavePanel::savePanel();
        panel->setNameFieldStringValue("Q1/Q2 plans");
        panel->setDirectoryURL(shown);
        panel->setAllowedFileTypes({ "kvb" });
        std::optional<long> answer;
        presenter->beginSheet(panel, window, [&](long response) { answer = response; });
        auto sheet = window->attachedSheet();
        ASSERT_TRUE(sheet);
        auto field = std::dynamic_pointer_cast<TextField>(uit::findByIdentifier(sheet, "saveAsName"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->stringValue(), "Q1-Q2 plans") << "the proposed name is a file's name";
        sheet->makeFirstResponder(field);
        field->currentEditor()->selectAll(nullptr);
        if (c.typed.empty())
            uit::pressKeyCode(KeyCode::Delete);
        else
            uit::typeText(c.typed);
        uit::pressKeyCode(KeyCode::Return);
        if (c.saved) {
            ASSERT_EQ(answer, std::optional<long>(ModalResponse::OK));
            EXPECT_EQ(panel->URL(), c.saved);
        } else {
            EXPECT_FALSE(answer) << "the panel answered";
            auto refusal = std::dynamic_pointer_cast<TextField>(uit::findByIdentifier(window->attachedSheet(), "panelRefusal"));
            ASSERT_TRUE(refusal) << "nothing says why";
            EXPECT_NE(refusal->stringValue().find(c.words), std::string::npos) << refusal->stringValue();
            auto kept = std::dynamic_pointer_cast<TextField>(uit::findByIdentifier(window->attachedSheet(), "saveAsName"));
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->stringValue(), c.typed) << "the refused name left the field";
            window->endSheet(window->attachedSheet(), ModalResponse::Cancel);
        }
    }
    // "~" alone shows the home folder; Return there saves the proposed name in it.
    auto window = Window::create({ 0, 0, 800, 600 });
    window->makeKeyAndOrderFront();
    auto panel = SavePanel::savePanel();
    panel->setNameFieldStringValue("Plans");
    panel->setDirectoryURL(shown);
    panel->setAllowedFileTypes({ "kvb" });
    std::optional<long> answer;
    presenter->beginSheet(panel, window, [&](long response) { answer = response; });
    auto field = std::dynamic_pointer_cast<TextField>(uit::findByIdentifier(window->attachedSheet(), "saveAsName"));
    ASSERT_TRUE(field);
    window->attachedSheet()->makeFirstResponder(field);
    field->currentEditor()->selectAll(nullptr);
    uit::typeText("~");
    uit::pressKeyCode(KeyCode::Return);
    ASSERT_FALSE(answer);
    field = std::dynamic_pointer_cast<TextField>(uit::findByIdentifier(window->attachedSheet(), "saveAsName"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->stringValue(), "Plans");
    uit::pressKeyCode(KeyCode::Return);
    ASSERT_EQ(answer, std::optional<long>(ModalResponse::OK));
    EXPECT_EQ(panel->URL(), std::optional<std::filesystem::path>(home / "Plans.kvb"));
}

// Without a session bus (none named, none in the runtime folder) the own panel shows at once.
TEST_F(UITest, APanelWithoutASessionBusIsTheOwnPanel)
{
    ::testing::support::TempDir runtime;
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().string());
    auto own = std::make_shared<OwnPanelStandIn>();
    auto panel = OpenPanel::openPanel();
    EXPECT_EQ(PanelPresenter::desktopChooser(own, 60s)->runModal(*panel), ModalResponse::Cancel);
    EXPECT_EQ(own->asked, 1);
}

// A quit while the chooser is up ends the wait: the panel answers Abort and the portal's
// question is withdrawn.
TEST_F(UITest, AQuitWhileTheChooserIsUpEndsItsWait)
{
    ::testing::support::TempDir folder;
    PrivateSessionBus bus(folder.path());
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // Answers the call but never the question: the user still looks at the chooser.
    FakePortal portal(bus.address(), FakePortal::Mode::Silent, "");
    ASSERT_TRUE(portal.owned());
    auto own = std::make_shared<OwnPanelStandIn>();
    auto chooser = PanelPresenter::desktopChooser(own, 60s);
    auto queue = platform::dispatch::mainQueue();
    long response = -100;
    queue->async([&] {
        auto panel = OpenPanel::openPanel();
        queue->async([&] {
            ASSERT_TRUE(::testing::support::runMainUntil([&] { return portal.asked().has_value(); }));
            queue->quit();
        });
        response = chooser->runModal(*panel);
        queue->quit();
    });
    queue->run();
    EXPECT_EQ(response, ModalResponse::Abort);
    EXPECT_EQ(own->asked, 0);
}
