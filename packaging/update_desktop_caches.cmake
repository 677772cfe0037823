# After an install straight into a prefix: the MIME database, the entries' MIME cache and the
# icon theme's cache, as the packages' triggers make them for /usr. A package's staging (DESTDIR)
# gets none: its system makes them.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()
set(share "${CMAKE_INSTALL_PREFIX}/share")
find_program(update_mime update-mime-database)
find_program(update_desktop update-desktop-database)
find_program(update_icons gtk-update-icon-cache)
# Each notes on its output when the folder is not one the session searches, as a prefix of its
# own is not; their errors still show.
if(update_mime)
    execute_process(COMMAND ${update_mime} "${share}/mime" OUTPUT_QUIET)
endif()
if(update_desktop)
    execute_process(COMMAND ${update_desktop} "${share}/applications" OUTPUT_QUIET)
endif()
if(update_icons AND EXISTS "${share}/icons/hicolor/index.theme")
    execute_process(COMMAND ${update_icons} --quiet "${share}/icons/hicolor")
endif()
