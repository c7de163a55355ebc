# tavra_module(<name> [QT] SOURCES ... DEPS ...)
# A module folder's library: static once it has sources, an interface library before.
function(tavra_module name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    if(ARG_SOURCES)
        add_library(${name} STATIC ${ARG_SOURCES})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        if(ARG_QT)
            set_target_properties(${name} PROPERTIES AUTOMOC ON)
        endif()
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# tavra_loadable_module(<name> [QT] [TEST_ONLY] SOURCES ... DEPS ...)
# A shared object loaded on first use through LoadableModule ("<name>.so" in TAVRA_MODULE_DIR,
# installed into TAVRA_INSTALL_MODULEDIR unless TEST_ONLY).
# It links only the libraries it wraps: our static libraries would be a second copy with state
# of its own. Whatever links <name>'s user should add_dependencies on it, so it is built.
function(tavra_loadable_module name)
    cmake_parse_arguments(ARG "QT;TEST_ONLY" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY "${TAVRA_MODULE_DIR}"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
    if(NOT ARG_TEST_ONLY)
        install(TARGETS ${name} LIBRARY DESTINATION "${TAVRA_INSTALL_MODULEDIR}")
    endif()
endfunction()
