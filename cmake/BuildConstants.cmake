# Writes one translation unit that defines the build constants, so that the
# same library can be linked against the real account (orvane) or against a
# loopback test server (the test executables).
function(orvane_build_constants target email server port windows_root)
  set(ORVANE_CONST_EMAIL "${email}")
  set(ORVANE_CONST_IMAP_SERVER "${server}")
  set(ORVANE_CONST_IMAP_PORT "${port}")
  set(ORVANE_CONST_WINDOWS_ROOT "${windows_root}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cc")
  configure_file("${PROJECT_SOURCE_DIR}/src/config/build_constants.cc.in" "${out}" @ONLY)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
