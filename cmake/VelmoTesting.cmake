# The sanitizer build's tests run with LeakSanitizer's suppressions of system libraries' own
# allocations (cmake/lsan-suppressions.txt), so that a clean run ends with exit code 0.
set(VELMO_TEST_ENVIRONMENT "")
if(VELMO_SANITIZE)
  set(VELMO_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-suppressions.txt")
endif()

# velmo_unit_test(NAME SOURCES src... LIBS lib...): a GoogleTest executable whose cases run
# under CTest with the label "unit" (headless, no X server).
function(velmo_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    # One Wine start per program instead of one per case.
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${name} PROPERTIES LABELS unit)
    return()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS unit ENVIRONMENT "${VELMO_TEST_ENVIRONMENT}"
    DISCOVERY_MODE PRE_TEST)
endfunction()

# velmo_benchmark(NAME SOURCES src... LIBS lib...): a benchmark program in build/bench/. Benchmarks
# print ratios against a baseline measured in the same run; they are run by hand, not by CTest.
function(velmo_benchmark name)
  if(VELMO_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# velmo_e2e_test(NAME COMMAND cmd args...): an end-to-end test under the label "e2e". The command
# starts its own Xvfb (on a free display number) and window manager and cleans them up, so e2e
# tests run in parallel without sharing a pointer or keyboard.
function(velmo_e2e_test name)
  cmake_parse_arguments(E "" "" "COMMAND" ${ARGN})
  add_test(NAME e2e.${name} COMMAND ${E_COMMAND})
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e TIMEOUT 180 ENVIRONMENT "${VELMO_TEST_ENVIRONMENT}")
endfunction()
