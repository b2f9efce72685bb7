# Every library comes from the system (Debian packages) or from vcpkg on
# Windows (see vcpkg.json); nothing is downloaded at configure time.
find_package(OpenSSL 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(Threads REQUIRED)

# The Debian source packages of the OpenSSL and ICU linked, for
# orvane-replay --version; empty where dpkg does not know them.
set(ORVANE_LIBRARY_SOURCES "")
find_program(ORVANE_DPKG_QUERY dpkg-query)
if(ORVANE_DPKG_QUERY)
  foreach(pair openssl:libssl-dev icu:libicu-dev)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 package)
    execute_process(COMMAND "${ORVANE_DPKG_QUERY}" -W "-f=\${source:Version}" ${package}
                    OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND version)
      list(APPEND ORVANE_LIBRARY_SOURCES "${source} ${version}")
    endif()
  endforeach()
  list(JOIN ORVANE_LIBRARY_SOURCES ", " ORVANE_LIBRARY_SOURCES)
endif()
# Token requests over HTTPS: libcurl on POSIX hosts, WinHTTP (a system
# library) on Windows.
if(NOT WIN32)
  find_package(CURL REQUIRED)
endif()
if(ORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
