# The About box's tests. They know the web page, the mail address and the
# version from birchlow_app's own definitions, as the program does.
add_executable(about_box_tests ${CMAKE_CURRENT_LIST_DIR}/AboutBoxTest.cpp)
set_target_properties(about_box_tests PROPERTIES AUTOMOC ON)
target_link_libraries(about_box_tests PRIVATE birchlow_app Qt6::Test)
add_test(NAME about_box_tests COMMAND about_box_tests)
set_tests_properties(about_box_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${BIRCHLOW_TEST_RUNTIME_DIR}"
    TIMEOUT 120)
