# Libraries for the MinGW-w64 cross build (cmake/mingw-w64-x86_64.cmake,
# scripts/windows-build). Debian has no MinGW builds of OpenSSL or ICU:
# scripts/windows-libraries builds static ones from Debian's source packages
# into ORVANE_MINGW_LIBRARIES. nlohmann/json, spdlog and fmt are the host's
# headers (header-only; fmt's library part compiled here, mingw/fmt.cc), and
# GoogleTest is built from Debian's sources.
set(ORVANE_MINGW_LIBRARIES "" CACHE PATH "Static MinGW OpenSSL and ICU (printed by scripts/windows-libraries)")
set(ORVANE_HOST_INCLUDE_DIR "/usr/include" CACHE PATH "Host folder with nlohmann/, spdlog/ and fmt/ headers")
set(ORVANE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian: googletest)")

set(prefix "${ORVANE_MINGW_LIBRARIES}")
foreach(file lib/libssl.a lib/libcrypto.a lib/libsicuuc.a lib/libsicudt.a
             include/openssl/ssl.h include/unicode/ucnv.h)
  if(NOT prefix OR NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "ORVANE_MINGW_LIBRARIES (\"${prefix}\") lacks ${file}: "
                        "give it the folder that scripts/windows-libraries prints")
  endif()
endforeach()

# What the libraries were built from (scripts/windows-libraries writes it),
# for the version resources and orvane-replay --version. A folder of other
# versions than the pin would ship what nobody asked for.
file(STRINGS "${prefix}/versions.txt" built_versions REGEX "^(openssl|icu) ")
set(ORVANE_LIBRARY_SOURCES "")
foreach(line IN LISTS built_versions)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 package)
  list(GET fields 1 version)
  string(TOUPPER "${package}" upper)
  if(NOT version STREQUAL ORVANE_${upper}_SOURCE)
    message(FATAL_ERROR "${prefix} holds ${package} ${version}, toolchain.env pins ${ORVANE_${upper}_SOURCE}: "
                        "run scripts/windows-libraries again")
  endif()
  list(APPEND ORVANE_LIBRARY_SOURCES "${package} ${version}")
endforeach()
list(JOIN ORVANE_LIBRARY_SOURCES ", " ORVANE_LIBRARY_SOURCES)

function(orvane_imported_library name file)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${prefix}/lib/${file}"
                                           INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include")
  target_link_libraries(${name} INTERFACE ${ARGN})
endfunction()
orvane_imported_library(OpenSSL::Crypto libcrypto.a ws2_32 crypt32 user32 advapi32 bcrypt)
orvane_imported_library(OpenSSL::SSL libssl.a OpenSSL::Crypto)
orvane_imported_library(orvane_icu_data libsicudt.a)
orvane_imported_library(ICU::uc libsicuuc.a orvane_icu_data)
# orvane uses only ICU's common library (conversion, case mapping, character
# properties), so scripts/windows-libraries builds no i18n library: the name
# stands for the common one.
add_library(ICU::i18n INTERFACE IMPORTED)
target_link_libraries(ICU::i18n INTERFACE ICU::uc)
# Static ICU: no dllimport in its headers.
set_target_properties(ICU::uc PROPERTIES INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)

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

# fmt compiled once rather than header-only in every file.
add_library(orvane_fmt STATIC "${CMAKE_CURRENT_LIST_DIR}/mingw/fmt.cc")
target_compile_definitions(orvane_fmt PRIVATE ORVANE_FMT_MAJOR=${ORVANE_FMT_MAJOR})
target_include_directories(orvane_fmt SYSTEM PUBLIC "${header_dir}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${header_dir}")
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY)
target_link_libraries(spdlog::spdlog INTERFACE orvane_fmt)

find_package(Threads REQUIRED)

if(ORVANE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ORVANE_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # GoogleTest 1.12 names its targets GTest::gtest, GTest::gmock and
  # GTest::gtest_main itself, as find_package(GTest) does.
endif()
