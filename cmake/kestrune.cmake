# Shared build rules: warnings for our own code, and one test binary per folder.

find_package(GTest REQUIRED)
include(GoogleTest)

function(kestrune_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                         -Wold-style-cast -Wcast-align -Wnull-dereference -Wimplicit-fallthrough)
  if(KESTRUNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Sources of a folder or a list of folders: every .cpp except tests (*_test.cpp), fuzz
# targets (fuzz_*.cpp) and the files listed in EXCLUDE.
function(kestrune_sources out dirs)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(patterns ${dirs})
  list(TRANSFORM patterns APPEND /*.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${patterns})
  set(result)
  foreach(f IN LISTS all)
    get_filename_component(name ${f} NAME)
    if(name MATCHES "_test\\.cpp$" OR name MATCHES "^fuzz_")
      continue()
    endif()
    if(name IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    list(APPEND result ${f})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One GoogleTest binary from every *_test.cpp of a folder or a list of folders.
function(kestrune_tests name dirs)
  set(patterns ${dirs})
  list(TRANSFORM patterns APPEND /*_test.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${patterns})
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE KESTRUNE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             KESTRUNE_BUILD_DIR="${PROJECT_BINARY_DIR}")
  kestrune_warnings(${name})
  # The limit only stops a test that hangs: on a machine that draws a few frames a second the
  # program tests take many minutes. Labelled with the binary, so that a run can take one
  # folder's tests (scripts/sanitize.sh).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 1800 LABELS ${name})
endfunction()

# In a fuzz build, one libFuzzer program from every fuzz_*.cpp of a folder, linked with the
# libraries given. The sanitizers are on for the whole build; this adds libFuzzer's main.
function(kestrune_fuzzers dir)
  if(NOT KESTRUNE_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz_*.cpp)
  foreach(f IN LISTS fuzzers)
    get_filename_component(stem ${f} NAME_WE)
    add_executable(${stem} ${f})
    target_link_libraries(${stem} PRIVATE ${ARGN})
    target_compile_definitions(${stem} PRIVATE KESTRUNE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_options(${stem} PRIVATE -fsanitize=fuzzer)
    target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/materials.cmake)
