# olvar_fixture_plugin(<Name> CODE <4 chars> FLAVOUR <n> [SYNTH] [MIDI_OUT])
# One fixture VST3 plugin built from the shared fixture processor. Tests find the bundle through
# olvar_fixture_path(<var> <Name>) and must add_dependencies on <Name>_VST3.
function(olvar_fixture_plugin name)
    cmake_parse_arguments(ARG "SYNTH;MIDI_OUT" "CODE;FLAVOUR" "" ${ARGN})
    if(ARG_MIDI_OUT)
        set(midi_out TRUE)
    else()
        set(midi_out FALSE)
    endif()
    if(ARG_SYNTH)
        set(synth TRUE)
        set(categories Instrument Synth)
    else()
        set(synth FALSE)
        set(categories Fx)
    endif()

    juce_add_plugin(${name}
        COMPANY_NAME "Olvar Labs"
        PLUGIN_MANUFACTURER_CODE Olvr
        PLUGIN_CODE ${ARG_CODE}
        PRODUCT_NAME ${name}
        FORMATS VST3
        IS_SYNTH ${synth}
        NEEDS_MIDI_INPUT ${synth}
        NEEDS_MIDI_OUTPUT ${midi_out}
        VST3_CATEGORIES ${categories}
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${name} PRIVATE ${OLVAR_FIXTURE_SOURCE})
    target_compile_definitions(${name} PUBLIC
        OLVAR_FIXTURE_FLAVOUR=${ARG_FLAVOUR}
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)
    target_link_libraries(${name}
        PRIVATE
            juce::juce_audio_processors
        PUBLIC
            juce::juce_recommended_config_flags)
endfunction()

# The path of a fixture's .vst3 bundle, as a generator expression for compile definitions.
function(olvar_fixture_path var name)
    set(${var} "$<TARGET_GENEX_EVAL:${name}_VST3,$<TARGET_PROPERTY:${name}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        PARENT_SCOPE)
endfunction()

# Gives a test executable the bundle path of every fixture as OLVAR_FIXTURE_<NAME> and builds the
# fixtures first.
function(olvar_fixture_dependencies target)
    foreach(name OlvarTestSynth OlvarSideFx OlvarSixOut OlvarMonoSynth OlvarQuadFx OlvarGainFx)
        olvar_fixture_path(path ${name})
        string(TOUPPER ${name} upper)
        target_compile_definitions(${target} PRIVATE OLVAR_FIXTURE_${upper}="${path}")
        add_dependencies(${target} ${name}_VST3)
    endforeach()
endfunction()

# olvar_host_tests(<target> [LABEL <label>] LINK <libraries> SOURCES <files>)
# A GoogleTest executable that hosts the real fixture plugins, labelled "host" unless told otherwise,
# with JUCE's message manager alive for the whole run. "audio" tests own a device and run one at a time.
function(olvar_host_tests target)
    cmake_parse_arguments(ARG "" "LABEL" "LINK;SOURCES" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL host)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} olvar_juce_test_main olvar_test_support)
    olvar_fixture_dependencies(${target})
    olvar_warnings(${target})
    if(ARG_LABEL STREQUAL "audio")
        gtest_discover_tests(${target} PROPERTIES LABELS audio RUN_SERIAL TRUE DISCOVERY_TIMEOUT 60)
    else()
        gtest_discover_tests(${target} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
