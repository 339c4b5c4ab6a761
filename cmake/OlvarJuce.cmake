# JUCE's modules are compiled once, into the static library olvar_juce, which every JUCE executable and
# test links. The modules are linked PRIVATE (PUBLIC would recompile every module source in each
# consumer); their definitions and include folders are re-exported as INTERFACE, the include folders as
# SYSTEM so JUCE's own warnings stay out of our builds.

find_package(PkgConfig REQUIRED)
pkg_check_modules(OLVAR_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

add_library(olvar_juce STATIC)
add_library(olvar::juce ALIAS olvar_juce)

target_link_libraries(olvar_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::OLVAR_CODECS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        Threads::Threads
        ${CMAKE_DL_LIBS})

# Without the first three the build pulls in GTK, curl or VST2 headers.
target_compile_definitions(olvar_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_ALSA=1
    JUCE_JACK=1)

target_compile_definitions(olvar_juce INTERFACE
    $<TARGET_PROPERTY:olvar_juce,COMPILE_DEFINITIONS>)
target_include_directories(olvar_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:olvar_juce,INCLUDE_DIRECTORIES>)

