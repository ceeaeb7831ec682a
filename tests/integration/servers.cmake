# Checks of the test servers themselves (scripted server and Dovecot
# harness). The Dovecot cases need root and skip themselves otherwise.
add_executable(birchlow_test_servers ${CMAKE_CURRENT_LIST_DIR}/TestServersTest.cpp)
target_link_libraries(birchlow_test_servers PRIVATE
    birchlow_testsupport
    GTest::gmock
    GTest::gtest_main
)
add_test(NAME TestServers COMMAND birchlow_test_servers)
set_tests_properties(TestServers PROPERTIES TIMEOUT 120 LABELS integration)
