# tavra_add_tests(<target> SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT ...] [RESOURCE_LOCK name]
#                 [TIMEOUT seconds])
# One GoogleTest executable per module; each test case becomes a CTest test.
#
# Every test case runs under a time limit (TAVRA_TEST_TIMEOUT, or TIMEOUT for one executable):
# a regression to a slow algorithm then fails instead of passing slowly or hanging CI. Tests of
# pathological inputs size them so that the slow version would take far longer than the limit.
# Sanitizers slow everything down several times.
if(TAVRA_SANITIZE)
    set(TAVRA_TEST_TIMEOUT 180 CACHE STRING "Seconds each test case may run before CTest fails it")
else()
    set(TAVRA_TEST_TIMEOUT 60 CACHE STRING "Seconds each test case may run before CTest fails it")
endif()

function(tavra_add_tests target)
    cmake_parse_arguments(ARG "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${target} PRIVATE
        TAVRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    set(timeout "${TAVRA_TEST_TIMEOUT}")
    if(ARG_TIMEOUT)
        set(timeout "${ARG_TIMEOUT}")
    endif()
    set(props TIMEOUT "${timeout}")
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    if(ARG_RESOURCE_LOCK)
        list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
    if(ARG_ENVIRONMENT)
        # Passed through gtest_discover_tests, a list would turn its second and later
        # variables into property names; set it on the discovered tests instead.
        set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
        file(WRITE "${environment_file}"
            "if(${target}_TESTS)\n"
            "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
    endif()
endfunction()
