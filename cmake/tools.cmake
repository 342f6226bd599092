# zv_tool(<name> "<one-line description>" [LINK <libraries>]) declares the command-line
# tool built from tools/<name>/*.cpp: it runs from build/bin, finds the library next to
# it once installed, and gets a man page that the tool itself prints from the declarations
# of its --help ("<name> --man-page <description>"), so that the two cannot drift. A tool
# links the shared library unless LINK names what it uses instead (a subsystem's
# static library, whose private headers it may then include).

# The installed tools find the library through a run path relative to themselves,
# so an installed tree works under any prefix and library directory.
file(RELATIVE_PATH ZV_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

function(zv_tool name description)
  cmake_parse_arguments(TOOL "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/${name}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "zv_tool(${name}): tools/${name} has no sources")
  endif()
  add_executable(${name} ${sources})
  if(TOOL_LINK)
    target_link_libraries(${name} PRIVATE ${TOOL_LINK} zv_tools_common)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  else()
    target_link_libraries(${name} PRIVATE zorvanetic zv_tools_common)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
                                           INSTALL_RPATH "$ORIGIN/${ZV_BIN_TO_LIB}")
  set_property(GLOBAL APPEND PROPERTY ZV_TOOL_TARGETS ${name})
  if(ZORVANETIC_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND $<TARGET_FILE:${name}> --man-page ${description} > ${page}
    DEPENDS ${name}
    COMMENT "Man page ${name}.1"
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS ${page})
  set_property(GLOBAL APPEND PROPERTY ZV_MAN_TARGETS ${name}-man)
  if(ZORVANETIC_INSTALL)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endfunction()

# Every folder under tools/ except common/ must be declared with zv_tool.
function(zv_check_tools_declared)
  get_property(declared GLOBAL PROPERTY ZV_TOOL_TARGETS)
  file(GLOB dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
  foreach(dir ${dirs})
    get_filename_component(name ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND NOT name STREQUAL "common" AND NOT name IN_LIST declared)
      message(FATAL_ERROR "tools/${name} is not declared: add zv_tool(${name} \"what it does\") "
                          "to tools/CMakeLists.txt")
    endif()
  endforeach()
endfunction()
