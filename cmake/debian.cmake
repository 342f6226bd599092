# Debian packages, one per install component, made by CPack's DEB generator (`make package`,
# or `cpack -G DEB` in a build tree configured with -DCMAKE_INSTALL_PREFIX=/usr):
#
#   component    package                 what it holds
#   runtime      libzorvanetic<soname>   the shared library, its licence and changelog
#   development  libzorvanetic-dev       headers, CMake package, pkg-config file, the
#                                        development link (or the static library)
#   tools        zorvanetic-tools        the command-line tools and their man pages
#   python       python3-zorvanetic      the Python module
#
#   glib         libzorvanetic-glib5     the GLib adapter, with its development files
#   qt           libzorvanetic-qt5       the Qt adapter, with its development files
#
# Another library of the project adds its own package the same way: it installs its files
# with COMPONENT <name> and is declared in zv_deb_finish below with
#   zv_deb_package(<name> <package> <section> "<one-line summary>" [DEPENDS <component>...])
# (a component of its own for its development files makes a -dev package apart). Depends on
# other libraries come from dpkg-shlibdeps; on the project's own packages from DEPENDS,
# always on the exact same version. The top-level CMakeLists.txt calls zv_deb_finish() last.

set(ZV_DEB_SOVERSION ${PROJECT_VERSION_MAJOR})

# Declares Debian package `package` made of install component `component`.
function(zv_deb_package component package section summary)
  cmake_parse_arguments(DEB "" "" "DEPENDS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZV_DEB_COMPONENTS ${component})
  set_property(GLOBAL PROPERTY ZV_DEB_${component}_PACKAGE ${package})
  set_property(GLOBAL PROPERTY ZV_DEB_${component}_SECTION ${section})
  set_property(GLOBAL PROPERTY ZV_DEB_${component}_SUMMARY "${summary}")
  set_property(GLOBAL PROPERTY ZV_DEB_${component}_DEPENDS "${DEB_DEPENDS}")
endfunction()

if(ZV_SHARED)
  zv_deb_package(runtime libzorvanetic${ZV_DEB_SOVERSION} libs
                 "Zorvanetic: calls named functions of other programs over TCP (library)")
  zv_deb_package(development libzorvanetic-dev libdevel
                 "Zorvanetic: development files (headers, CMake and pkg-config)"
                 DEPENDS runtime)
else()
  zv_deb_package(development libzorvanetic-dev libdevel
                 "Zorvanetic: development files and the static library")
endif()
set(ZV_DEB_RUNTIME_DEPENDS)
if(ZV_SHARED)
  set(ZV_DEB_RUNTIME_DEPENDS DEPENDS runtime)
endif()
if(ZORVANETIC_TOOLS)
  zv_deb_package(tools zorvanetic-tools net
                 "Zorvanetic: tools to make calls, serve, load-test and print the type library"
                 ${ZV_DEB_RUNTIME_DEPENDS})
endif()
if(ZORVANETIC_PYTHON)
  zv_deb_package(python python3-zorvanetic python "Zorvanetic: Python 3 module"
                 ${ZV_DEB_RUNTIME_DEPENDS})
endif()

# Installs each package's copyright and changelog and sets CPack up for every package declared.
macro(zv_deb_finish)
  # The host-loop adapters (cmake/host_loops.cmake): each one component, library and
  # development files together, so one package each.
  if(TARGET zorvanetic-glib)
    zv_deb_package(glib libzorvanetic-glib${ZV_DEB_SOVERSION} libs
                   "Zorvanetic: runs the library's loop inside a GLib main loop" DEPENDS development)
  endif()
  if(TARGET zorvanetic-qt)
    zv_deb_package(qt libzorvanetic-qt${ZV_DEB_SOVERSION} libs
                   "Zorvanetic: runs the library's loop inside a Qt 6 event loop" DEPENDS development)
  endif()
  # Every package carries the licence as its copyright file and the changelog, compressed
  # as Debian keeps it (gzip -n: the same bytes on every build).
  set(ZV_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  find_program(ZV_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${ZV_DEB_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
    COMMAND ${ZV_GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${ZV_DEB_CHANGELOG}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    COMMENT "Compressed changelog for the packages")
  add_custom_target(zv_deb_changelog ALL DEPENDS ${ZV_DEB_CHANGELOG})

  get_property(ZV_DEB_COMPONENTS GLOBAL PROPERTY ZV_DEB_COMPONENTS)
  foreach(component ${ZV_DEB_COMPONENTS})
    get_property(package GLOBAL PROPERTY ZV_DEB_${component}_PACKAGE)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            RENAME copyright COMPONENT ${component})
    install(FILES ${ZV_DEB_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME zorvanetic)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "Zorvanetic maintainers <maintainers@zorvanetic.invalid>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Calls named functions of other programs over TCP")
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${ZV_DEB_COMPONENTS})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # The library's shlibs file lets other packages' dpkg-shlibdeps depend on it.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # dpkg-shlibdeps finds the library of this build in the build tree; the packages that
  # link it depend on its package through their components' DEPENDS.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  foreach(component ${ZV_DEB_COMPONENTS})
    string(TOUPPER ${component} upper)
    get_property(package GLOBAL PROPERTY ZV_DEB_${component}_PACKAGE)
    get_property(section GLOBAL PROPERTY ZV_DEB_${component}_SECTION)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  endforeach()
  # What shlibdeps cannot see: the static library's own links, the module's interpreter.
  if(NOT ZV_SHARED)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc-ares-dev")
  endif()
  # The extension is built for one version of the interpreter: that one, and no later.
  if(ZORVANETIC_PYTHON)
    execute_process(
      COMMAND ${Python_EXECUTABLE} -c
              "import sys; v = sys.version_info; print(f'{v[0]}.{v[1]};{v[0]}.{v[1] + 1}')"
      OUTPUT_VARIABLE ZV_DEB_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(GET ZV_DEB_PYTHON 0 ZV_DEB_PYTHON_THIS)
    list(GET ZV_DEB_PYTHON 1 ZV_DEB_PYTHON_NEXT)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${ZV_DEB_PYTHON_THIS}~), python3 (<< ${ZV_DEB_PYTHON_NEXT})")
  endif()

  include(CPack)
  foreach(component ${ZV_DEB_COMPONENTS})
    get_property(summary GLOBAL PROPERTY ZV_DEB_${component}_SUMMARY)
    get_property(depends GLOBAL PROPERTY ZV_DEB_${component}_DEPENDS)
    cpack_add_component(${component} DESCRIPTION "${summary}" DEPENDS ${depends})
  endforeach()
endmacro()
