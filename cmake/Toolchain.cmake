# Reads toolchain.env, the one pin of the toolchain and of the libraries
# built from source, into CMake variables of the same names.
set(ORVANE_TOOLCHAIN_PIN "${CMAKE_CURRENT_LIST_DIR}/../toolchain.env")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_TOOLCHAIN_PIN}")
file(STRINGS "${ORVANE_TOOLCHAIN_PIN}" pin_lines REGEX "^ORVANE_[A-Z_]+=")
foreach(line IN LISTS pin_lines)
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(name ORVANE_DEBIAN_RELEASE ORVANE_LLVM_VERSION ORVANE_FMT_MAJOR ORVANE_OPENSSL_SOURCE ORVANE_ICU_SOURCE)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "toolchain.env names no ${name}")
  endif()
endforeach()
