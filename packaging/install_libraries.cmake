# Installs our shared libraries that the programs of KEVRA_PROGRAMS load (those the build put in
# KEVRA_LIBRARY_FOLDER; the system's are the system's) into <prefix>/lib/kevra, each finding the
# others beside it.
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${KEVRA_PROGRAMS}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    DIRECTORIES ${KEVRA_LIBRARY_FOLDER})
set(ours)
foreach(library ${resolved})
    if(library MATCHES "^${KEVRA_LIBRARY_FOLDER}/")
        list(APPEND ours ${library})
    endif()
endforeach()
if(unresolved)
    message(FATAL_ERROR "Libraries the programs load that are not found: ${unresolved}")
endif()
# A versioned library goes with its chain of links (the soname's link to the file); the install
# puts DESTDIR in front of the prefix itself.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/kevra" TYPE SHARED_LIBRARY FOLLOW_SYMLINK_CHAIN FILES ${ours})
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/kevra")
foreach(library ${ours})
    get_filename_component(file ${library} REALPATH)
    get_filename_component(name ${file} NAME)
    # Only a library that loads others of ours has a search path (the build's folder) to replace.
    file(READ_ELF ${destination}/${name} RUNPATH runpath RPATH rpath)
    if(runpath OR rpath)
        file(RPATH_SET FILE ${destination}/${name} NEW_RPATH "$ORIGIN")
    endif()
endforeach()
