# fuzz_project.cmake: the settings every libFuzzer build shares (tools/fuzz configures each with clang):
# C++20, ccache when present, pkg-config, a few sources to a unit, and the fuzzer, address and
# undefined-behaviour sanitizers.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
find_program(QUARLO_CCACHE ccache)
if(QUARLO_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUARLO_CCACHE})
endif()
find_package(PkgConfig REQUIRED)
# A few sources to a unit, as in the main build; a source whose file-local names come to clash with a
# neighbour's gets SKIP_UNITY_BUILD_INCLUSION in its suite's list (none does today).
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

add_compile_options(-g -O2 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=all -Wall -Wextra -Wno-unused-parameter)
add_link_options(-fsanitize=fuzzer,address,undefined)
