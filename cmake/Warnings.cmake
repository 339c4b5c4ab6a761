# Warnings are errors for our own code. Apply with olvar_warnings(<target>).
set(OLVAR_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wpedantic -Werror)

function(olvar_warnings target)
    target_compile_options(${target} PRIVATE ${OLVAR_WARNING_FLAGS})
endfunction()

# The same for some source files only, where their target also compiles JUCE's own sources (a plugin's
# shared code target compiles JUCE's plugin utilities). Call in the directory that adds the files.
function(olvar_source_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${OLVAR_WARNING_FLAGS}")
endfunction()
