# A few seconds of fuzzing as part of the test suite, where clang-14 can
# build a libFuzzer program. The fuzzer gets a build of its own (clang,
# BIRCHLOW_FUZZ=ON) inside this build folder, rebuilt with every build.
find_program(BIRCHLOW_CLANGXX NAMES clang++-14)
# Only a success is remembered, so installing clang later is noticed.
if(BIRCHLOW_CLANGXX AND NOT BIRCHLOW_CLANG_FUZZER_WORKS)
    set(_probe ${CMAKE_CURRENT_BINARY_DIR}/fuzzer-probe)
    file(MAKE_DIRECTORY ${_probe})
    file(WRITE ${_probe}/probe.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(
        COMMAND ${BIRCHLOW_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
        WORKING_DIRECTORY ${_probe} RESULT_VARIABLE _probe_result OUTPUT_QUIET ERROR_QUIET)
    if(_probe_result EQUAL 0)
        set(BIRCHLOW_CLANG_FUZZER_WORKS ON CACHE INTERNAL "clang++-14 links libFuzzer programs")
    endif()
endif()

if(NOT BIRCHLOW_CLANG_FUZZER_WORKS)
    message(STATUS "No clang-14 with libFuzzer: the fuzz smoke test is left out")
    return()
endif()

include(ExternalProject)
set(BIRCHLOW_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz-build)
ExternalProject_Add(component_fuzz_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${BIRCHLOW_FUZZ_BUILD}
    CMAKE_ARGS -DBIRCHLOW_FUZZ=ON -DCMAKE_CXX_COMPILER=${BIRCHLOW_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target component_fuzz pipeline_fuzz mailview_fuzz
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE)

# New inputs go to a folder of the build; the committed seeds are only read.
file(MAKE_DIRECTORY ${BIRCHLOW_FUZZ_BUILD}/smoke-corpus)
add_test(NAME fuzz_smoke
    COMMAND ${BIRCHLOW_FUZZ_BUILD}/fuzz/component_fuzz -max_total_time=5 -timeout=20 -print_final_stats=1
            -artifact_prefix=${BIRCHLOW_FUZZ_BUILD}/
            ${BIRCHLOW_FUZZ_BUILD}/smoke-corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
set_tests_properties(fuzz_smoke PROPERTIES TIMEOUT 120)

# Sending ahead against one exchange at a time; it needs no seeds.
file(MAKE_DIRECTORY ${BIRCHLOW_FUZZ_BUILD}/pipeline-corpus)
add_test(NAME pipeline_fuzz_smoke
    COMMAND ${BIRCHLOW_FUZZ_BUILD}/fuzz/pipeline_fuzz -max_total_time=5 -timeout=20 -print_final_stats=1
            -artifact_prefix=${BIRCHLOW_FUZZ_BUILD}/ ${BIRCHLOW_FUZZ_BUILD}/pipeline-corpus)
set_tests_properties(pipeline_fuzz_smoke PROPERTIES TIMEOUT 120)

# The message view's reading, from seeds of real message structures.
file(MAKE_DIRECTORY ${BIRCHLOW_FUZZ_BUILD}/mailview-smoke-corpus)
add_test(NAME mailview_fuzz_smoke
    COMMAND ${BIRCHLOW_FUZZ_BUILD}/fuzz/mailview_fuzz -max_total_time=5 -timeout=20 -max_len=65536
            -print_final_stats=1 -artifact_prefix=${BIRCHLOW_FUZZ_BUILD}/
            ${BIRCHLOW_FUZZ_BUILD}/mailview-smoke-corpus ${CMAKE_CURRENT_SOURCE_DIR}/mailview-corpus)
set_tests_properties(mailview_fuzz_smoke PROPERTIES TIMEOUT 120)
