# The fuzz build: every library instrumented for libFuzzer's coverage and under the address and
# undefined-behaviour sanitizers, so that the targets of tests/fuzz find faults anywhere below
# the parser they feed. It needs clang; the normal builds never include it.
if(NOT VOKITRA_FUZZ)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VOKITRA_FUZZ needs clang (the fuzz preset names clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
