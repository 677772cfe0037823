# Precompiled headers (KEVRA_PCH, the dev and sanitizer builds): most of a small translation unit's
# time goes into reading the standard library and GoogleTest again (at -O0 most of any unit's). Two host targets compile them once,
# one as a library (-fPIC) and one as a test program (-fPIE, GoogleTest added); every module and
# test program reuses its host's. Reuse needs the same code-generation flags and macros on both
# sides, so everything is compiled with -pthread (it only defines _REENTRANT, which some system
# libraries' flags add); where they still differ, g++ says so (-Winvalid-pch) and reads the headers.
if(NOT KEVRA_PCH)
    return()
endif()

add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-pthread>)

# g++ 12 at -O2 reports std::string's own copies as out of bounds (the false alarm -Wno-restrict
# silences); once the standard headers come from a precompiled header they lose their
# system-header status and these reports stop the build. The sanitizer run still checks bounds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds> $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow>
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overread>)
endif()

# ccache caches compiles that use a precompiled header only when told to accept its macros and
# time stamps; without that every such compile would run uncached.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(KEVRA_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <deque> <filesystem> <fstream> <functional> <iomanip> <iostream> <limits> <list> <map> <memory>
    <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <tuple> <unordered_map>
    <unordered_set> <utility> <variant> <vector>)

set(pch_dir ${CMAKE_BINARY_DIR}/pch)
file(WRITE ${pch_dir}/library.cpp "")
file(WRITE ${pch_dir}/tests.cpp "int main() { return 0; }\n")

add_library(kevra_pch OBJECT ${pch_dir}/library.cpp)
target_compile_options(kevra_pch PRIVATE ${KEVRA_WARNING_FLAGS})
target_precompile_headers(kevra_pch PRIVATE ${KEVRA_PCH_HEADERS})

add_executable(kevra_pch_tests ${pch_dir}/tests.cpp)
set_target_properties(kevra_pch_tests PROPERTIES EXCLUDE_FROM_ALL ON)
target_link_libraries(kevra_pch_tests PRIVATE GTest::gmock)
target_compile_options(kevra_pch_tests PRIVATE ${KEVRA_WARNING_FLAGS} ${KEVRA_TEST_COMPILE_OPTIONS})
target_precompile_headers(kevra_pch_tests PRIVATE ${KEVRA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
