# What keeps the dev and sanitizer trees small and their links short. The fuzz tree keeps its
# own flags: its compiler and linker were proven on it as they are.
if(KEVRA_FUZZ)
    return()
endif()
include(CheckCXXCompilerFlag)

# g++ collects its garbage from 128 MiB of heap on; the heaviest units here grow past a gigabyte
# and spent a tenth of their time collecting. From 512 MiB on they collect less than half as
# often, and their peak memory stays what it was.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=ggc-min-heapsize=524288)
endif()

# Debug sections (line tables and their names) are most of an object's bytes; compressed, the
# assembler and the linker write a fraction of them and gdb, addr2line and the sanitizers'
# symbolizers read them as before (a sanitizer's report still names file and line).
check_cxx_compiler_flag(-gz=zlib KEVRA_HAVE_GZ)
if(KEVRA_HAVE_GZ)
    add_compile_options(-gz=zlib)
    add_link_options(-gz=zlib)
endif()

# mold links on every core and took a second where ld took thirteen for the application (its
# debug sections compressed either way); the trees' links, the largest the sanitizer's test
# programs, lie on the way from a build's start to its tests. Without it ld links as before.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold KEVRA_HAVE_MOLD)
if(KEVRA_HAVE_MOLD)
    # mold 1.10 can start the read-only-after-relocation range a few bytes before the data
    # segment (a tiny thread-local block placed there), on a page nothing maps: the loader's
    # protection then fails and the program does not start. Where that happens depends on the
    # sizes before it, so on the tree's folder; with every segment on pages of its own the range
    # starts where its segment does. tools/linked checks every linked file of a tree.
    add_link_options(-fuse-ld=mold LINKER:-z,separate-loadable-segments)
endif()
if(KEVRA_SANITIZE)
    return()
endif()

# Test programs compile at -O1 in an optimised tree: their own code only drives the modules,
# which keep the tree's level, and at -O2 the inliner spent a fifth of a test unit's time on its
# fixtures, matchers and the templates they instantiate. At -O1 g++ 12 reports the standard
# library's variants and vectors as maybe uninitialised, where -O2 sees through them; the modules
# keep that warning.
if(CMAKE_BUILD_TYPE MATCHES "^Rel")
    set(KEVRA_TEST_COMPILE_OPTIONS -O1 -Wno-maybe-uninitialized)
endif()

# Static archives name their objects instead of copying them: the objects are in the tree anyway.
foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# Shared modules keep the code of static ones: nothing interposes our symbols, so the compiler
# may still inline and specialise across a module's own functions, and calls inside a module
# bind at link time instead of going through its procedure linkage table.
if(KEVRA_SHARED_MODULES)
    add_compile_options(-fno-semantic-interposition)
    set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -Wl,-Bsymbolic-functions")
endif()
