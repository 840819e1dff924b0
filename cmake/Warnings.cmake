function(noisefit_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
  if(NOISEFIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
