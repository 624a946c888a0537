# The JUCE modules compile once, into one static library that the app, the
# tests, the benchmarks and the tools all link. Its compile definitions and
# include directories are re-exported so every consumer sees the same module
# configuration.
add_library(juce_lib STATIC)

# Debian's JUCE is built against the system's image and compression libraries
# instead of the copies JUCE embeds, so they have to be linked explicitly.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RIRUDOZI_SYSTEM_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

target_link_libraries(juce_lib
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::RIRUDOZI_SYSTEM_IMAGE_LIBS)

target_compile_definitions(juce_lib
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
    INTERFACE
        $<TARGET_PROPERTY:juce_lib,COMPILE_DEFINITIONS>)

target_include_directories(juce_lib
    INTERFACE
        $<TARGET_PROPERTY:juce_lib,INCLUDE_DIRECTORIES>)

set_target_properties(juce_lib PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# JUCE 7.0.5's AudioPluginInstance has a constructor template that recent Clang (22 here)
# rejects as soon as it reads the header, although nothing ever instantiates it. Parsing
# template bodies only when they are instantiated lets the Clang builds (the real-time and fuzz
# sanitizer trees) read JUCE 7 as GCC does; JUCE 8 builds are left as they are.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND JUCE_VERSION VERSION_LESS 8)
    target_compile_options(juce_lib PUBLIC -fdelayed-template-parsing)
endif()
