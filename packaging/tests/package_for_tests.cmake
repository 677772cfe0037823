# The package the package's tests read: the tree's `make deb`, into a folder of their own.
#   -DBINARY=<build tree> -DFOLDER=<folder>
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND cpack --config ${BINARY}/CPackConfig.cmake -B ${FOLDER} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result})")
endif()
