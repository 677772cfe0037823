# Makes the build's application bundle: the resources of the sources, and an Info.json that
# also names the bundle's identifier and its application (a path from the bundle folder),
# which the relaunch tool starts again. Run on every build; unchanged files stay untouched.
#   -DSOURCE=<resources> -DBUNDLE=<bundle folder> -DIDENTIFIER=<id> -DEXECUTABLE=<relative path>
file(MAKE_DIRECTORY ${BUNDLE})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry ${entries})
    if(NOT entry STREQUAL "Info.json")
        file(COPY ${SOURCE}/${entry} DESTINATION ${BUNDLE})
    endif()
endforeach()
file(READ ${SOURCE}/Info.json info)
string(JSON info SET "${info}" CFBundleIdentifier "\"${IDENTIFIER}\"")
string(JSON info SET "${info}" CFBundleExecutable "\"${EXECUTABLE}\"")
file(WRITE ${BUNDLE}/Info.json.next "${info}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${BUNDLE}/Info.json.next ${BUNDLE}/Info.json)
file(REMOVE ${BUNDLE}/Info.json.next)
