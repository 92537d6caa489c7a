# Our small fixes to JUCE 7.0.5's VST3 and LV2 clients (see DESIGN.md, "Patched JUCE"). They are applied at
# configure time to a copy inside the build folder; the installed JUCE is never touched. A patch
# that no longer applies stops the configure with an error: with a newer JUCE, drop the patch
# (or redo it) rather than ship the plug-in without it.

set(GRITLANTERN_JUCE_PATCH_DIR "${PROJECT_SOURCE_DIR}/cmake/juce-patches")
set(GRITLANTERN_JUCE_PATCHES
    vst3-wrapper-hardening.patch
    vst3-common-no-copy.patch
    lv2-scale-points.patch
    lv2-initial-values-and-maintainer.patch
    vst3-main-buses-stay-on.patch)
set(GRITLANTERN_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")

find_program(PATCH_PROGRAM patch REQUIRED)

file(REMOVE_RECURSE "${GRITLANTERN_PATCHED_JUCE}")
file(COPY "${JUCE_MODULES_DIR}/juce_audio_plugin_client" DESTINATION "${GRITLANTERN_PATCHED_JUCE}")
file(COPY "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
     DESTINATION "${GRITLANTERN_PATCHED_JUCE}/juce_audio_processors/format_types")

foreach(patch IN LISTS GRITLANTERN_JUCE_PATCHES)
    set(patch_file "${GRITLANTERN_JUCE_PATCH_DIR}/${patch}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    execute_process(
        COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --binary --fuzz=0 -d "${GRITLANTERN_PATCHED_JUCE}"
                -i "${patch_file}"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "JUCE patch ${patch} does not apply to ${JUCE_MODULES_DIR}:\n${patch_output}")
    endif()
endforeach()

# The format wrappers compile the plug-in client module's sources: take them from the copy.
foreach(wrapper IN ITEMS juce_audio_plugin_client_VST3 juce_audio_plugin_client_LV2)
    get_target_property(wrapper_sources ${wrapper} INTERFACE_SOURCES)
    list(TRANSFORM wrapper_sources
         REPLACE "^${JUCE_MODULES_DIR}/juce_audio_plugin_client/" "${GRITLANTERN_PATCHED_JUCE}/juce_audio_plugin_client/")
    set_target_properties(${wrapper} PROPERTIES INTERFACE_SOURCES "${wrapper_sources}")
    if(NOT wrapper_sources MATCHES "${GRITLANTERN_PATCHED_JUCE}")
        message(FATAL_ERROR "${wrapper} does not compile the patched JUCE plug-in client: ${wrapper_sources}")
    endif()
endforeach()

# Makes a target see the patched headers before the installed ones.
function(gritlantern_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${GRITLANTERN_PATCHED_JUCE}")
endfunction()
