#pragma once

#include <platform/ui/menu.h>
#include <platform/ui/observation.h>
#include <platform/ui/window.h>

#include <functional>
#include <memory>

// The items of the main menu that the application delegate follows, and the main window.
struct QVMainMenuOutlets {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::MenuItem> checkForUpdateMenuItem;
    std::shared_ptr<platform::ui::MenuItem> createKevraMenuItem;
    std::shared_ptr<platform::ui::MenuItem> importMenuItem;
    std::shared_ptr<platform::ui::MenuItem> clearTemplateCachePlaceholderMenuItem;
    std::shared_ptr<platform::ui::MenuItem> clearTemplateCacheMenuItem;
    std::shared_ptr<platform::ui::MenuItem> signOutMenuItem;
    std::shared_ptr<platform::ui::MenuItem> syncKevrasMenuItem;
    std::shared_ptr<platform::ui::MenuItem> kevraDashboardMenuItem;
    std::shared_ptr<platform::ui::MenuItem> yourAccountMenuItem;
    std::shared_ptr<platform::ui::MenuItem> searchMenuItem;
};

// Makes the object that owns the outlets (the application delegate); it is kept with the
// interface's top-level objects.
using QVMainMenuConnect = std::function<std::shared_ptr<platform::ui::Object>(const QVMainMenuOutlets& outlets)>;

// Registers the interface "MainMenu", loaded once at start with the application as its
// owner: the main menu (application, file, view and help menus, the help menu last), made the
// application's main menu, and the main window, shown at once. `connect`, when given, makes
// the outlets' owner before the window is shown.
void registerMainMenuInterface(QVMainMenuConnect connect = nullptr);

inline constexpr const char* kMainMenuInterfaceName = "MainMenu";
