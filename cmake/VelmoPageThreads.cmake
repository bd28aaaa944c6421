# cmake -DFROM=DIR -DTO=DIR -P VelmoPageThreads.cmake
# Copies the threaded program (marrowlight-threads.js, .wasm and .worker.js) from its sub-build
# into the page. The page hands both programs marrowlight.data, so the threaded one's own data
# file must be byte for byte that one (the same files packed in the same order); it is not copied.
foreach(file marrowlight-threads.js marrowlight-threads.wasm marrowlight-threads.worker.js)
  if(NOT EXISTS ${FROM}/${file})
    message(FATAL_ERROR "The threaded build made no ${file} in ${FROM}")
  endif()
  file(COPY_FILE ${FROM}/${file} ${TO}/${file} ONLY_IF_DIFFERENT)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FROM}/marrowlight-threads.data ${TO}/marrowlight.data
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "The threaded program's data (${FROM}/marrowlight-threads.data) differs from the page's "
                      "marrowlight.data, which the page hands both programs: build both from the same tree again")
endif()
