# velmo_runtime_tree(TARGET [DIRECTORY dir]): a Velmo program reads its data relative to its own
# folder, the GUI font from ../Textures/Fonts/. This puts TARGET's executable in dir/bin/ (default:
# the current build folder) and copies the framework's font into dir/Textures/Fonts/ when the
# target is built, so the program runs from there, started from any working folder.
function(velmo_runtime_tree target)
  cmake_parse_arguments(TREE "" "DIRECTORY" "" ${ARGN})
  if(NOT TREE_DIRECTORY)
    set(TREE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TREE_DIRECTORY}/bin)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMO_DATA_DIR}/Textures/Fonts ${TREE_DIRECTORY}/Textures/Fonts
    VERBATIM)
endfunction()
