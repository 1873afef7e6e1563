# Helpers shared by every target folder.
#
#   quarlo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [SEPARATE ...])
#     one library per folder; public headers in include/, sources in src/. Its sources are compiled a
#     few to a unit too (the standard headers, fmt and the JSON and TOML readers take most of a source's
#     compile time); SEPARATE as for the tests.
#   quarlo_tests(<name> SOURCES ... [DEPS ...] [SEPARATE ...])
#     the folder's GoogleTest binary <name>_tests, registered with CTest. Its sources are compiled a
#     few to a unit (most of a test file's cost is the headers it shares with its neighbours) and at
#     -O1 (the code under test keeps its own flags); SEPARATE names those of the SOURCES compiled on
#     their own, as their file-local names clash with a neighbour's.
#   quarlo_benchmark(<name> SOURCES ... [DEPS ...])
#     a Google Benchmark binary under bench/, built but not run by the tests; a few sources to a unit.

# Seconds a test binary may take to list its tests before ctest runs them: a sanitized binary on a loaded
# machine takes far longer than gtest_discover_tests' default of 5 s, and the whole run stops on it.
set(QUARLO_DISCOVERY_TIMEOUT 300)

# Sources per compiled unit.
set(QUARLO_UNITY_BATCH 8)

function(quarlo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS;SEPARATE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  set_source_files_properties(${A_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARLO_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

function(quarlo_tests name)
  # ENVIRONMENT: variables every test of the target runs with (NAME=value ...).
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;ENVIRONMENT;SEPARATE" ${ARGN})
  add_executable(${name}_tests ${A_SOURCES})
  set_source_files_properties(${A_SEPARATE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE ${name} ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARLO_UNITY_BATCH})
  target_compile_options(${name}_tests PRIVATE -O1)
  set(properties)
  if(A_ENVIRONMENT)
    set(properties PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${QUARLO_DISCOVERY_TIMEOUT}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests ${properties})
endfunction()

function(quarlo_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARLO_UNITY_BATCH})
endfunction()
