# velmo_unit_test(NAME SOURCES src... LIBS lib...): a GoogleTest executable whose cases run
# under CTest with the label "unit" (headless, no X server).
function(velmo_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS unit
    DISCOVERY_MODE PRE_TEST)
endfunction()
