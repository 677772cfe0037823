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

// The window File ▸ Close closes: the key window when it shows a document, or when it is any
// other window with a close button (Preferences). The main window never is one; closing it
// would leave nothing on Linux to bring it back. Sheets and modal windows are answered, not
// closed.
std::shared_ptr<ui::Window> closableKeyWindow(const std::shared_ptr<ui::Window>& mainWindow)
{
    auto app = ui::Application::shared();
    auto window = app->keyWindow();
    if (!window || window->isClosed() || window->isSheet() || window == mainWindow || window == app->modalWindow())
        return nullptr;
    auto controller = window->windowController();
    auto document = controller ? controller->document() : nullptr;
    if (document)
        return document->isClosed() ? nullptr : window;
    return (window->styleMask() & ui::WindowStyleMask::Closable) != 0 ? window : nullptr;
}

// File ▸ Close: the key window's own close, the path its close button takes (the window's
// delegate and a document's close test, which saves first). The item is enabled only while
// such a window is key, checked whenever the menu is shown or its key pressed.
class CloseItem final : public ui::Responder, public ui::MenuDelegate {
public:
    CloseItem(std::shared_ptr<ui::MenuItem> item, std::weak_ptr<ui::Window> mainWindow)
        : m_item(std::move(item))
        , m_mainWindow(std::move(mainWindow))
    {
        setActionHandler("performClose:", [this](const std::shared_ptr<ui::Object>& sender) {
            if (auto window = closable())
                window->performClose(sender);
        });
    }
    void menuNeedsUpdate(ui::Menu&) override
    {
        if (auto item = m_item.lock())
            item->setEnabled(closable() != nullptr);
    }
    bool validateMenuItem(const ui::MenuItem&) override { return closable() != nullptr; }

private:
    std::shared_ptr<ui::Window> closable() const { return closableKeyWindow(m_mainWindow.lock()); }

    std::weak_ptr<ui::MenuItem> m_item;
    std::weak_ptr<ui::Window> m_mainWindow;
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
        auto closing = std::make_shared<CloseItem>(closeItem, window);
        closeItem->setTarget(closing);
        fileMenu->setDelegate(closing);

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
