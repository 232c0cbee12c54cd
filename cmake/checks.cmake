# SPDX-License-Identifier: MIT
# Checking builds, off by default:
#   VOK_SANITIZE  everything built with AddressSanitizer and
#                 UndefinedBehaviorSanitizer; any report ends the run.
#   VOK_FUZZ      also the libFuzzer targets in fuzz/ (clang only); the code
#                 under test gets coverage instrumentation.
option(VOK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VOK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(VOK_SANITIZE OR VOK_FUZZ)
  set(VOK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
  add_compile_options(${VOK_SANITIZER_FLAGS} -g)
  add_link_options(${VOK_SANITIZER_FLAGS})
endif()
if(VOK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VOK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(VOK_FUZZ)
  # The coder's per-bit arithmetic has no comparisons worth steering by, and
  # tracing them costs most of the fuzzing time.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/lib/codec/encoder.cpp
                              ${CMAKE_CURRENT_SOURCE_DIR}/lib/codec/decoder.cpp
    PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endif()

# What every test of a checking build runs with: a sanitizer report ends the
# program with status 23, which no test takes for the program's own 0 or 1;
# VOK_SANITIZED tells the tests that run the program, so that they can skip
# what cannot work under AddressSanitizer (an address-space limit) and load
# their preload library after its runtime.
set(VOK_TEST_ENVIRONMENT "")
if(VOK_SANITIZE OR VOK_FUZZ)
  set(VOK_TEST_ENVIRONMENT
    "ASAN_OPTIONS=exitcode=23:verify_asan_link_order=0:detect_leaks=1"
    "UBSAN_OPTIONS=exitcode=23:print_stacktrace=1"
    "VOK_SANITIZED=1")
endif()
