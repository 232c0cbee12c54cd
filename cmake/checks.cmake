# SPDX-License-Identifier: MIT
# Checking builds, off by default:
#   VOK_SANITIZE  everything built with AddressSanitizer and
#                 UndefinedBehaviorSanitizer; any report ends the run.
#   VOK_FUZZ      also the libFuzzer targets in fuzz/ (clang only); the code
#                 under test gets coverage instrumentation.
#   VOK_TSAN      everything built with ThreadSanitizer (clang); the tests
#                 labelled "threads" are the ones it is for (make test-tsan).
option(VOK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VOK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(VOK_TSAN "Build with ThreadSanitizer" OFF)
if(VOK_TSAN AND (VOK_SANITIZE OR VOK_FUZZ))
  message(FATAL_ERROR "VOK_TSAN does not combine with VOK_SANITIZE or VOK_FUZZ")
endif()
if(VOK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()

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
if(VOK_TSAN)
  set(VOK_TEST_ENVIRONMENT "TSAN_OPTIONS=exitcode=23:halt_on_error=1:second_deadlock_stack=1"
                           "VOK_SANITIZED=1")
endif()
if(VOK_SANITIZE OR VOK_FUZZ)
  set(VOK_TEST_ENVIRONMENT
    "ASAN_OPTIONS=exitcode=23:verify_asan_link_order=0:detect_leaks=1"
    "UBSAN_OPTIONS=exitcode=23:print_stacktrace=1"
    "VOK_SANITIZED=1")
endif()
