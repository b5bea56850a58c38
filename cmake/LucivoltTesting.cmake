# lucivolt_add_test(NAME SOURCES src... LIBS lib... [GUI] [RESOURCE_LOCK lock])
# Builds one GoogleTest executable and registers its cases with CTest. Every case runs with
# the offscreen Qt platform; GUI tests get a main() that creates a QApplication, the others
# a QCoreApplication. The path of the simulated instrument and of the shared test data are
# compiled in so that tests find them from any build folder. RESOURCE_LOCK names a CTest
# resource lock that every case holds (cases sharing one never run at the same time).
function(lucivolt_add_test name)
    cmake_parse_arguments(T "GUI" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE lucivolt_test_gui_main)
    else()
        target_link_libraries(${name} PRIVATE lucivolt_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    set(lock_property)
    if(T_RESOURCE_LOCK)
        set(lock_property RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LOG=error"
                   TIMEOUT 300
                   ${lock_property})
endfunction()
