# Toolchain file of the web build: Debian's Emscripten (emcc), whose own CMake platform file sets
# the compilers, the sysroot and the EMSCRIPTEN variable.
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
find_program(VELMO_EMCC emcc)
if(NOT VELMO_EMCC)
  message(FATAL_ERROR "emcc not found: install Debian's emscripten (scripts/setup.sh installs it where it can)")
endif()
get_filename_component(_velmo_emcc_real "${VELMO_EMCC}" REALPATH)
get_filename_component(_velmo_emscripten_root "${_velmo_emcc_real}" DIRECTORY)
foreach(root "${_velmo_emscripten_root}" /usr/share/emscripten)
  if(EXISTS "${root}/cmake/Modules/Platform/Emscripten.cmake")
    include("${root}/cmake/Modules/Platform/Emscripten.cmake")
    return()
  endif()
endforeach()
message(FATAL_ERROR "Emscripten's CMake platform file was not found beside ${VELMO_EMCC}")
