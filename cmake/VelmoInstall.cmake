# `cmake --install`: the demo as a runnable tree, the tools, and the framework as a library (headers,
# static libraries, a CMake package and a pkg-config file). `cpack -G DEB` packs the same files.
#
#   P/bin/marrowlight                   -> ../lib/velmo/marrowlight/bin/marrowlight (a symlink)
#   P/bin/velmo-image, P/bin/velmo-level
#   P/lib/velmo/marrowlight/            the runtime tree as in build/stage: bin/ (program, shaders),
#                                       Models/, Textures/ (its caches go to ~/.cache/velmo/ there)
#   P/include/velmo/<folder>/*.h        the framework's headers, included as "app/GlApp.h"
#   P/lib/libvelmo_*.a                  the framework's libraries
#   P/lib/cmake/Velmo/                  find_package(Velmo CONFIG): Velmo::app, Velmo::app_main, ...
#   P/lib/pkgconfig/velmo.pc            pkg-config --cflags --libs velmo
#   P/share/velmo/Textures/Fonts/       the framework's GUI font, for applications' runtime trees
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The framework's libraries, in link order (each before the ones it uses). A new library (a new
# backend) is added here, and its system packages below; everything else follows from these lists.
set(VELMO_INSTALLED_LIBRARIES
  velmo_app_main velmo_app velmo_gui velmo_level_draw velmo_level velmo_render velmo_image velmo_platform velmo_math velmo_util)
# Header folders (top level of each; platform's backends stay private but for the test controls
# of the headless one).
set(VELMO_INSTALLED_HEADER_FOLDERS math util image platform render gui level leveldraw app)
set(VELMO_INSTALLED_EXTRA_HEADERS platform/headless/HeadlessControl.h)
# What the libraries need of the system: CMake packages for the config file, pkg-config modules
# for velmo.pc (the libraries are static, so these are needed by every program), Debian packages
# for the .deb.
set(VELMO_CMAKE_DEPENDENCIES "OpenGL COMPONENTS OpenGL GLX EGL" "X11")
set(VELMO_PKG_CONFIG_REQUIRES opengl glx egl x11 xrandr)
set(VELMO_DEB_RUNTIME_DEPENDS "libc6" "libstdc++6" "libgcc-s1" "libx11-6" "libxrandr2" "libopengl0" "libglx0"
    "libegl1" "libgl1-mesa-dri" "libglx-mesa0" "libegl-mesa0")
set(VELMO_DEB_DEVELOPMENT_RECOMMENDS "libx11-dev" "libxrandr-dev" "libgl-dev" "libegl-dev" "libopengl-dev" "pkg-config" "cmake")
# The wayland backend's libraries, where the build has that backend: pkg-config modules, which the
# config file makes into the same imported targets the build used.
set(VELMO_CMAKE_EXTRA_DEPENDENCIES "")
if(VELMO_WAYLAND)
  set(wayland_modules wayland-client wayland-egl wayland-cursor xkbcommon)
  list(APPEND VELMO_PKG_CONFIG_REQUIRES ${wayland_modules})
  list(APPEND VELMO_DEB_RUNTIME_DEPENDS "libwayland-client0" "libwayland-egl1" "libwayland-cursor0" "libxkbcommon0")
  list(APPEND VELMO_DEB_DEVELOPMENT_RECOMMENDS "libwayland-dev" "libxkbcommon-dev")
  list(JOIN wayland_modules " " wayland_modules)
  string(APPEND VELMO_CMAKE_EXTRA_DEPENDENCIES "find_dependency(PkgConfig)\n"
    "pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET GLOBAL ${wayland_modules})\n")
  if(VELMO_WAYLAND_FREETYPE)
    list(APPEND VELMO_PKG_CONFIG_REQUIRES freetype2)
    list(APPEND VELMO_DEB_RUNTIME_DEPENDS "libfreetype6" "fonts-dejavu-core")
    string(APPEND VELMO_CMAKE_EXTRA_DEPENDENCIES "pkg_check_modules(WAYLAND_FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)\n")
  endif()
endif()

set(VELMO_INSTALL_DEMO_DIR lib/velmo/marrowlight CACHE STRING "Runtime tree of the demo, relative to the prefix")
set(VELMO_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/velmo)
set(VELMO_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmo)
set(VELMO_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velmo)

# ---- the framework as a library
foreach(library IN LISTS VELMO_INSTALLED_LIBRARIES)
  string(REGEX REPLACE "^velmo_" "" name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
  # Headers are included from the top of the tree ("app/GlApp.h"): the source tree when building
  # here, include/velmo/ when installed.
  target_include_directories(${library} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:${VELMO_INSTALL_INCLUDE_DIR}>)
  target_compile_features(${library} PUBLIC cxx_std_20)
  add_library(Velmo::${name} ALIAS ${library})
endforeach()
install(TARGETS ${VELMO_INSTALLED_LIBRARIES} EXPORT VelmoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(folder IN LISTS VELMO_INSTALLED_HEADER_FOLDERS)
  file(GLOB headers ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers} DESTINATION ${VELMO_INSTALL_INCLUDE_DIR}/${folder} COMPONENT development)
endforeach()
foreach(header IN LISTS VELMO_INSTALLED_EXTRA_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${VELMO_INSTALL_INCLUDE_DIR}/${folder} COMPONENT development)
endforeach()
install(DIRECTORY ${VELMO_STAGE_DIR}/Textures/Fonts DESTINATION ${VELMO_INSTALL_DATA_DIR}/Textures COMPONENT development)

# The CMake package: the imported targets, their system dependencies and velmo_runtime_tree().
set(VELMO_FIND_DEPENDENCIES "")
foreach(dependency IN LISTS VELMO_CMAKE_DEPENDENCIES)
  string(APPEND VELMO_FIND_DEPENDENCIES "find_dependency(${dependency})\n")
endforeach()
string(APPEND VELMO_FIND_DEPENDENCIES "${VELMO_CMAKE_EXTRA_DEPENDENCIES}")
install(EXPORT VelmoTargets NAMESPACE Velmo:: DESTINATION ${VELMO_INSTALL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/VelmoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/VelmoConfig.cmake
  INSTALL_DESTINATION ${VELMO_INSTALL_CMAKE_DIR}
  PATH_VARS VELMO_INSTALL_DATA_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/VelmoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/VelmoConfig.cmake ${CMAKE_BINARY_DIR}/package/VelmoConfigVersion.cmake
  ${CMAKE_SOURCE_DIR}/cmake/package/VelmoRuntimeTree.cmake
  DESTINATION ${VELMO_INSTALL_CMAKE_DIR} COMPONENT development)

# velmo.pc: the prefix is found from the file's own place, so a tree installed with --prefix (or
# moved) still works.
file(RELATIVE_PATH VELMO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VELMO_PC_TO_PREFIX "${VELMO_PC_TO_PREFIX}")
set(VELMO_PC_LIBS "")
foreach(library IN LISTS VELMO_INSTALLED_LIBRARIES)
  string(APPEND VELMO_PC_LIBS " -l${library}")
endforeach()
list(JOIN VELMO_PKG_CONFIG_REQUIRES " " VELMO_PC_REQUIRES)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/velmo.pc.in ${CMAKE_BINARY_DIR}/package/velmo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/velmo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# ---- the tools
install(TARGETS velmo-image velmo-level RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# ---- the demo: its runtime tree as the build stages it (never the caches or logs of a run in
# build/stage), and a link in bin/. The program finds its folder through /proc/self/exe, which
# names the file the link points to, so it reads its data from the tree wherever it is started.
install(TARGETS marrowlight RUNTIME DESTINATION ${VELMO_INSTALL_DEMO_DIR}/bin COMPONENT demo)
install(FILES ${VELMO_STAGE_DIR}/bin/lighting.shd ${VELMO_STAGE_DIR}/bin/preZ.shd
  DESTINATION ${VELMO_INSTALL_DEMO_DIR}/bin COMPONENT demo)
install(DIRECTORY ${VELMO_STAGE_DIR}/Models ${VELMO_STAGE_DIR}/Textures DESTINATION ${VELMO_INSTALL_DEMO_DIR} COMPONENT demo)
file(RELATIVE_PATH VELMO_DEMO_LINK /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VELMO_INSTALL_DEMO_DIR}/bin/marrowlight)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/marrowlight\")
  message(STATUS \"Installing: \${link} -> ${VELMO_DEMO_LINK}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${VELMO_DEMO_LINK}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
" COMPONENT demo)

# ---- the Debian package: cpack -G DEB in the build folder
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR Velmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Marrowlight fog demo and the Velmo OpenGL application framework")
set(CPACK_PACKAGE_CONTACT "Velmo <dev@velmo.local>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
list(JOIN VELMO_DEB_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN VELMO_DEB_DEVELOPMENT_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_PACKAGE_DESCRIPTION "Marrowlight renders a fog-filled corridor lit by one point light, with
light shafts from a light-visibility volume baked through a BSP tree.
The package holds the demo (marrowlight), the image and level tools
(velmo-image, velmo-level) and the development files of the Velmo
framework it is built on: headers, static libraries, a CMake package
and a pkg-config file.")
include(CPack)
