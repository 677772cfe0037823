#pragma once

// Registers the interface "MainMenu", loaded once at start with the application as its
// owner: the main menu with its quit item, made the application's main menu, and the main
// window, shown at once.
void registerMainMenuInterface();

inline constexpr const char* kMainMenuInterfaceName = "MainMenu";
