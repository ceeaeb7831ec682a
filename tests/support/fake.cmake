# The scripted socket layer for unit tests of the mail component (no Qt).
add_library(birchlow_fakesocket STATIC ${CMAKE_CURRENT_LIST_DIR}/FakeSocketLayer.cpp)
target_include_directories(birchlow_fakesocket PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(birchlow_fakesocket PUBLIC birchlow_socketlayer)
