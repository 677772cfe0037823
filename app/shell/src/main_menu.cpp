#include <app/shell/main_menu.h>

#include <platform/ui/application.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/menu.h>
#include <platform/ui/window.h>
#include <platform/ui/window_controller.h>
#include <platform/ui/document.h>

namespace ui = platform::ui;

namespace {

std::shared_ptr<ui::Menu> addSubmenu(ui::Menu& mainMenu, const std::string& title)
{
    auto menu = ui::Menu::create(title);
    // The application delegate keeps the items' state bound itself.
    menu->setAutoenablesItems(false);
    mainMenu.addItemWithTitle(title)->setSubmenu(menu);
    return menu;
}

// The key window when it shows a document: the one window File ▸ Close closes. The main window
// never is one; closing it would leave nothing on Linux to bring it back.
std::shared_ptr<ui::Window> keyDocumentWindow()
{
    auto window = ui::Application::shared()->keyWindow();
    if (!window || window->isClosed() || window->isSheet())
        return nullptr;
    auto controller = window->windowController();
    auto document = controller ? controller->document() : nullptr;
    return document && !document->isClosed() ? window : nullptr;
}

// File ▸ Close: the key document window's own close, the path its close button takes (the
// window's delegate and the document's close test, which saves first). The item is enabled
// only while such a window is key, checked whenever the menu is shown or its key pressed.
class CloseItem final : public ui::Responder, public ui::MenuDelegate {
public:
    explicit CloseItem(std::shared_ptr<ui::MenuItem> item) : m_item(std::move(item))
    {
        setActionHandler("performClose:", [](const std::shared_ptr<ui::Object>& sender) {
            if (auto window = keyDocumentWindow())
                window->performClose(sender);
        });
    }
    void menuNeedsUpdate(ui::Menu&) override
    {
        if (auto item = m_item.lock())
            item->setEnabled(keyDocumentWindow() != nullptr);
    }
    bool validateMenuItem(const ui::MenuItem&) override { return keyDocumentWindow() != nullptr; }

private:
    std::weak_ptr<ui::MenuItem> m_item;
};

} // namespace

void registerMainMenuInterface(QVMainMenuConnect connect)
{
    ui::InterfaceBuilders::shared().addFor<ui::Application>(kMainMenuInterfaceName, [connect](ui::Application& application) {
        QVMainMenuOutlets outlets;
        auto mainMenu = ui::Menu::create("MainMenu");

        auto applicationMenu = addSubmenu(*mainMenu, "Kevra");
        outlets.checkForUpdateMenuItem = applicationMenu->addItemWithTitle("Check for Updates…", "checkForUpdates:");
        applicationMenu->addItemWithTitle("Preferences…", "openPreferences:", ",");
        applicationMenu->addItem(ui::MenuItem::separatorItem());
        outlets.clearTemplateCachePlaceholderMenuItem = applicationMenu->addItemWithTitle("");
        outlets.clearTemplateCacheMenuItem = applicationMenu->addItemWithTitle("Clear Template Cache", "clearTemplateCache:");
        outlets.signOutMenuItem = applicationMenu->addItemWithTitle("Sign Out", "signOutMenuPressed:");
        applicationMenu->addItem(ui::MenuItem::separatorItem());
        applicationMenu->addItemWithTitle("Quit Kevra", "terminate:", "q");

        auto fileMenu = addSubmenu(*mainMenu, "File");
        outlets.createKevraMenuItem = fileMenu->addItemWithTitle("New Kevra", "createKevra:", "n");
        outlets.importMenuItem = fileMenu->addItemWithTitle("Import…", "openFileBrowser:", "o");
        fileMenu->addItemWithTitle("Join a Presentation…", "openPresentLink:");
        outlets.syncKevrasMenuItem = fileMenu->addItemWithTitle("Sync Kevras", "syncKevrasMenuPressed:", "r");
        fileMenu->addItem(ui::MenuItem::separatorItem());
        auto closeItem = fileMenu->addItemWithTitle("Close", "performClose:", "w");
        auto closing = std::make_shared<CloseItem>(closeItem);
        closeItem->setTarget(closing);
        fileMenu->setDelegate(closing);

        auto viewMenu = addSubmenu(*mainMenu, "View");
        outlets.kevraDashboardMenuItem = viewMenu->addItemWithTitle("Dashboard", "showHomeScreen:", "d");
        outlets.searchMenuItem = viewMenu->addItemWithTitle("Search", "searchKevrasMenuPressed:", "f");

        auto helpMenu = addSubmenu(*mainMenu, "Help");
        helpMenu->addItemWithTitle("Learn Center", "openLearnCenterPage:");
        helpMenu->addItemWithTitle("Knowledge Base", "openKnowledgeBasePage:");
        helpMenu->addItemWithTitle("Contact Support", "openSupportPage:");
        helpMenu->addItemWithTitle("Business Support", "openBrioSupportPage:");
        helpMenu->addItemWithTitle("Business Knowledge Base", "openBrioKnowledgeBasePage:");
        helpMenu->addItemWithTitle("Workshops and Training", "openBrioWorkshopsPage:");
        helpMenu->addItemWithTitle("Keyboard Shortcuts", "openBrioKeyboardShortcutsPage:");
        helpMenu->addItemWithTitle("What's New", "openBrioWhatsNewPage:");
        helpMenu->addItem(ui::MenuItem::separatorItem());
        outlets.yourAccountMenuItem = helpMenu->addItemWithTitle("Your Account", "openYourAccountPage:");
        helpMenu->addItemWithTitle("Send Feedback…", "openFeedbackSheet:");
        application.setMainMenu(mainMenu);

        using namespace ui::WindowStyleMask;
        auto window = ui::Window::create({ { 0, 0 }, { 1024, 720 } }, Titled | Closable | Miniaturizable | Resizable);
        window->setTitle("Kevra");
        // No global menu bar here: the main menu is drawn across the top of the window.
        window->setMenuBar(mainMenu);
        window->center();
        outlets.window = window;

        ui::BuildResult result;
        result.window = window;
        result.topLevelObjects = { mainMenu, window, closing };
        if (connect) {
            if (auto owner = connect(outlets))
                result.topLevelObjects.push_back(owner);
        }
        window->makeKeyAndOrderFront();
        return result;
    });
}
