# JUCE's modules are compiled once, into the static library olvar_juce, which every JUCE executable and
# test links. The modules are linked PRIVATE (PUBLIC would recompile every module source in each
# consumer); their definitions and include folders are re-exported as INTERFACE, the include folders as
# SYSTEM so JUCE's own warnings stay out of our builds.

# olvar_juce_library(<target> [SOURCES <files>] MODULES <juce modules> LINK <public libraries>
#                    DEFINITIONS <public definitions>)
# One static library of JUCE's modules (olvar_juce for the application and the tests, olvar_juce_plugin for
# the plugins): alias olvar::<target without "olvar_">, modules and JUCE's recommended flags PRIVATE,
# definitions PUBLIC, and both re-exported to consumers as INTERFACE, the include folders as SYSTEM.
function(olvar_juce_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;MODULES;LINK;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    string(REPLACE "olvar_" "" alias ${target})
    add_library(olvar::${alias} ALIAS ${target})
    list(TRANSFORM ARG_MODULES PREPEND juce::)
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES} juce::juce_recommended_config_flags
        PUBLIC ${ARG_LINK} Threads::Threads ${CMAKE_DL_LIBS})
    target_compile_definitions(${target} PUBLIC ${ARG_DEFINITIONS})
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()

# Every JUCE library here is built without these: without the first three the build pulls in GTK, curl or
# VST2 headers.
set(OLVAR_JUCE_COMMON_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

find_package(PkgConfig REQUIRED)
pkg_check_modules(OLVAR_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

olvar_juce_library(olvar_juce
    MODULES
        juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
        juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils
    LINK
        PkgConfig::OLVAR_CODECS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    DEFINITIONS
        ${OLVAR_JUCE_COMMON_DEFINITIONS}
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_ALSA=1
        JUCE_JACK=1)
