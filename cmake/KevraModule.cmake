# kevra_module(<name>
#     [SOURCES src/...]            private sources; without them the module is header-only
#     [DEPENDS targets...]         modules and imported libraries it is built on (public)
#     [PRIVATE_DEPENDS targets...] libraries used only inside src/
#     [TESTS tests/...]            GoogleTest files, one executable <target>_tests
#     [TEST_DEPENDS targets...]    extra libraries for the tests only
#     [LABELS labels...])          CTest labels; "asan" opts the tests into the sanitizer run
#
# The target is named from the folder: platform/<m> -> platform_<m>,
# <area>/<m>[/<sub>] -> kevra_<area>_<m>[_<sub>]. Headers live under include/.

set_property(GLOBAL PROPERTY KEVRA_MODULES "")
set_property(GLOBAL PROPERTY KEVRA_ASAN_TESTS "")

function(kevra_target_name out)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" flat ${rel})
    string(REPLACE "-" "_" flat ${flat})
    if(rel MATCHES "^platform/")
        set(${out} ${flat} PARENT_SCOPE)
    else()
        set(${out} kevra_${flat} PARENT_SCOPE)
    endif()
endfunction()

# Adds every child folder that holds a CMakeLists.txt, in name order.
function(kevra_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Module libraries are static, or shared with KEVRA_SHARED_MODULES: then every test program
# links the libraries below it instead of copying them in, which saves the sanitizer tree most
# of its size and link time. GoogleTest is a static library, so whatever links it (the test
# support modules and what is built on them) stays static: one copy of its registry per program.
function(kevra__library_type out target)
    set(type STATIC)
    if(KEVRA_SHARED_MODULES AND NOT target MATCHES "^kevra_testing_")
        set(type SHARED)
        foreach(dep ${ARGN})
            get_property(static_dep GLOBAL PROPERTY KEVRA_STATIC_${dep})
            if(dep MATCHES "^GTest::" OR static_dep)
                set(type STATIC)
            endif()
        endforeach()
    endif()
    if(type STREQUAL "STATIC")
        set_property(GLOBAL PROPERTY KEVRA_STATIC_${target} ON)
    endif()
    set(${out} ${type} PARENT_SCOPE)
endfunction()

# With KEVRA_PCH every module library compiles against one precompiled set of the standard
# headers, and every test program against one with GoogleTest added (see KevraPch.cmake).
function(kevra__use_pch target host)
    if(KEVRA_PCH)
        target_precompile_headers(${target} REUSE_FROM ${host})
    endif()
endfunction()

function(kevra_module name)
    cmake_parse_arguments(M "" "TARGET" "SOURCES;DEPENDS;PRIVATE_DEPENDS;TESTS;TEST_DEPENDS;LABELS" ${ARGN})
    if(M_TARGET)
        set(target ${M_TARGET})
    else()
        kevra_target_name(target)
    endif()
    if(KEVRA_FUZZ)
        set(KEVRA_FUZZ_BUILD ON)
    endif()

    if(M_SOURCES)
        kevra__library_type(type ${target} ${M_DEPENDS} ${M_PRIVATE_DEPENDS})
        add_library(${target} ${type} ${M_SOURCES})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${M_DEPENDS} PRIVATE ${M_PRIVATE_DEPENDS})
        target_compile_options(${target} PRIVATE ${KEVRA_WARNING_FLAGS})
        kevra__use_pch(${target} kevra_pch)
        # Module sources compile four to a unit, as the test programs do: the headers and templates
        # a source shares with its neighbours are then read and instantiated once a unit instead
        # of once a source. The files after the first count as headers to g++, which would then
        # report their classes that hold a type of an anonymous namespace (clang does not).
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        set_property(GLOBAL APPEND PROPERTY KEVRA_UNITY_LIBRARIES ${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE ${M_DEPENDS})
    endif()
    set_property(GLOBAL APPEND PROPERTY KEVRA_MODULES ${target})
    if(KEVRA_SHARED_MODULES)
        # What the module links beyond our modules, for programs that link the module in.
        add_library(${target}__outside INTERFACE)
    endif()
    set_property(GLOBAL PROPERTY KEVRA_DEPENDS_${target} ${M_DEPENDS} ${M_PRIVATE_DEPENDS})

    set(in_asan_run OFF)
    if("asan" IN_LIST M_LABELS)
        set(in_asan_run ON)
    endif()
    # The sanitizer build compiles only what its opted-in tests need.
    if(M_TESTS AND NOT KEVRA_FUZZ AND (NOT KEVRA_SANITIZE OR in_asan_run))
        set(tests ${target}_tests)
        add_executable(${tests} ${M_TESTS})
        target_link_libraries(${tests} PRIVATE ${target} kevra_testing_support kevra_testing_main ${M_TEST_DEPENDS} GTest::gmock)
        target_compile_options(${tests} PRIVATE ${KEVRA_WARNING_FLAGS} ${KEVRA_TEST_COMPILE_OPTIONS})
        kevra__use_pch(${tests} kevra_pch_tests)
        # Test files compile four to a unit: most of a test file's time goes into instantiating
        # the same templates of the modules it drives, which a unit then does once. In a unit
        # the files after the first count as headers to g++, whose fixtures in an anonymous
        # namespace it would then report as bases of the tests' classes.
        set_target_properties(${tests} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
        target_compile_options(${tests} PRIVATE -Wno-subobject-linkage)
        set_property(GLOBAL APPEND PROPERTY KEVRA_TEST_PROGRAMS ${tests})
        target_compile_definitions(${tests} PRIVATE KEVRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
            KEVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KEVRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
        set_target_properties(${tests} PROPERTIES EXCLUDE_FROM_ALL $<BOOL:${KEVRA_SANITIZE}>)
        gtest_discover_tests(${tests} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
        # Discovery cannot pass a list-valued property, so the labels go on the module's folder.
        set_property(DIRECTORY APPEND PROPERTY LABELS ${M_LABELS})
        if(in_asan_run)
            set_property(GLOBAL APPEND PROPERTY KEVRA_ASAN_TESTS ${tests})
        endif()
    endif()
endfunction()

# kevra_fuzz(<name> SOURCES ... DEPENDS ... [SEEDS dir]): a libFuzzer target, built only by the
# fuzz preset (clang). The seed folder is recorded so the test run can feed it.
function(kevra_fuzz name)
    cmake_parse_arguments(F "" "SEEDS" "SOURCES;DEPENDS" ${ARGN})
    if(NOT KEVRA_FUZZ)
        return()
    endif()
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_DEPENDS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KEVRA_FUZZ_TARGETS fuzz_${name})
    if(NOT F_SEEDS)
        set(F_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds)
    endif()
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "fuzz_${name} ${F_SEEDS}\n")
endfunction()

# kevra_bench(<name> SOURCES ... DEPENDS ...): a Google Benchmark program bench_<name>.
function(kevra_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;DEPENDS" ${ARGN})
    if(NOT KEVRA_BENCH OR KEVRA_SANITIZE OR KEVRA_FUZZ)
        return()
    endif()
    add_executable(bench_${name} ${B_SOURCES})
    target_link_libraries(bench_${name} PRIVATE ${B_DEPENDS} benchmark::benchmark)
    target_compile_options(bench_${name} PRIVATE ${KEVRA_WARNING_FLAGS})
endfunction()

# kevra_executable(<name> SOURCES ... DEPENDS ... [MODULES_LINKED_IN]): a program of ours.
# MODULES_LINKED_IN: in the dev tree of shared modules the program still carries every module it
# is built on, from the objects the shared libraries are made of (see kevra__link_modules_in).
# The sanitizer tree links the libraries: there the program only serves tests that start it, and
# linked in it would be a link of over a gigabyte.
function(kevra_executable name)
    cmake_parse_arguments(E "MODULES_LINKED_IN" "" "SOURCES;DEPENDS" ${ARGN})
    if(KEVRA_FUZZ)
        return()
    endif()
    add_executable(${name} ${E_SOURCES})
    if(E_MODULES_LINKED_IN AND KEVRA_SHARED_MODULES AND NOT KEVRA_SANITIZE)
        # Linked once every module exists: the closure is read from the targets themselves.
        set_property(GLOBAL APPEND PROPERTY KEVRA_LINKED_IN_EXECUTABLES ${name})
        set_property(GLOBAL PROPERTY KEVRA_LINKED_IN_DEPENDS_${name} ${E_DEPENDS})
    else()
        target_link_libraries(${name} PRIVATE ${E_DEPENDS})
    endif()
    target_compile_options(${name} PRIVATE ${KEVRA_WARNING_FLAGS})
    if(KEVRA_SANITIZE)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# A module names its dependencies; a cycle among our modules is a design error.
function(kevra__visit target stack)
    get_property(done GLOBAL PROPERTY KEVRA_VISITED_${target})
    if(done)
        return()
    endif()
    if(target IN_LIST stack)
        string(REPLACE ";" " -> " chain "${stack};${target}")
        message(FATAL_ERROR "Module dependency cycle: ${chain}")
    endif()
    get_property(modules GLOBAL PROPERTY KEVRA_MODULES)
    get_property(deps GLOBAL PROPERTY KEVRA_DEPENDS_${target})
    foreach(dep ${deps})
        if(dep IN_LIST modules)
            kevra__visit(${dep} "${stack};${target}")
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY KEVRA_VISITED_${target} ON)
endfunction()

# kevra_layers(<level> ...): the modules of one stack of layers, lowest level first; modules
# joined by "|" share a level. A module may depend only on modules of lower levels (peers on
# one level not on each other); configure fails otherwise.
function(kevra_layers)
    set(index 0)
    foreach(level ${ARGN})
        string(REPLACE "|" ";" members "${level}")
        foreach(m ${members})
            set_property(GLOBAL PROPERTY KEVRA_LAYER_${m} ${index})
            set_property(GLOBAL PROPERTY KEVRA_LAYER_STACK_${m} "${ARGN}")
        endforeach()
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()

function(kevra__check_layer target)
    get_property(level GLOBAL PROPERTY KEVRA_LAYER_${target})
    if(level STREQUAL "")
        return()
    endif()
    get_property(stack GLOBAL PROPERTY KEVRA_LAYER_STACK_${target})
    get_property(deps GLOBAL PROPERTY KEVRA_DEPENDS_${target})
    foreach(dep ${deps})
        get_property(dep_level GLOBAL PROPERTY KEVRA_LAYER_${dep})
        get_property(dep_stack GLOBAL PROPERTY KEVRA_LAYER_STACK_${dep})
        if(NOT dep_level STREQUAL "" AND dep_stack STREQUAL stack AND NOT dep_level LESS level)
            message(FATAL_ERROR "Layer order: ${target} may not depend on ${dep}, which is not below it")
        endif()
    endforeach()
endfunction()

# Walks the modules below <item>, each once, into KEVRA__LINK_IN_MODULES after everything they
# are built on.
function(kevra__collect_link_in item)
    get_property(modules GLOBAL PROPERTY KEVRA_MODULES)
    get_property(seen GLOBAL PROPERTY KEVRA__LINK_IN_MODULES)
    if(NOT item IN_LIST modules OR item IN_LIST seen)
        return()
    endif()
    get_target_property(type ${item} TYPE)
    get_target_property(items ${item} INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(items ${item} LINK_LIBRARIES)
    endif()
    if(items)
        foreach(dep ${items})
            kevra__collect_link_in("${dep}")
        endforeach()
    endif()
    set_property(GLOBAL APPEND PROPERTY KEVRA__LINK_IN_MODULES ${item})
endfunction()

# A program whose start matters links its modules' objects instead of their shared libraries:
# every symbol the dynamic loader would look up across some fifty objects of ours at each start
# (most of them a module's own type information and virtual tables) is bound at link time. The
# objects come in dependency order, lowest first, so static constructors run in the order the
# shared libraries would have run them. What else a module links (system libraries, the Eventry
# library, archives) comes through the module's <target>__outside, made in the module's folder,
# so that the names are looked up where the module named them.
function(kevra__link_modules_in name)
    set_property(GLOBAL PROPERTY KEVRA__LINK_IN_MODULES "")
    get_property(deps GLOBAL PROPERTY KEVRA_LINKED_IN_DEPENDS_${name})
    foreach(dep ${deps})
        kevra__collect_link_in("${dep}")
    endforeach()
    get_property(all_modules GLOBAL PROPERTY KEVRA_MODULES)
    string(REPLACE ";" "|" ours "${all_modules}")
    get_property(modules GLOBAL PROPERTY KEVRA__LINK_IN_MODULES)
    foreach(m ${modules})
        get_target_property(type ${m} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            set(links INTERFACE_LINK_LIBRARIES)
        else()
            set(links LINK_LIBRARIES)
            target_sources(${name} PRIVATE $<TARGET_OBJECTS:${m}>)
        endif()
        set_property(TARGET ${m}__outside PROPERTY INTERFACE_LINK_LIBRARIES
            "$<FILTER:$<TARGET_PROPERTY:${m},${links}>,EXCLUDE,^(::@.*|${ours})$>")
        foreach(usage INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
            set_property(TARGET ${name} APPEND PROPERTY ${usage} $<TARGET_PROPERTY:${m},INTERFACE_${usage}>)
        endforeach()
        set_property(TARGET ${name} APPEND PROPERTY LINK_OPTIONS $<TARGET_PROPERTY:${m},INTERFACE_LINK_OPTIONS>)
        target_link_libraries(${name} PRIVATE ${m}__outside)
    endforeach()
endfunction()

function(kevra_finish_modules)
    get_property(modules GLOBAL PROPERTY KEVRA_MODULES)
    foreach(m ${modules})
        kevra__visit(${m} "")
        kevra__check_layer(${m})
    endforeach()
    # Files whose names (helpers, namespace aliases, using-directives) clash with another file
    # of their target, or that leak a system header's macros into the next, compile alone; read
    # here, once every target has all its sources.
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/compiled-alone.txt alone REGEX "^[^#]")
    get_property(test_programs GLOBAL PROPERTY KEVRA_TEST_PROGRAMS)
    get_property(unity_libraries GLOBAL PROPERTY KEVRA_UNITY_LIBRARIES)
    foreach(target ${test_programs} ${unity_libraries})
        get_target_property(sources ${target} SOURCES)
        get_target_property(folder ${target} SOURCE_DIR)
        foreach(source ${sources})
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE full)
            cmake_path(RELATIVE_PATH full BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE from_root)
            if(from_root IN_LIST alone)
                set_source_files_properties(${full} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endforeach()
    get_property(linked_in GLOBAL PROPERTY KEVRA_LINKED_IN_EXECUTABLES)
    foreach(program ${linked_in})
        kevra__link_modules_in(${program})
    endforeach()
    get_property(asan_tests GLOBAL PROPERTY KEVRA_ASAN_TESTS)
    get_property(fuzz_targets GLOBAL PROPERTY KEVRA_FUZZ_TARGETS)
    add_custom_target(kevra_fuzz_targets)
    if(fuzz_targets)
        add_dependencies(kevra_fuzz_targets ${fuzz_targets})
    endif()
    add_custom_target(kevra_asan_tests)
    if(asan_tests)
        add_dependencies(kevra_asan_tests ${asan_tests})
    endif()
endfunction()
