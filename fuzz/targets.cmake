# The fuzz targets (fuzz/run), one program per file of fuzz/targets. The
# serial layer and the layers above it are built once more over
# fuzz/fuzz_port.cpp, a serial port whose device is the fuzz input; the
# product libraries stay as they are.
brindle_layer(brindle_serial_fuzz serial)
target_sources(brindle_serial_fuzz PRIVATE fuzz/fuzz_port.cpp)
brindle_include_root(brindle_serial_fuzz PRIVATE fuzz)
target_link_libraries(brindle_serial_fuzz PRIVATE brindle_common)

brindle_device_layer(brindle_device_fuzz brindle_serial_fuzz)
brindle_commands_layer(brindle_commands_fuzz brindle_device_fuzz brindle_serial_fuzz)
brindle_shell_layer(brindle_shell_fuzz brindle_commands_fuzz)

file(GLOB FUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS fuzz/*.cpp)
list(FILTER FUZZ_SUPPORT_SOURCES EXCLUDE REGEX "fuzz/fuzz_port\\.cpp$")
add_library(brindle_fuzz_support STATIC ${FUZZ_SUPPORT_SOURCES})
brindle_include_root(brindle_fuzz_support PUBLIC fuzz)
target_link_libraries(brindle_fuzz_support PUBLIC brindle_shell_fuzz brindle_commands_fuzz brindle_device_fuzz brindle_serial_fuzz
                      brindle_hexfile brindle_rules brindle_config brindle_angles brindle_common)

add_custom_target(brindle_fuzz_targets)
file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS fuzz/targets/*.cpp)
foreach(source ${FUZZ_TARGET_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE brindle_fuzz_support)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(fuzz_${name} PRIVATE BRINDLE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_dependencies(brindle_fuzz_targets fuzz_${name})
  # Every input of the corpus, the regressions among them, runs once.
  if(BRINDLE_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME Fuzz.${name}_corpus
             COMMAND fuzz_${name} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endforeach()

# The tests of the fuzz port itself.
if(BRINDLE_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # The console capture alone of the test support: the rest of it links
  # the platform's serial port, which the fuzz port stands in for here.
  add_executable(test_fuzz tests/fuzz/fuzz_port_test.cpp tests/support/console_capture.cpp)
  brindle_include_root(test_fuzz PRIVATE tests)
  target_link_libraries(test_fuzz PRIVATE brindle_fuzz_support GTest::gtest_main)
  gtest_discover_tests(test_fuzz DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
