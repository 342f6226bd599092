# What `cmake --install` puts under the prefix: the library, its headers (with the
# generated version.h), a CMake package (find_package(Zorvanetic 5 CONFIG)) and a
# pkg-config file. The tools and their man pages install themselves (cmake/tools.cmake).
# Each file belongs to an install component, which is one Debian package (cmake/debian.cmake):
# `runtime` the shared library, `development` what building against it needs.
include(CMakePackageConfigHelpers)

set(ZV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zorvanetic)

install(TARGETS zorvanetic EXPORT ZorvaneticTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/zorvanetic ${ZV_GENERATED_INCLUDE_DIR}/zorvanetic
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        PATTERN "glib" EXCLUDE PATTERN "qt" EXCLUDE)  # with their own libraries
install(EXPORT ZorvaneticTargets NAMESPACE Zorvanetic:: DESTINATION ${ZV_CMAKE_PACKAGE_DIR}
        COMPONENT development)

# What a static library's consumers must link besides it (the CMake package finds the
# threads library itself; c-ares is linked by name).
if(ZV_SHARED)
  set(ZV_STATIC FALSE)
  set(ZV_PC_LIBS_PRIVATE "")
else()
  set(ZV_STATIC TRUE)
  set(ZV_PC_LIBS_PRIVATE "-lcares -lssl -lcrypto -pthread")
  foreach(lib ${CMAKE_DL_LIBS})
    string(APPEND ZV_PC_LIBS_PRIVATE " -l${lib}")
  endforeach()
endif()
configure_package_config_file(cmake/ZorvaneticConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZorvaneticConfig.cmake INSTALL_DESTINATION ${ZV_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZorvaneticConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZorvaneticConfig.cmake
              ${PROJECT_BINARY_DIR}/ZorvaneticConfigVersion.cmake
        DESTINATION ${ZV_CMAKE_PACKAGE_DIR} COMPONENT development)

# The pkg-config file finds the prefix relative to itself, so the installed tree
# can be moved and `cmake --install --prefix` works, unless a directory is absolute.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZV_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ZV_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZV_PC_PREFIX "\${pcfiledir}/${up}")
  set(ZV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/zorvanetic.pc.in ${PROJECT_BINARY_DIR}/zorvanetic.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvanetic.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
