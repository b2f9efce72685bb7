# The tests of the portable build (ORVANE_PORTABLE_ONLY): those whose code
# under test is in orvane_portable (see src/CMakeLists.txt). Cross-built for
# Windows they run under Wine; scripts/windows-test lays out the Wine prefix
# that they expect and starts them.

# A host path as the built tests see it: under Wine the host's "/" is drive Z:.
function(orvane_test_path out path)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_CROSSCOMPILING AND WIN32)
  # Wine maps \\server\share onto <prefix>/dosdevices/unc/server/share; the
  # shares there are laid out beforehand by scripts/windows-test (see
  # storage/storage_fixture.h), because only then can Wine refuse to create
  # a share that is missing, as Windows does.
  orvane_test_path(windows_root "${ORVANE_WINEPREFIX}/dosdevices")
  set(prepared_shares 1)
else()
  set(windows_root "${CMAKE_BINARY_DIR}/windows-root")
  set(prepared_shares 0)
endif()
set(ORVANE_TEST_WINDOWS_ROOT "${windows_root}" CACHE PATH "Windows namespace root in tests")

orvane_build_constants(orvane_test_constants "${ORVANE_TEST_EMAIL}" "localhost"
                       "${ORVANE_TEST_IMAP_PORT}" "${ORVANE_TEST_WINDOWS_ROOT}")

# The tests of the portable modules (see src/CMakeLists.txt), with the
# support files that they or their fixtures include.
set(portable_test_sources)
foreach(module IN LISTS ORVANE_PORTABLE_MODULES)
  file(GLOB module_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*_test.cc")
  file(GLOB module_headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.h")
  list(APPEND portable_test_sources ${module_tests})
  foreach(file IN LISTS module_tests module_headers)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(STRINGS "${file}" support_includes REGEX "^#include \"support/[a-z0-9_]+\\.h\"")
    foreach(line IN LISTS support_includes)
      string(REGEX REPLACE "^#include \"support/([a-z0-9_]+)\\.h\".*" "\\1" helper "${line}")
      list(APPEND portable_test_sources "${CMAKE_CURRENT_SOURCE_DIR}/support/${helper}.cc")
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES portable_test_sources)
if(WIN32)
  list(FILTER portable_test_sources EXCLUDE REGEX "_posix_test\\.cc$")
else()
  list(FILTER portable_test_sources EXCLUDE REGEX "_win32_test\\.cc$")
endif()

orvane_test_path(data_dir "${CMAKE_CURRENT_SOURCE_DIR}/data")
orvane_test_path(exe_dir "${CMAKE_CURRENT_BINARY_DIR}")
add_executable(orvane_portable_tests ${portable_test_sources} $<TARGET_OBJECTS:orvane_test_constants>)
target_include_directories(orvane_portable_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(orvane_portable_tests PRIVATE orvane_portable GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(orvane_portable_tests PRIVATE
  ORVANE_TEST_DATA_DIR="${data_dir}"
  ORVANE_TEST_WINDOWS_ROOT="${ORVANE_TEST_WINDOWS_ROOT}"
  ORVANE_TEST_EXE_DIR="${exe_dir}"
  ORVANE_TEST_PREPARED_SHARES=${prepared_shares})
orvane_warnings(orvane_portable_tests)

# Prepared shares are shared by every test, so those tests take turns; the
# lock leaves the program checks below free to run beside them.
gtest_discover_tests(orvane_portable_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 120 RESOURCE_LOCK test_shares)

if(NOT WIN32)
  return()
endif()

# A stand-in for orvane.exe, which needs OpenSSL and ICU: built with the same
# resources (manifest and version) and started as a user starts the program,
# so that a script can look at what only a whole process shows.
add_executable(orvane_probe windows/program_probe.cc $<TARGET_OBJECTS:orvane_test_constants>)
orvane_add_resource(orvane_probe "${ORVANE_RESOURCE}")
target_link_libraries(orvane_probe PRIVATE orvane_portable)
orvane_warnings(orvane_probe)

if(CMAKE_CROSSCOMPILING)
  foreach(check console redirected)
    add_test(NAME windows_program_${check}
             COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows/program_test.sh" ${check} "$<TARGET_FILE:orvane_probe>")
    set_tests_properties(windows_program_${check} PROPERTIES TIMEOUT 120
      ENVIRONMENT "WINEPREFIX=${ORVANE_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  endforeach()
endif()
