# Warnings apply to our own targets only (kevra_module adds them), never to system headers.
set(KEVRA_WARNING_FLAGS -Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports std::string concatenation at -O2 as overlapping copies (a known false alarm).
    list(APPEND KEVRA_WARNING_FLAGS -Wno-restrict)
    # References bound into a temporary's insides; g++ 13 and later can tell.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13)
        list(APPEND KEVRA_WARNING_FLAGS -Wdangling-reference)
    endif()
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The fuzz build's compiler: references, views and pointers left holding a temporary.
    list(APPEND KEVRA_WARNING_FLAGS -Wdangling -Wdangling-gsl -Wreturn-stack-address)
endif()
if(KEVRA_WERROR)
    list(APPEND KEVRA_WARNING_FLAGS -Werror)
endif()

if(KEVRA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(KEVRA_FUZZ)
    # Everything a fuzz target links is instrumented too, so coverage guides the fuzzer
    # through our parsers and the sanitizers watch their memory.
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
