# The Windows runtime tree, build-win64/stage/, laid out as the Linux one: the programs and the
# demo's shaders in bin/, the map in Models/, the textures and the GUI font in Textures/. The data
# generators run on the build machine only, so the data comes from a native build's tree (test.sh
# builds build/ first), and so do its light-visibility and noise caches where that tree has them:
# they are byte-identical across builds, and with them Wine does not bake again.
# (VELMO_NATIVE_BUILD_DIR: VelmoWindows.cmake.)

# Run at every build: the native tree may have changed (new caches after a native run) without
# anything in this build knowing.
add_custom_target(velmo_windows_stage ALL
  COMMAND ${CMAKE_COMMAND} -DNATIVE_STAGE=${VELMO_NATIVE_STAGE_DIR} -DSTAGE=${VELMO_STAGE_DIR}
          -DSHADER_DIR=${CMAKE_SOURCE_DIR}/demo -P ${CMAKE_CURRENT_LIST_DIR}/VelmoCopyNativeStage.cmake
  COMMENT "Copying the native runtime tree's data into ${VELMO_STAGE_DIR}"
  VERBATIM)
foreach(program IN ITEMS marrowlight velmo-example)
  if(TARGET ${program})
    add_dependencies(${program} velmo_windows_stage)
  endif()
endforeach()
