# Libraries for the portable build (ORVANE_PORTABLE_ONLY), which needs neither
# OpenSSL nor ICU. A cross compiler finds no packages for its target, so the
# host's headers are used: nlohmann/json, spdlog (header-only by the
# definition below), fmt (its library part compiled here, portable/fmt.cc),
# and GoogleTest built from source.
set(ORVANE_HOST_INCLUDE_DIR "/usr/include" CACHE PATH "Host folder with nlohmann/, spdlog/ and fmt/ headers")
set(ORVANE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian: googletest)")

# Only those three folders, so that the host's C library headers never meet
# the cross compiler's.
set(header_dir "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${header_dir}")
foreach(library nlohmann spdlog fmt)
  if(NOT EXISTS "${ORVANE_HOST_INCLUDE_DIR}/${library}")
    message(FATAL_ERROR "${ORVANE_HOST_INCLUDE_DIR}/${library} is missing (scripts/deps installs it)")
  endif()
  file(CREATE_LINK "${ORVANE_HOST_INCLUDE_DIR}/${library}" "${header_dir}/${library}" SYMBOLIC)
endforeach()

add_library(orvane_header_libraries INTERFACE)
target_include_directories(orvane_header_libraries SYSTEM INTERFACE "${header_dir}")
target_compile_definitions(orvane_header_libraries INTERFACE SPDLOG_HEADER_ONLY)
# fmt compiled once rather than header-only in every file.
add_library(orvane_fmt STATIC "${CMAKE_CURRENT_LIST_DIR}/portable/fmt.cc")
target_include_directories(orvane_fmt SYSTEM PUBLIC "${header_dir}")
target_link_libraries(orvane_header_libraries INTERFACE orvane_fmt)

find_package(Threads REQUIRED)

if(ORVANE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ORVANE_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # GoogleTest 1.12 names its targets GTest::gtest, GTest::gmock and
  # GTest::gtest_main itself, as find_package(GTest) does.
endif()
