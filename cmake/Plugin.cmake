# The plug-in: embedded resources, the JUCE plug-in target (VST3 + Standalone) and its shared code.

find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
include(cmake/PatchedJuce.cmake)

# The embedded catalogue. The order is the resource index order the code relies on: images,
# fonts and the two lamp images, then the twenty profiles alphabetically.
set(GRITLANTERN_RESOURCE_FILES
    about.png background.png background_new.png info.png info_clicked.png
    lefty.png lefty_clicked.png lefty_hover.png light.png orangeknob101.png pedal_toggle.png
    righty.png righty_clicked.png righty_hover.png
    Roboto-Regular.ttf Michroma-Regular.ttf TG-BloodHound.ttf barcadboldital.ttf
    lightA.png lightB.png
    BOOST.nam CLSSC.nam DRIVE.nam DUEL.nam FATTY.nam FULL.nam GLASS.nam GNAR.nam GRAY.nam GREEN.nam
    HAMRD.nam KENT.nam LINE.nam LOVE.nam MOD.nam PREC.nam PUSH.nam SCREM.nam SING.nam SPARK.nam)

set(resource_paths "")
foreach(file IN LISTS GRITLANTERN_RESOURCE_FILES)
    set(path "${PROJECT_SOURCE_DIR}/Resources/${file}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Missing resource: Resources/${file}")
    endif()
    list(APPEND resource_paths "${path}")
endforeach()

juce_add_binary_data(GritlanternBinaryData NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${resource_paths})
# JUCE regenerates the embedded data only when the list of files changes; a retrained profile or a
# redrawn image must regenerate it too.
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_GritlanternBinaryData/JuceLibraryCode/BinaryData1.cpp"
    DEPENDS ${resource_paths}
    APPEND)

# LV2 next to VST3 and Standalone, for the hosts that prefer it (Ardour, Carla, Qtractor, jalv).
option(GRITLANTERN_LV2 "Build the LV2 plug-in too" ON)
set(gritlantern_formats VST3 Standalone)
if(GRITLANTERN_LV2)
    list(APPEND gritlantern_formats LV2)
endif()

juce_add_plugin(GRITLANTERN
    PRODUCT_NAME "GRITLANTERN"
    COMPANY_NAME "Quillfen Sound"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    VERSION 3.2.0
    PLUGIN_MANUFACTURER_CODE Qlfn
    PLUGIN_CODE gLt4
    FORMATS ${gritlantern_formats}
    LV2URI "https://quillfen.example/plugins/gritlantern"
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

gritlantern_use_patched_juce(GRITLANTERN_VST3)
if(GRITLANTERN_LV2)
    gritlantern_use_patched_juce(GRITLANTERN_LV2)
    # JUCE 7.0.5's wrapper sees a default URI (the plug-in's name) before its generated header
    # names ours; the definition on the wrapper target comes first.
    # The manifest's maintainer: the maker's site and address, which the VST3 factory leaves empty.
    target_compile_definitions(GRITLANTERN_LV2 PRIVATE
        JucePlugin_LV2URI="https://quillfen.example/plugins/gritlantern"
        GRITLANTERN_LV2_HOMEPAGE="https://quillfen.example/"
        GRITLANTERN_LV2_MBOX="mailto:dev@quillfen.example")
endif()

target_sources(GRITLANTERN PRIVATE
    source/CaptureState.cpp
    source/PluginProcessor.cpp
    source/PluginProcessorLoader.cpp
    source/ParameterText.cpp
    source/PedalStage.cpp
    source/ProcessorParameters.cpp
    source/StateBlob.cpp
    source/audio/BiquadPairBlocks.cpp
    source/audio/OutputStage.cpp
    source/audio/RBJHighPass.cpp
    source/audio/RollingRmsDetector.cpp
    source/audio/SampleBlocks.cpp
    source/models/Capture.cpp
    source/models/FixedRateNamIsland.cpp
    source/models/LagrangeRing.cpp
    source/models/ResamplingNAM.cpp
    source/models/ProfileCatalogue.cpp
    source/presets/CurrentPreset.cpp
    source/presets/FactoryPresets.cpp
    source/presets/PresetFiles.cpp)

# The audio path is built at -O3 in every configuration, so the development and test builds run
# the same vectorised loops as the shipped one (contraction stays off: the sound is the same).
# Nothing here unmasks floating-point traps, so the compiler may treat compares as trap-free: the
# loops that bound samples with plain compares then vectorise, and every result stays the same.
set_source_files_properties(
    source/PluginProcessor.cpp
    source/PedalStage.cpp
    source/audio/BiquadPairBlocks.cpp
    source/audio/OutputStage.cpp
    source/audio/RBJHighPass.cpp
    source/audio/RollingRmsDetector.cpp
    source/audio/SampleBlocks.cpp
    source/models/FixedRateNamIsland.cpp
    source/models/LagrangeRing.cpp
    source/models/ResamplingNAM.cpp
    TARGET_DIRECTORY GRITLANTERN
    PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-O3;-ffp-contract=off;-fno-trapping-math>")

if(EXISTS "${PROJECT_SOURCE_DIR}/source/PluginEditor.cpp")
    file(GLOB editor_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/source/editor/*.cpp")
    target_sources(GRITLANTERN PRIVATE source/PluginEditor.cpp ${editor_sources})
    target_compile_definitions(GRITLANTERN PUBLIC GRITLANTERN_HAS_EDITOR=1)
endif()

target_include_directories(GRITLANTERN PUBLIC "${PROJECT_SOURCE_DIR}/source")

target_compile_definitions(GRITLANTERN
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)

# The JUCE modules are compiled once, here. They are linked privately on purpose: a public link
# would compile every module again into each test and tool that links the shared code. Those
# consumers take the module headers and settings with
# $<TARGET_PROPERTY:GRITLANTERN,INCLUDE_DIRECTORIES> and ...,COMPILE_DEFINITIONS>.
target_link_libraries(GRITLANTERN
    PRIVATE
        GritlanternBinaryData
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_recommended_warning_flags
    PUBLIC
        nam
        noise_gate
        juce::juce_recommended_config_flags)

if(GRITLANTERN_LTO)
    target_link_libraries(GRITLANTERN PUBLIC juce::juce_recommended_lto_flags)
    # The link-time pass runs its partitions on every core instead of one after another.
    target_link_options(GRITLANTERN PUBLIC "$<$<AND:$<CONFIG:Release>,$<CXX_COMPILER_ID:GNU>>:-flto=auto>")
endif()

# Code that tests and tools link besides the plug-in's shared code: the generated BinaryData.
target_include_directories(GRITLANTERN PUBLIC "$<TARGET_PROPERTY:GritlanternBinaryData,INTERFACE_INCLUDE_DIRECTORIES>")

if(EXISTS "${PROJECT_SOURCE_DIR}/tools/render/CMakeLists.txt")
    add_subdirectory(tools/render)
endif()
