# The install the installed program's tests run: the tree's `make install` into a prefix of
# their own, made afresh.  -DBINARY=<build tree> -DPREFIX=<prefix>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the install into ${PREFIX} failed (${result})")
endif()
