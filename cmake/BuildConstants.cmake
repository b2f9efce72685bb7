# Writes one translation unit that defines the build constants, so that the
# same library can be linked against the real account (orvane) or against a
# loopback test server (the test executables). The time limits of the
# mailbox connection are set here alone (MailboxEndpoint takes them as its
# defaults): 30 s to connect and 120 s for a reply unless CONNECT_TIMEOUT_MS
# and REPLY_TIMEOUT_MS are given; the test build shortens them so that runs
# against a stalled server end in seconds. PORT_VARIABLE names an
# environment variable that, when set, overrides the port at start: only
# test builds give it, so that each run can dial a free port of its own.
function(orvane_build_constants target email server port windows_root)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "CONNECT_TIMEOUT_MS;REPLY_TIMEOUT_MS;PORT_VARIABLE" "")
  set(ORVANE_CONST_EMAIL "${email}")
  set(ORVANE_CONST_IMAP_SERVER "${server}")
  set(ORVANE_CONST_IMAP_PORT "${port}")
  set(ORVANE_CONST_WINDOWS_ROOT "${windows_root}")
  set(ORVANE_CONST_CONNECT_TIMEOUT_MS 30000)
  set(ORVANE_CONST_REPLY_TIMEOUT_MS 120000)
  if(DEFINED arg_CONNECT_TIMEOUT_MS)
    set(ORVANE_CONST_CONNECT_TIMEOUT_MS "${arg_CONNECT_TIMEOUT_MS}")
  endif()
  if(DEFINED arg_REPLY_TIMEOUT_MS)
    set(ORVANE_CONST_REPLY_TIMEOUT_MS "${arg_REPLY_TIMEOUT_MS}")
  endif()
  set(ORVANE_CONST_PORT_VARIABLE "${arg_PORT_VARIABLE}")
  set(ORVANE_CONST_LIBRARY_SOURCES "${ORVANE_LIBRARY_SOURCES}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cc")
  configure_file("${PROJECT_SOURCE_DIR}/src/constants/build_constants.cc.in" "${out}" @ONLY)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
