# The adapters that run the library's loop inside a host's own: libzorvanetic-glib
# (GLib, GTK programs) and libzorvanetic-qt (Qt 6). Each is built when its toolkit is
# installed; without it the core library, the tools and every other test build as
# before, and the configure step says what is left out.
# They are shared libraries over the shared core, so a static build leaves them out.
find_package(PkgConfig QUIET)
if(NOT ZV_SHARED)
  message(STATUS "Static build: the GLib and Qt adapters are built only with the shared library")
  return()
endif()
if(PkgConfig_FOUND)
  pkg_check_modules(ZV_GLIB QUIET IMPORTED_TARGET glib-2.0>=2.58)
  pkg_check_modules(ZV_GTK QUIET IMPORTED_TARGET gtk4)
endif()

# A shared library made of the subsystem's objects, linked against the core one;
# `component` names its install component (and its package).
function(zv_host_library name component)
  add_library(zorvanetic-${name} SHARED $<TARGET_OBJECTS:zv_${name}>)
  add_library(Zorvanetic::${name} ALIAS zorvanetic-${name})
  target_include_directories(zorvanetic-${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${ZV_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(zorvanetic-${name} PUBLIC zorvanetic PRIVATE ${ARGN})
  set_target_properties(zorvanetic-${name} PROPERTIES VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME ${name})
  target_link_options(zorvanetic-${name} PRIVATE "LINKER:--version-script=${ZV_EXPORT_MAP}")
  if(ZORVANETIC_INSTALL)
    install(TARGETS zorvanetic-${name} EXPORT Zorvanetic${name}Targets COMPONENT ${component}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(DIRECTORY include/zorvanetic/${name} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvanetic
            COMPONENT ${component})
    install(EXPORT Zorvanetic${name}Targets NAMESPACE Zorvanetic:: COMPONENT ${component}
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zorvanetic)
    configure_file(cmake/zorvanetic-${name}.pc.in ${PROJECT_BINARY_DIR}/zorvanetic-${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/zorvanetic-${name}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${component})
  endif()
endfunction()

if(ZV_GLIB_FOUND)
  zv_subsystem(glib platform automation PkgConfig::ZV_GLIB)
  zv_host_library(glib glib PkgConfig::ZV_GLIB)
  if(ZV_GTK_FOUND)
    add_executable(zorvanetic-gtk-example examples/gtk/price_lookup.cpp)
    target_link_libraries(zorvanetic-gtk-example PRIVATE zorvanetic-glib zorvanetic PkgConfig::ZV_GTK)
    set_target_properties(zorvanetic-gtk-example PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${PROJECT_BINARY_DIR}/examples)
  else()
    message(STATUS "GTK 4 not found (Debian libgtk-4-dev): the GTK example and its test are not built")
  endif()
else()
  message(STATUS "GLib 2 not found (Debian libglib2.0-dev): libzorvanetic-glib and its tests are not built")
endif()

find_package(Qt6 6.2 QUIET COMPONENTS Core Widgets)
if(Qt6_FOUND)
  zv_subsystem(qt platform automation Qt6::Core)
  zv_host_library(qt qt Qt6::Core)
  add_executable(zorvanetic-qt-example examples/qt/price_lookup.cpp)
  target_link_libraries(zorvanetic-qt-example PRIVATE zorvanetic-qt zorvanetic Qt6::Widgets)
  set_target_properties(zorvanetic-qt-example PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${PROJECT_BINARY_DIR}/examples)
else()
  message(STATUS "Qt 6 not found (Debian qt6-base-dev): libzorvanetic-qt, its example and its tests are not built")
endif()
