# Builds for finding faults: BRINDLE_SANITIZE builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, halting at the first
# report (scripts/run-sanitized-tests.sh runs the tests so); BRINDLE_FUZZ
# adds libFuzzer's coverage instrumentation and the fuzz targets of fuzz/
# (fuzz/run), and needs clang.
option(BRINDLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BRINDLE_FUZZ "Build the libFuzzer targets of fuzz/ (clang; sanitizers included)" OFF)

if(BRINDLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR WIN32)
    message(FATAL_ERROR "BRINDLE_FUZZ needs clang on Linux: configure a fresh build folder with CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(BRINDLE_SANITIZE OR BRINDLE_FUZZ)
  if(WIN32)
    message(FATAL_ERROR "BRINDLE_SANITIZE is for the Linux build")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Bounds checks of the standard containers: an index past a std::array
  # inside a larger record stays within memory that ASan sees as valid.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
