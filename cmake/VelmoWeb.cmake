# The web build: the framework and marrowlight compiled by Emscripten to WebAssembly, on the web
# platform backend and the OpenGL ES (WebGL 2) renderer, as a page in build-web/page/:
# index.html and velmo-page.js (ours), marrowlight.js, marrowlight.wasm and marrowlight.data (the
# runtime tree, packaged). The data generators run natively, so the map, textures and font come
# from a native build's runtime tree (VELMO_NATIVE_BUILD_DIR, default build/), with its
# LightMap.dds and Noise.dds where it has them: the page then draws at once instead of baking.
#
# The page comes in two builds of the same program, and the page's script loads one of them: a
# page that is cross-origin isolated (it may share memory with Web Workers) runs
# marrowlight-threads.js, whose threads are Web Workers, so a bake without its cache runs on every
# core the browser reports; any other page runs marrowlight.js on one thread. A WebAssembly
# program that shares its memory can't start without that isolation, and one that does not can't
# have threads, hence two builds. The threaded one is a sub-build of this one (build-web/threads,
# VELMO_WEB_THREADS=ON: everything compiled with -pthread), its files copied into the page; both
# read the same marrowlight.data.
option(VELMO_WEB_THREADS "build the page's threaded program (marrowlight-threads.js) instead of the one-thread one" OFF)
set(VELMO_WEB_THREAD_LIMIT 16)  # the most threads the page starts, whatever the cores
if(VELMO_WEB_THREADS)
  add_compile_options(-pthread)
  add_compile_definitions(VELMO_WEB_THREAD_LIMIT=${VELMO_WEB_THREAD_LIMIT})
endif()
set(VELMO_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH "the native build whose runtime tree the page packages")
set(VELMO_NATIVE_STAGE_DIR ${VELMO_NATIVE_BUILD_DIR}/stage)
if(NOT EXISTS ${VELMO_NATIVE_STAGE_DIR}/Models/Corridor/Map.t3d OR NOT EXISTS ${VELMO_NATIVE_STAGE_DIR}/Textures)
  message(FATAL_ERROR "The web build packages a native runtime tree: build ${VELMO_NATIVE_BUILD_DIR} first "
                      "(cmake -S . -B build && cmake --build build), or name another with -DVELMO_NATIVE_BUILD_DIR=DIR")
endif()

foreach(folder ${VELMO_FRAMEWORK_FOLDERS})
  add_subdirectory(${folder})
endforeach()
add_subdirectory(demo)

set(VELMO_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(VELMO_PAGE_DATA ${CMAKE_BINARY_DIR}/page-data)
# The tree as the program reads it, from its folder /velmo/bin: ../Models, ../Textures, the
# shaders and the caches beside it. Brought up to date at every build (the native tree may have
# new caches); the page's data file is written when marrowlight is linked.
add_custom_target(velmo_page_data
  COMMAND ${CMAKE_COMMAND} -DNATIVE_STAGE=${VELMO_NATIVE_STAGE_DIR} -DSTAGE=${VELMO_PAGE_DATA}/velmo
          -DSHADER_DIR=${CMAKE_SOURCE_DIR}/demo -P ${CMAKE_SOURCE_DIR}/cmake/VelmoCopyNativeStage.cmake
  COMMAND ${CMAKE_COMMAND} -DNATIVE_BIN=${VELMO_NATIVE_STAGE_DIR}/bin -DSTAGE=${VELMO_PAGE_DATA}/velmo
          -P ${CMAKE_SOURCE_DIR}/cmake/VelmoPageCaches.cmake
  COMMENT "Packaging the native runtime tree for the page"
  VERBATIM)

set_target_properties(marrowlight PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${VELMO_PAGE_DIR})
if(VELMO_WEB_THREADS)
  set_target_properties(marrowlight PROPERTIES OUTPUT_NAME marrowlight-threads)
  # Memory growth stays: its cost is in the page's script reading the memory, not in the program.
  target_link_options(marrowlight PRIVATE -pthread -sENVIRONMENT=web,worker -Wno-pthreads-mem-growth
    # Workers started before main runs: one per core the browser reports (at most the limit the
    # level code keeps to as well) and one for the level processing's progress watch, which may
    # all run at once (the start's preparation threads are left out in the browser). A thread
    # then starts at once, without the browser's event loop, which the waiting main thread does
    # not give back. Should more be asked for, starting one fails (EAGAIN) instead of waiting for
    # ever, and the page has no exceptions to catch that with: it ends.
    "-sPTHREAD_POOL_SIZE=Math.min(navigator.hardwareConcurrency,${VELMO_WEB_THREAD_LIMIT})+1" -sPTHREAD_POOL_SIZE_STRICT=2)
else()
  target_link_options(marrowlight PRIVATE -sENVIRONMENT=web)
endif()
add_dependencies(marrowlight velmo_page_data)
target_link_options(marrowlight PRIVATE
  # The program's own loop runs unchanged: each swap and each message box waits for the browser.
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=['velmoWaitForFrame']" -sASYNCIFY_STACK_SIZE=1048576
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=1048576
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','lengthBytesUTF8','stringToUTF8']" "-sEXPORTED_FUNCTIONS=['_main','_malloc']"
  --preload-file ${VELMO_PAGE_DATA}/velmo@/velmo)
# Linked again (which writes marrowlight.data) when the packaged files change.
set_property(TARGET marrowlight APPEND PROPERTY LINK_DEPENDS
  ${VELMO_PAGE_DATA}/velmo/bin/lighting.shd ${VELMO_PAGE_DATA}/velmo/Models/Corridor/Map.t3d)

foreach(file index.html velmo-page.js)
  configure_file(${CMAKE_SOURCE_DIR}/platform/web/${file} ${VELMO_PAGE_DIR}/${file} COPYONLY)
endforeach()

if(NOT VELMO_WEB_THREADS)
  include(ExternalProject)
  ExternalProject_Add(velmo_page_threads
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/threads
    CMAKE_ARGS -Wno-dev -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DVELMO_WEB_THREADS=ON -DVELMO_NATIVE_BUILD_DIR=${VELMO_NATIVE_BUILD_DIR}
    BUILD_ALWAYS 1
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD 0)
  # The threaded program beside the other; its data file is the same one (the same files packed in
  # the same order), so the page reads marrowlight.data for both and the copy is not shipped.
  add_custom_target(velmo_page_threads_files ALL
    COMMAND ${CMAKE_COMMAND} -DFROM=${CMAKE_BINARY_DIR}/threads/page -DTO=${VELMO_PAGE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/VelmoPageThreads.cmake
    DEPENDS velmo_page_threads marrowlight
    COMMENT "Placing the page's threaded program"
    VERBATIM)
endif()
