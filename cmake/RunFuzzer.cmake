# Runs one fuzz target for SECONDS over a working copy of its seeds; fails on any crash or leak.
get_filename_component(NAME ${TARGET} NAME)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB seeds ${SEEDS}/*)
if(seeds)
  file(COPY ${seeds} DESTINATION ${WORK})
endif()
# -close_fd_mask=2: what the code under test writes on stderr (a warning per damaged input) is
# dropped; libFuzzer's own output and the sanitizers' reports keep a copy of stderr.
execute_process(COMMAND ${TARGET} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10 -close_fd_mask=2
                        -print_final_stats=1 -artifact_prefix=${WORK}/../${NAME}- ${WORK}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz target ${TARGET} failed (exit ${rc}); the crashing input is beside ${WORK}")
endif()
