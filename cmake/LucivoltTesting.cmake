# lucivolt_add_test(NAME SOURCES src... LIBS lib... [GUI] [RESOURCE_LOCK lock]
#                   [FIXTURES_REQUIRED fixture])
# Builds one GoogleTest executable and registers its cases with CTest. Every case runs with
# the offscreen Qt platform; GUI tests get a main() that creates a QApplication, the others
# a QCoreApplication. The path of the simulated instrument and of the shared test data are
# compiled in so that tests find them from any build folder. RESOURCE_LOCK names a CTest
# resource lock that every case holds (cases sharing one never run at the same time).
# FIXTURES_REQUIRED names a CTest fixture that every case needs (its set-up runs first).
function(lucivolt_add_test name)
    cmake_parse_arguments(T "GUI" "RESOURCE_LOCK;FIXTURES_REQUIRED" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE lucivolt_test_gui_main)
    else()
        target_link_libraries(${name} PRIVATE lucivolt_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    set(more_properties)
    if(T_RESOURCE_LOCK)
        string(APPEND more_properties " RESOURCE_LOCK ${T_RESOURCE_LOCK}")
    endif()
    if(T_FIXTURES_REQUIRED)
        string(APPEND more_properties " FIXTURES_REQUIRED ${T_FIXTURES_REQUIRED}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        TEST_LIST ${name}_TESTS)
    # The properties reach the cases through a script that CTest reads after the discovered
    # list: gtest_discover_tests' own PROPERTIES splits a list value such as ENVIRONMENT's into
    # separate words, which silently drops every property after it.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${script}
         "if(${name}_TESTS)\n"
         "    set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
         "        ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;LOG=error\" TIMEOUT 300${more_properties})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
