# Helpers that turn the folder layout into targets, so that adding a file never
# needs an edit here: src/<name>/*.cpp is subsystem <name>, tests/<name>/*.cpp is one
# test binary, bench/*.cpp one benchmark each. Tools are declared in tools/CMakeLists.txt.

function(zv_subsystem name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(zv_${name} STATIC ${sources})
  target_include_directories(zv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${ZV_GENERATED_INCLUDE_DIR}
                                        PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # GNU unique symbols would keep the shared library mapped after dlclose.
  target_compile_options(zv_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  set(deps)
  foreach(dep ${ARGN})
    if(TARGET zv_${dep})
      list(APPEND deps zv_${dep})
    else()
      list(APPEND deps ${dep})
    endif()
  endforeach()
  target_link_libraries(zv_${name} PUBLIC ${deps})
endfunction()

function(zv_tests)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(zv_test_support STATIC ${support} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(zv_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(zv_test_support PUBLIC zv_platform zv_automation GTest::gtest GTest::gmock)
  target_compile_definitions(zv_test_support PRIVATE ZV_BINARY_DIR="${PROJECT_BINARY_DIR}")

  file(GLOB test_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)
  foreach(dir ${test_dirs})
    get_filename_component(name ${dir} NAME)
    if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "support")
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    # The host-loop adapters' suites need their toolkit; without it they are left out.
    if((name STREQUAL "glib" OR name STREQUAL "qt") AND NOT TARGET zv_${name})
      message(STATUS "tests/${name} skipped: libzorvanetic-${name} not built (its toolkit is missing)")
      continue()
    endif()
    add_executable(${name}_tests ${sources})
    if(name STREQUAL "glib" OR name STREQUAL "qt")
      # They drive calls between the controls inside the toolkit's loop.
      target_link_libraries(${name}_tests PRIVATE zv_${name} zv_surface)
      get_property(tools GLOBAL PROPERTY ZV_TOOL_TARGETS)
      add_dependencies(${name}_tests ${tools})
      if(TARGET zorvanetic-gtk-example AND name STREQUAL "glib")
        add_dependencies(${name}_tests zorvanetic-gtk-example)
        find_package(PNG REQUIRED)
        target_link_libraries(${name}_tests PRIVATE PNG::PNG)
        target_compile_definitions(${name}_tests PRIVATE
          ZV_GTK_EXAMPLE="$<TARGET_FILE:zorvanetic-gtk-example>")
      endif()
      if(TARGET zorvanetic-qt-example AND name STREQUAL "qt")
        add_dependencies(${name}_tests zorvanetic-qt-example)
        target_compile_definitions(${name}_tests PRIVATE
          ZV_QT_EXAMPLE="$<TARGET_FILE:zorvanetic-qt-example>")
      endif()
    elseif(TARGET zv_${name})
      target_link_libraries(${name}_tests PRIVATE zv_${name})
    else()
      # e2e and other cross-cutting suites see every subsystem.
      target_link_libraries(${name}_tests PRIVATE zv_surface)
    endif()
    target_link_libraries(${name}_tests PRIVATE zv_test_support GTest::gtest_main ${CMAKE_DL_LIBS})
    # Tests may reach a subsystem's internals through its private headers in src/.
    target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${name}_tests PRIVATE
      ZV_BINARY_DIR="${PROJECT_BINARY_DIR}"
      ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ZV_LIBRARY_PATH="$<TARGET_FILE:zorvanetic>"
      ZV_LIBRARY_SONAME_PATH="$<TARGET_SONAME_FILE:zorvanetic>")
    # Only the suites that start the tools or load the shared library wait for them.
    if(name STREQUAL "client" AND TARGET zorvanetic-call)
      add_dependencies(${name}_tests zorvanetic-call)
    elseif(name STREQUAL "server" AND TARGET zorvanetic-serve)
      add_dependencies(${name}_tests zorvanetic-serve)
    elseif(name STREQUAL "surface" OR name STREQUAL "e2e" OR name STREQUAL "package")
      get_property(tools GLOBAL PROPERTY ZV_TOOL_TARGETS)
      add_dependencies(${name}_tests zorvanetic ${tools})
      # The man page tests read the pages the build made.
      get_property(pages GLOBAL PROPERTY ZV_MAN_TARGETS)
      if(name STREQUAL "e2e" AND pages)
        add_dependencies(${name}_tests ${pages})
      endif()
    endif()
    if(name STREQUAL "surface")
      # The face pictures are written as PNG files for a person to look at.
      find_package(PNG REQUIRED)
      target_link_libraries(${name}_tests PRIVATE PNG::PNG)
    endif()
    if(name STREQUAL "package")
      # The consumer tests build a project of their own against an installed copy.
      target_compile_definitions(${name}_tests PRIVATE
        ZV_CMAKE_COMMAND="${CMAKE_COMMAND}"
        ZV_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
        ZV_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
        ZV_SANITIZE=$<BOOL:${ZORVANETIC_SANITIZE}>
        ZV_VERSION_TEXT="${PROJECT_VERSION}"
        ZV_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
        ZV_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
        ZV_INSTALL_INCLUDEDIR="${CMAKE_INSTALL_INCLUDEDIR}"
        ZV_INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}")
    endif()
    # Test names are the case names the tests print, never a dump of the parameter.
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

function(zv_benchmarks)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks skipped")
    return()
  endif()
  # The benchmarks drive processes with the tests' helpers.
  if(NOT TARGET zv_test_support)
    message(STATUS "Tests not built: benchmarks skipped")
    return()
  endif()
  # bench/support: what several benchmarks share.
  file(GLOB support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/support/*.cpp)
  add_library(zv_bench_support STATIC ${support} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(zv_bench_support PUBLIC ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(zv_bench_support PUBLIC zv_test_support)

  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_.*" "" subsystem ${name})
    # A host-loop adapter's benchmark needs the adapter (and its toolkit).
    if((subsystem STREQUAL "glib" OR subsystem STREQUAL "qt") AND NOT TARGET zv_${subsystem})
      message(STATUS "bench/${name}.cpp skipped: libzorvanetic-${subsystem} not built")
      continue()
    endif()
    add_executable(bench_${name} ${source})
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(bench_${name} PRIVATE zv_bench_support)
    # bench/<subsystem>_*.cpp links that subsystem; any other benchmark links everything.
    if(subsystem STREQUAL "glib" OR subsystem STREQUAL "qt")
      target_link_libraries(bench_${name} PRIVATE zv_${subsystem} zv_surface)
    elseif(TARGET zv_${subsystem})
      target_link_libraries(bench_${name} PRIVATE zv_${subsystem})
    else()
      target_link_libraries(bench_${name} PRIVATE zv_surface)
    endif()
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
    target_compile_definitions(bench_${name} PRIVATE ZV_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  endforeach()

  # bench/peers/<name>.cpp: the programs the benchmarks measure against, each a
  # process of its own (build/bench/peers/<name>, underscores as dashes).
  file(GLOB peers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/peers/*.cpp)
  foreach(source ${peers})
    get_filename_component(name ${source} NAME_WE)
    string(REPLACE "_" "-" peer ${name})
    add_executable(peer_${name} ${source})
    target_link_libraries(peer_${name} PRIVATE zv_surface)
    set_target_properties(peer_${name} PROPERTIES OUTPUT_NAME ${peer}
                          RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench/peers)
    list(APPEND peer_targets peer_${name})
  endforeach()
  if(TARGET bench_calls_bench)
    get_property(tools GLOBAL PROPERTY ZV_TOOL_TARGETS)
    add_dependencies(bench_calls_bench ${peer_targets} ${tools})
  endif()
endfunction()
