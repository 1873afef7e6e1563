# Helpers shared by every target folder.
#
#   quarlo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#     one library per folder; public headers in include/, sources in src/.
#   quarlo_tests(<name> SOURCES ... [DEPS ...])
#     the folder's GoogleTest binary <name>_tests, registered with CTest.
#   quarlo_benchmark(<name> SOURCES ... [DEPS ...])
#     a Google Benchmark binary under bench/, built but not run by the tests.

# Seconds a test binary may take to list its tests before ctest runs them: a sanitized binary on a loaded
# machine takes far longer than gtest_discover_tests' default of 5 s, and the whole run stops on it.
set(QUARLO_DISCOVERY_TIMEOUT 300)

function(quarlo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

function(quarlo_tests name)
  # ENVIRONMENT: variables every test of the target runs with (NAME=value ...).
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name}_tests ${A_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE ${name} ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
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
endfunction()
