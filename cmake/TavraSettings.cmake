# Build settings that the program reads at run time (see OrvelCore/Base/BuildSettings.h).
# Tests pass their own values to the parts that use them.
set(TAVRA_STORAGE_NAME "Tavra" CACHE STRING "Folder name of the data and cache folders")
set(TAVRA_VERSION_STRING "${PROJECT_VERSION}" CACHE STRING "Version shown to the user")
set(TAVRA_BUILD_NUMBER "" CACHE STRING "Build id shown beside the version; empty: the checkout's commit")
# Where feedback goes: the one recipient of the feedback form's mail.
set(TAVRA_SUPPORT_EMAIL "support@velmorecraft.com" CACHE STRING "Recipient of feedback mail")
# The two pages of the maker's web site that the About pane opens.
set(TAVRA_PRIVACY_URL "https://tavra.velmorecraft.com/privacy" CACHE STRING "Address of the privacy page")
set(TAVRA_CHANGELOG_URL "https://tavra.velmorecraft.com/changelog" CACHE STRING "Address of the change log")
# The signed remote rules file (https only) and the Base64 of its raw 32-byte Ed25519 public
# key. The signature is fetched from the same address with ".sig" added. An empty key turns
# the remote rules off.
set(TAVRA_RULES_URL "https://tavra.velmorecraft.com/rules/remote-config.json" CACHE STRING
    "Address of the signed remote rules file")
set(TAVRA_RULES_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key of the remote rules file (standard Base64); empty: no remote rules")

# Browser extensions allowed to start the native-messaging host, besides the built-in one:
# Chromium-family origins ("chrome-extension://<id>/") and Firefox add-on ids. Both are
# CMake lists; with no Firefox id no Firefox manifest is written.
set(TAVRA_EXTENSION_ORIGINS "" CACHE STRING "Extra extension origins of the native-messaging host (a list)")
set(TAVRA_FIREFOX_EXTENSION_IDS "" CACHE STRING "Firefox add-on ids of the native-messaging host (a list)")

# Modules loaded on first use: the programs look for them relative to their own folder, at the
# installed layout's distance (bin -> lib/tavra), and fall back to the build's folder.
set(TAVRA_MODULE_DIR "${PROJECT_BINARY_DIR}/lib/tavra")
set(TAVRA_INSTALL_MODULEDIR "lib/tavra" CACHE STRING "Folder of the loadable modules, relative to the prefix")
cmake_path(APPEND CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_BINDIR}" OUTPUT_VARIABLE tavra_installed_bin)
cmake_path(APPEND CMAKE_INSTALL_PREFIX "${TAVRA_INSTALL_MODULEDIR}" OUTPUT_VARIABLE tavra_installed_modules)
cmake_path(RELATIVE_PATH tavra_installed_modules BASE_DIRECTORY "${tavra_installed_bin}"
           OUTPUT_VARIABLE TAVRA_MODULE_DIR_FROM_PROGRAM)

# The build id: the one a packager sets, else the short commit of a git checkout, else none.
# It goes into a source file of its own, so that a new commit recompiles that one file only.
# The checkout's HEAD and branch files make CMake look again after each commit or checkout.
set(TAVRA_BUILD_ID "${TAVRA_BUILD_NUMBER}")
if(TAVRA_BUILD_ID STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --short=10 HEAD
            OUTPUT_VARIABLE TAVRA_BUILD_ID OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
        if(git_failed)
            set(TAVRA_BUILD_ID "")
        else()
            execute_process(
                COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --symbolic-full-name HEAD
                OUTPUT_VARIABLE head_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            foreach(ref HEAD ${head_ref})
                execute_process(
                    COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --path-format=absolute
                            --git-path "${ref}"
                    OUTPUT_VARIABLE ref_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                if(EXISTS "${ref_file}")
                    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ref_file}")
                endif()
            endforeach()
        endif()
    endif()
endif()
configure_file(
    "${CMAKE_CURRENT_SOURCE_DIR}/OrvelCore/Base/BuildId.cpp.in"
    "${CMAKE_CURRENT_BINARY_DIR}/generated/OrvelCore/Base/BuildId.cpp"
    @ONLY)

configure_file(
    "${CMAKE_CURRENT_SOURCE_DIR}/OrvelCore/Base/BuildSettingsValues.h.in"
    "${CMAKE_CURRENT_BINARY_DIR}/generated/OrvelCore/Base/BuildSettingsValues.h"
    @ONLY)
