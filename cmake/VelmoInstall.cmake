# `cmake --install`: the demo as a runnable tree, the tools, and the framework as a library (headers,
# static libraries, a CMake package and a pkg-config file). `cpack -G DEB` packs the same files as
# three Debian packages, one per install component: marrowlight (demo), velmo-tools (tools) and
# libvelmo-dev (development).
#
#   P/bin/marrowlight                   -> ../lib/velmo/marrowlight/bin/marrowlight (a symlink)
#   P/bin/velmo-image, velmo-level, velmo-font-generator
#   P/lib/velmo/marrowlight/            the runtime tree as in build/stage: bin/ (program, shaders, the
#                                       installed-tree marker), Models/, Textures/ (its caches go to
#                                       ~/.cache/velmo/ there)
#   P/include/velmo/<folder>/*.h        the framework's headers, included as "app/GlApp.h"
#   P/LIBDIR/libvelmo_*.a               the framework's libraries (LIBDIR: lib/<multiarch> on Debian)
#   P/LIBDIR/cmake/Velmo/               find_package(Velmo CONFIG): Velmo::app, Velmo::app_main, ...
#   P/LIBDIR/pkgconfig/velmo.pc         pkg-config --cflags --libs velmo
#   P/share/velmo/Textures/Fonts/       the framework's GUI font, for applications' runtime trees
#   P/share/man/man1/, applications/, icons/hicolor/, doc/<package>/
#                                       manual pages, the demo's menu entry and icon, copyright, changelog
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
# Libraries go to Debian's multiarch folder (lib/x86_64-linux-gnu) wherever the toolchain has one,
# for any prefix, as Debian's own packages do: pkg-config and find_package look there, also for
# cross builds. Elsewhere GNUInstallDirs' choice.
set(VELMO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(VELMO_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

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
# A program built on the static libraries links these itself: find_package(Velmo) and velmo.pc
# need them, so the development package depends on them.
set(VELMO_DEB_DEVELOPMENT_DEPENDS "libx11-dev" "libxrandr-dev" "libgl-dev" "libegl-dev" "libopengl-dev")
set(VELMO_DEB_DEVELOPMENT_RECOMMENDS "g++" "pkgconf | pkg-config" "cmake")
# The wayland backend's libraries, where the build has that backend: pkg-config modules, which the
# config file makes into the same imported targets the build used.
set(VELMO_CMAKE_EXTRA_DEPENDENCIES "")
if(VELMO_WAYLAND)
  set(wayland_modules wayland-client wayland-egl wayland-cursor xkbcommon)
  list(APPEND VELMO_PKG_CONFIG_REQUIRES ${wayland_modules})
  list(APPEND VELMO_DEB_RUNTIME_DEPENDS "libwayland-client0" "libwayland-egl1" "libwayland-cursor0" "libxkbcommon0")
  list(APPEND VELMO_DEB_DEVELOPMENT_DEPENDS "libwayland-dev" "libxkbcommon-dev")
  list(JOIN wayland_modules " " wayland_modules)
  string(APPEND VELMO_CMAKE_EXTRA_DEPENDENCIES "find_dependency(PkgConfig)\n"
    "pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET GLOBAL ${wayland_modules})\n")
  if(VELMO_WAYLAND_FREETYPE)
    list(APPEND VELMO_PKG_CONFIG_REQUIRES freetype2)
    list(APPEND VELMO_DEB_RUNTIME_DEPENDS "libfreetype6" "fonts-dejavu-core")
    list(APPEND VELMO_DEB_DEVELOPMENT_DEPENDS "libfreetype-dev")
    string(APPEND VELMO_CMAKE_EXTRA_DEPENDENCIES "pkg_check_modules(WAYLAND_FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)\n")
  endif()
endif()

set(VELMO_INSTALL_DEMO_DIR lib/velmo/marrowlight CACHE STRING "Runtime tree of the demo, relative to the prefix")
set(VELMO_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/velmo)
set(VELMO_INSTALL_CMAKE_DIR ${VELMO_INSTALL_LIBDIR}/cmake/Velmo)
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
  ARCHIVE DESTINATION ${VELMO_INSTALL_LIBDIR} COMPONENT development)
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
file(RELATIVE_PATH VELMO_PC_TO_PREFIX /prefix/${VELMO_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VELMO_PC_TO_PREFIX "${VELMO_PC_TO_PREFIX}")
set(VELMO_PC_LIBS "")
foreach(library IN LISTS VELMO_INSTALLED_LIBRARIES)
  string(APPEND VELMO_PC_LIBS " -l${library}")
endforeach()
list(JOIN VELMO_PKG_CONFIG_REQUIRES " " VELMO_PC_REQUIRES)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/velmo.pc.in ${CMAKE_BINARY_DIR}/package/velmo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/velmo.pc DESTINATION ${VELMO_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# ---- the tools (the font generator is built where the data generators are: natively)
set(VELMO_INSTALLED_TOOLS velmo-image velmo-level)
if(TARGET velmo-font-generator)
  list(APPEND VELMO_INSTALLED_TOOLS velmo-font-generator)
endif()
install(TARGETS ${VELMO_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# ---- the demo: its runtime tree as the build stages it (never the caches or logs of a run in
# build/stage), and a link in bin/. The program finds its folder through /proc/self/exe, which
# names the file the link points to, so it reads its data from the tree wherever it is started.
# The marker tells the program its tree is installed (app/CacheFile.h): it then never writes beside
# itself, whoever runs it and whatever the folder's rights.
file(WRITE ${CMAKE_BINARY_DIR}/package/velmo-installed
  "This runtime tree is installed: its programs keep their caches and logs in $XDG_CACHE_HOME/velmo/ (~/.cache/velmo/).\n")
install(TARGETS marrowlight RUNTIME DESTINATION ${VELMO_INSTALL_DEMO_DIR}/bin COMPONENT demo)
install(FILES ${VELMO_STAGE_DIR}/bin/lighting.shd ${VELMO_STAGE_DIR}/bin/preZ.shd ${CMAKE_BINARY_DIR}/package/velmo-installed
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

# ---- what Debian expects beside the programs: a manual page for each (made from its --help at build
# time), the demo's menu entry and icon (the Windows build's picture, as PNG), and in each
# package's doc folder the copyright and the changelog.
set(VELMO_DEB_VERSION ${PROJECT_VERSION}-1)
set(VELMO_DEB_MAINTAINER "Velmo maintainers <velmo@example.org>")
set(VELMO_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/package)
set(man_pages)
foreach(entry IN ITEMS "marrowlight|demo|fly through a fog-filled corridor lit by one point light"
                       "velmo-image|tools|inspect and convert picture files"
                       "velmo-level|tools|inspect T3D maps and bake their light-visibility volume"
                       "velmo-font-generator|tools|rasterise a TrueType font into a Velmo GUI font")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 component)
  list(GET entry 2 summary)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${VELMO_PACKAGE_BUILD}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/package/ManPage.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/package/ManPage.cmake VERBATIM)
  list(APPEND man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
set(icon_sizes 16 32 48 64 128 256)
set(icons)
foreach(size IN LISTS icon_sizes)
  list(APPEND icons ${VELMO_PACKAGE_BUILD}/icons/${size}x${size}.png)
  install(FILES ${VELMO_PACKAGE_BUILD}/icons/${size}x${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME marrowlight.png COMPONENT demo)
endforeach()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_custom_command(OUTPUT ${icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMO_PACKAGE_BUILD}/icons
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/package/make-icon-png.py
          ${CMAKE_SOURCE_DIR}/platform/win32/make-icon.py ${VELMO_PACKAGE_BUILD}/icons ${icon_sizes}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/package/make-icon-png.py ${CMAKE_SOURCE_DIR}/platform/win32/make-icon.py VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/debian/changelog.in ${VELMO_PACKAGE_BUILD}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${VELMO_PACKAGE_BUILD}/changelog.Debian.gz
  COMMAND gzip -9nkf ${VELMO_PACKAGE_BUILD}/changelog.Debian
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/package/debian/changelog.in VERBATIM)
add_custom_target(velmo_package_files ALL DEPENDS ${man_pages} ${icons} ${VELMO_PACKAGE_BUILD}/changelog.Debian.gz)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/debian/marrowlight.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT demo)
foreach(pair IN ITEMS "demo|marrowlight" "tools|velmo-tools" "development|libvelmo-dev")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/debian/copyright ${VELMO_PACKAGE_BUILD}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # lintian's overrides, each with its reason.
  set(PACKAGE ${package})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/debian/lintian-overrides.in ${VELMO_PACKAGE_BUILD}/lintian/${package} @ONLY)
  install(FILES ${VELMO_PACKAGE_BUILD}/lintian/${package} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    COMPONENT ${component})
endforeach()

# Everything the install rules take, for builds that want `cmake --install` to work without
# building the tests and benchmarks (run.sh).
add_custom_target(velmo_installable)
add_dependencies(velmo_installable ${VELMO_INSTALLED_LIBRARIES} ${VELMO_INSTALLED_TOOLS} marrowlight velmo_package_files)

# ---- the Debian packages: cpack -G DEB in the build folder makes one per component.
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR Velmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMO_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL demo tools development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmo.example.org/")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME marrowlight)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION graphics)
list(JOIN VELMO_DEB_RUNTIME_DEPENDS ", " CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_DEMO_DESCRIPTION "fog-filled corridor demo lit by one point light
Marrowlight flies through a corridor full of fog, lit by one point light,
with shafts of light and shadow from a light-visibility volume baked
through a BSP tree at its first start. It flies maps of one's own too.
.
It is built on the Velmo OpenGL application framework (libvelmo-dev).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velmo-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libfreetype6")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "marrowlight")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "picture, level and font tools of the Velmo framework
velmo-image shows and converts pictures: it reads DDS, TGA, BMP, PCX,
Radiance HDR, VTEX, PNG, JPEG, GIF, PSD and PNM and writes TGA, PNG and
DDS. velmo-level shows what a T3D map becomes and bakes its light volume
for Marrowlight; velmo-font-generator makes a GUI font from a TrueType
font.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelmo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
list(JOIN VELMO_DEB_DEVELOPMENT_DEPENDS ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
list(JOIN VELMO_DEB_DEVELOPMENT_RECOMMENDS ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "development files of the Velmo OpenGL application framework
Velmo is a small framework for real-time OpenGL programs: a platform
layer (X11, Wayland, headless), a renderer with a state cache, an image
library, GUI widgets and dialogs, and level geometry.
.
This package holds its headers, static libraries, a CMake package
(find_package(Velmo)), a pkg-config file (velmo.pc) and its GUI font.")
include(CPack)
