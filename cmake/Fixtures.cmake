# olvar_fixture_plugin(<Name> CODE <4 chars> FLAVOUR <n> [SYNTH] [MIDI_OUT])
# One fixture VST3 plugin built from the shared fixture processor on the shared JUCE plugin library (see
# OlvarPlugin.cmake). Tests find the bundle through olvar_fixture_path(<var> <Name>) and must
# add_dependencies on <Name>_VST3.
function(olvar_fixture_plugin name)
    cmake_parse_arguments(ARG "SYNTH;MIDI_OUT" "CODE;FLAVOUR" "" ${ARGN})
    set(kind)
    if(ARG_SYNTH)
        list(APPEND kind SYNTH)
    endif()
    if(ARG_MIDI_OUT)
        list(APPEND kind MIDI_OUT)
    endif()
    olvar_plugin(${name} CODE ${ARG_CODE} ${kind} SOURCES ${OLVAR_FIXTURE_SOURCE})
    target_compile_definitions(${name} PRIVATE OLVAR_FIXTURE_FLAVOUR=${ARG_FLAVOUR})
endfunction()

# The path of a plugin target's .vst3 bundle (fixture or example), as a generator expression for compile
# definitions.
function(olvar_fixture_path var name)
    set(${var} "$<TARGET_GENEX_EVAL:${name}_VST3,$<TARGET_PROPERTY:${name}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        PARENT_SCOPE)
endfunction()

# olvar_bundle_paths(<target> <PREFIX> <Name>...)
# Gives a test executable the bundle path of each plugin target as <PREFIX>_<NAME> and builds them first.
function(olvar_bundle_paths target prefix)
    foreach(name ${ARGN})
        olvar_fixture_path(path ${name})
        string(TOUPPER ${name} upper)
        target_compile_definitions(${target} PRIVATE ${prefix}_${upper}="${path}")
        add_dependencies(${target} ${name}_VST3)
    endforeach()
endfunction()

# Gives a test executable the bundle path of every fixture as OLVAR_FIXTURE_<NAME> and builds the
# fixtures first.
function(olvar_fixture_dependencies target)
    olvar_bundle_paths(${target} OLVAR_FIXTURE
        OlvarTestSynth OlvarSideFx OlvarSixOut OlvarMonoSynth OlvarQuadFx OlvarGainFx)
endfunction()

# olvar_host_tests(<target> [LABEL <label>] [PLUGINS <names>] LINK <libraries> SOURCES <files>)
# A GoogleTest executable that hosts the real fixture plugins, labelled "host" unless told otherwise,
# with JUCE's message manager alive for the whole run. "audio" tests own a device and run one at a time.
# PLUGINS: other plugin targets to host instead of the fixtures (their paths as OLVAR_PLUGIN_<NAME>).
function(olvar_host_tests target)
    cmake_parse_arguments(ARG "" "LABEL" "LINK;SOURCES;PLUGINS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL host)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} olvar_juce_test_main olvar_test_support)
    if(ARG_PLUGINS)
        olvar_bundle_paths(${target} OLVAR_PLUGIN ${ARG_PLUGINS})
    else()
        olvar_fixture_dependencies(${target})
    endif()
    olvar_warnings(${target})
    if(ARG_LABEL STREQUAL "audio")
        gtest_discover_tests(${target} PROPERTIES LABELS audio RUN_SERIAL TRUE DISCOVERY_TIMEOUT 60)
    else()
        gtest_discover_tests(${target} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
