# The fault matrix: the component on the real socket layer against the
# scripted server under split, closed, reset and silent connections, odd
# replies and a 100 MB RETR (whose client runs as a process of its own); and
# servers that send without end, each stopped by the bound of its reply.
add_executable(large_retr_client ${CMAKE_CURRENT_LIST_DIR}/LargeRetrClient.cpp)
target_link_libraries(large_retr_client PRIVATE birchlow_mailclient birchlow_platform)

add_executable(fault_matrix_tests
    ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FaultMatrixTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostileServerTest.cpp)
target_link_libraries(fault_matrix_tests PRIVATE
    birchlow_mailclient birchlow_platform birchlow_testsupport GTest::gtest)
target_compile_definitions(fault_matrix_tests PRIVATE LARGE_RETR_CLIENT="$<TARGET_FILE:large_retr_client>")
add_dependencies(fault_matrix_tests large_retr_client)
add_test(NAME fault_matrix_tests COMMAND fault_matrix_tests)
set_tests_properties(fault_matrix_tests PROPERTIES TIMEOUT 300 LABELS integration
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${BIRCHLOW_TEST_RUNTIME_DIR}")
