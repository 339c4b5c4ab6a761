# olvar_view_tests(<target> [FIXTURES] LINK <libraries> SOURCES <files>)
# A GoogleTest executable that renders real components (label "gui", run under Xvfb), with JUCE's message
# manager alive for the whole run. Screenshots go to <build>/screenshots (OLVAR_SCREENSHOT_DIR).
# FIXTURES: the fixture plugins are built first and their bundle paths given (OLVAR_FIXTURE_<NAME>).
function(olvar_view_tests target)
    cmake_parse_arguments(ARG "FIXTURES" "" "LINK;SOURCES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} olvar_rack_ui olvar_juce_test_main olvar_test_support)
    target_compile_definitions(${target} PRIVATE OLVAR_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    if(ARG_FIXTURES)
        olvar_fixture_dependencies(${target})
    endif()
    olvar_warnings(${target})
    gtest_discover_tests(${target} PROPERTIES LABELS gui DISCOVERY_TIMEOUT 60)
endfunction()
