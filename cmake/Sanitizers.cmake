# One flag selects a sanitizer build for the whole tree (scripts/build --asan | --tsan | --fuzz).
if(OLVAR_SANITIZER STREQUAL "asan")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(OLVAR_SANITIZER STREQUAL "tsan")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(OLVAR_SANITIZER STREQUAL "fuzz")
    # The fuzz flavour (clang): libFuzzer's coverage in every object, ASan and UBSan, the standard library's
    # own checks (back() of an empty vector aborts). Only the fuzz targets link libFuzzer's main.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "OLVAR_SANITIZER=fuzz needs clang (scripts/build --fuzz sets it)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT OLVAR_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown OLVAR_SANITIZER '${OLVAR_SANITIZER}' (use asan, tsan or fuzz)")
endif()
