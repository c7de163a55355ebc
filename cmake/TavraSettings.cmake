# Build settings that the program reads at run time (see OrvelCore/BuildSettings.h).
# Tests pass their own values to the parts that use them.
set(TAVRA_STORAGE_NAME "Tavra" CACHE STRING "Folder name of the data and cache folders")
set(TAVRA_VERSION_STRING "${PROJECT_VERSION}" CACHE STRING "Version shown to the user")

configure_file(
    "${CMAKE_CURRENT_SOURCE_DIR}/OrvelCore/BuildSettingsValues.h.in"
    "${CMAKE_CURRENT_BINARY_DIR}/generated/OrvelCore/BuildSettingsValues.h"
    @ONLY)
