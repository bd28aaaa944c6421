# velmo_fuzz_target(NAME SOURCES src... LIBS lib... CORPUS dir): a libFuzzer target (clang only,
# built when VELMO_FUZZ is on). CTest runs it under the label "fuzz" for VELMO_FUZZ_SECONDS over a
# copy of its seed corpus, so the committed seeds never change.
set(VELMO_FUZZ_SECONDS 20 CACHE STRING "How long CTest runs each fuzz target")

function(velmo_fuzz_target name)
  if(NOT VELMO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -DTARGET=$<TARGET_FILE:${name}> -DSEEDS=${F_CORPUS} -DWORK=${work}
            -DSECONDS=${VELMO_FUZZ_SECONDS} -P ${CMAKE_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# The fuzzers steer by coverage, so the libraries they call must carry the coverage hooks too,
# not only the targets' own sources (the sanitizer runtime linked into every program serves them).
if(VELMO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
