# olvar_library(<name> SOURCES <files> [DEPENDS <targets>] [TESTS <files>])
# A pure C++ library vren_<name> (alias vren::<name>) exposing its src/ folder, with warnings as errors,
# and, when tests are built, its GoogleTest executable labelled "unit".
function(olvar_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;TESTS" ${ARGN})
    set(target vren_${name})
    add_library(${target} STATIC ${ARG_SOURCES})
    add_library(vren::${name} ALIAS ${target})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    olvar_warnings(${target})

    if(OLVAR_BUILD_TESTS AND ARG_TESTS)
        add_executable(${target}_tests ${ARG_TESTS})
        target_link_libraries(${target}_tests PRIVATE ${target} olvar_test_support GTest::gtest_main)
        olvar_warnings(${target}_tests)
        # Reproducers of faults once found in the library's readers, replayed by its tests.
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/regressions)
            target_compile_definitions(${target}_tests PRIVATE
                OLVAR_REGRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/tests/regressions")
        endif()
        gtest_discover_tests(${target}_tests PROPERTIES LABELS unit)
    endif()
endfunction()
