# cmake -DNATIVE_STAGE=DIR -DSTAGE=DIR -DSHADER_DIR=DIR -P VelmoCopyNativeStage.cmake
# Fills a cross build's runtime tree with the data of a native build's tree (see
# VelmoWindowsStage.cmake). Files are only written where they differ, so the programs' own caches
# and the time stamps of unchanged files stay as they are.
foreach(var NATIVE_STAGE STAGE SHADER_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "VelmoCopyNativeStage.cmake: ${var} not given")
  endif()
endforeach()

set(required Models/Corridor/Map.t3d Textures/Fonts/Future.dds Textures/Fonts/Future.font)
foreach(file IN LISTS required)
  if(NOT EXISTS ${NATIVE_STAGE}/${file})
    message(FATAL_ERROR "The native runtime tree lacks ${NATIVE_STAGE}/${file}: build the native tree first "
                        "(cmake -S . -B build && cmake --build build), or point VELMO_NATIVE_BUILD_DIR at one.")
  endif()
endforeach()

function(copy_if_different from to)
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${to} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Couldn't copy ${from} to ${to}")
  endif()
endfunction()

foreach(folder Models Textures)
  file(GLOB_RECURSE files RELATIVE ${NATIVE_STAGE}/${folder} ${NATIVE_STAGE}/${folder}/*)
  foreach(file IN LISTS files)
    copy_if_different(${NATIVE_STAGE}/${folder}/${file} ${STAGE}/${folder}/${file})
  endforeach()
endforeach()
foreach(shader lighting.shd preZ.shd)
  copy_if_different(${SHADER_DIR}/${shader} ${STAGE}/bin/${shader})
endforeach()

# The caches where the native tree has them. A cache the Windows programs made themselves is
# replaced only by a native one, which has the same bytes unless one of the two builds is wrong:
# say so then rather than hiding it.
foreach(cache LightMap.dds Noise.dds)
  set(native ${NATIVE_STAGE}/bin/${cache})
  set(ours ${STAGE}/bin/${cache})
  if(EXISTS ${native})
    if(EXISTS ${ours})
      file(SHA256 ${native} native_hash)
      file(SHA256 ${ours} our_hash)
      if(NOT native_hash STREQUAL our_hash)
        message(WARNING "${ours} (SHA-256 ${our_hash}) differs from the native ${native} (SHA-256 ${native_hash}); "
                        "replacing it with the native one")
      endif()
    endif()
    copy_if_different(${native} ${ours})
  endif()
endforeach()
