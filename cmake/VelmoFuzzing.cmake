# velmo_fuzz_target(NAME SOURCES src... LIBS lib... CORPUS dir [DEFINITIONS def...]): a libFuzzer
# target (clang only, built when VELMO_FUZZ is on). CTest runs it under the label "fuzz" for
# VELMO_FUZZ_SECONDS over a copy of its seed corpus, so the committed seeds never change. In the
# other native builds the same sources are linked with a replay driver instead, and the seed
# corpus is replayed through them under the label "unit" (fuzz_replay.NAME).
set(VELMO_FUZZ_SECONDS 20 CACHE STRING "How long CTest runs each fuzz target")

function(velmo_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  if(NOT VELMO_FUZZ)
    if(CMAKE_CROSSCOMPILING)
      return()
    endif()
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} velmo_util)
    target_compile_definitions(${name}_replay PRIVATE ${F_DEFINITIONS})
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit TIMEOUT 300)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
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
