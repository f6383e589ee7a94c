# SPDX-License-Identifier: GPL-3.0-or-later
# With PENCILVANE_FUZZ every target is built for libFuzzer (coverage counters) with
# AddressSanitizer and UndefinedBehaviorSanitizer; fuzz/ then adds one fuzzer per target.
# libFuzzer comes with clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang.
if(PENCILVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PENCILVANE_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ "
                            "-DCMAKE_C_COMPILER=clang")
    endif()
    if(PENCILVANE_SANITIZE)
        message(FATAL_ERROR "PENCILVANE_FUZZ brings its own sanitizers: leave PENCILVANE_SANITIZE off")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
