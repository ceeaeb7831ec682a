# The rule by which received 8-bit text is read (charset names, UTF-8, the
# KOI8-R table): plain C++ over iconv, no Qt, so that the message reader's
# fuzzer builds it as it is.
add_library(birchlow_textreading STATIC
    ${CMAKE_CURRENT_LIST_DIR}/TextReading.cpp ${CMAKE_CURRENT_LIST_DIR}/CharsetNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KoiTable.cpp)
target_include_directories(birchlow_textreading PUBLIC ${CMAKE_CURRENT_LIST_DIR})
