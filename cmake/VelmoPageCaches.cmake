# cmake -DNATIVE_BIN=DIR -DSTAGE=DIR -P VelmoPageCaches.cmake
# The page's caches where the native tree had none to copy: the native tools write the bytes the
# demo would (velmo-level bake: "LightMap.dds"; velmo-image noise: the "Noise.dds" of a start that
# found the light map cached), so the page draws at once instead of baking on one thread.
if(NOT EXISTS ${STAGE}/bin/LightMap.dds AND EXISTS ${NATIVE_BIN}/velmo-level)
  execute_process(COMMAND ${NATIVE_BIN}/velmo-level bake ${STAGE}/Models/Corridor/Map.t3d ${STAGE}/bin/LightMap.dds
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(WARNING "velmo-level bake failed (${result}); the page bakes at its start")
  endif()
endif()
if(NOT EXISTS ${STAGE}/bin/Noise.dds AND EXISTS ${NATIVE_BIN}/velmo-image)
  execute_process(COMMAND ${NATIVE_BIN}/velmo-image noise ${STAGE}/bin/Noise.dds RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(WARNING "velmo-image noise failed (${result}); the page makes its noise at its start")
  endif()
endif()
