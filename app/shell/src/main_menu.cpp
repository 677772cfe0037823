#include <app/shell/main_menu.h>

#include <platform/ui/application.h>
#include <platform/ui/interface_builder.h>
#include <platform/ui/menu.h>
#include <platform/ui/window.h>

namespace ui = platform::ui;

void registerMainMenuInterface()
{
    ui::InterfaceBuilders::shared().addFor<ui::Application>(kMainMenuInterfaceName, [](ui::Application& application) {
        auto mainMenu = ui::Menu::create("MainMenu");
        auto applicationMenu = ui::Menu::create("Kevra");
        applicationMenu->addItemWithTitle("Quit Kevra", "terminate:", "q");
        mainMenu->addItemWithTitle("Kevra")->setSubmenu(applicationMenu);
        application.setMainMenu(mainMenu);

        using namespace ui::WindowStyleMask;
        auto window = ui::Window::create({ { 0, 0 }, { 1024, 720 } }, Titled | Closable | Miniaturizable | Resizable);
        window->setTitle("Kevra");
        window->center();
        window->makeKeyAndOrderFront();

        ui::BuildResult result;
        result.window = window;
        result.topLevelObjects = { mainMenu, window };
        return result;
    });
}
