# Applied to our own targets only, so that warnings in system headers stay quiet.
# C++ only: a resource compiler (orvane.rc on Windows) takes none of these.
function(orvane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:/W4;/utf-8>")
  else()
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic>")
  endif()
endfunction()
