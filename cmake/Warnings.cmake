# Warnings are errors for our own code. Apply with olvar_warnings(<target>).
function(olvar_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wpedantic -Werror)
endfunction()
