# Warnings every target of ours gets; fatal when MESALO_WERROR is on (CI and scripts/test).
function(mesalo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast
                                           -Woverloaded-virtual -Wimplicit-fallthrough)
  if(MESALO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
