# Every library comes from the system (Debian packages) or from vcpkg on
# Windows (see vcpkg.json); nothing is downloaded at configure time.
find_package(OpenSSL 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(Threads REQUIRED)
# Token requests over HTTPS: libcurl on POSIX hosts, WinHTTP (a system
# library) on Windows.
if(NOT WIN32)
  find_package(CURL REQUIRED)
endif()
if(ORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
