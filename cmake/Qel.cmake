# Project-wide flags and the helpers every folder uses to add libraries, deliverables, tests, fuzz
# targets and benchmarks.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The system keeps its Chinese texts in GBK: sources are UTF-8, literals become GBK bytes.
  add_compile_options(-fexec-charset=GBK)
endif()
# clang has no -fexec-charset for GBK; the fuzz build (clang) keeps UTF-8 literals, which only
# changes the bytes of built-in messages, never how input is parsed.

set(QEL_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wsuggest-override
    -Wno-unused-parameter -Wno-missing-field-initializers)

if(QEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QEL_FUZZ)
  # Coverage of the libraries under test guides the fuzzers, not only coverage of their entry files.
  # Every sanitizer finding ends the run, so the fuzzer saves the input that caused it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# Shared libraries are linked with every symbol bound (--no-undefined), so a missing export fails the
# build rather than the load. Not in the fuzz build: clang links its sanitizer and coverage runtimes
# into programs only, and a library there names their symbols without defining them.
if(QEL_FUZZ)
  set(QEL_NO_UNDEFINED "")
else()
  set(QEL_NO_UNDEFINED "LINKER:--no-undefined")
endif()
if(QEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The environment every test runs in: no display, no sound card.
# intercept_tls_get_addr=0: the sanitizer runtimes of GCC up to 13 and LLVM up to 16 mistake a malloc'd
# dynamic-TLS block for an old glibc header when it lands at a certain page offset, and LeakSanitizer then
# crashes at process exit now and then. Drop the option once the toolchain has the fix.
set(QEL_ASAN_OPTIONS intercept_tls_get_addr=0)
# No test reaches the desktop's session bus: a test that needs one starts its own.
set(QEL_TEST_ENV QEL_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    ASAN_OPTIONS=${QEL_ASAN_OPTIONS} DBUS_SESSION_BUS_ADDRESS=)

# The sanitized builds compile every library again, with instrumentation, on machines that may have two
# cores. Most library sources include the same standard headers, whose parsing was a third of a typical
# source's compile: these builds parse them once, into a header every C++ library source shares. The
# development build keeps plain includes, so a source that forgets one of its own still fails there.
set(QEL_LIBRARY_PRECOMPILED_HEADERS <string> <cstdint> <vector> <cstring> <algorithm> <cstdlib> <mutex>
    <cstdio> <memory> <string_view> <atomic> <filesystem> <map> <optional> <functional> <thread>)

if(QEL_LIBRARY_PCH)
  # clang refuses a precompiled header made without -pthread in a source compiled with it (GTK's flags
  # bring it), so every source of these builds is compiled with it: the code is threaded anyway.
  add_compile_options(-pthread)
endif()

# qel_share_library_pch(): after every folder is added, gives each C++-only library the shared header.
function(qel_share_library_pch)
  file(WRITE ${CMAKE_BINARY_DIR}/qel_library_pch.cpp "")
  add_library(qel_library_pch STATIC ${CMAKE_BINARY_DIR}/qel_library_pch.cpp)
  target_compile_options(qel_library_pch PRIVATE ${QEL_WARNINGS})
  target_precompile_headers(qel_library_pch PRIVATE ${QEL_LIBRARY_PRECOMPILED_HEADERS})
  get_target_property(pch_visibility qel_library_pch CXX_VISIBILITY_PRESET)
  get_target_property(pch_inlines_hidden qel_library_pch VISIBILITY_INLINES_HIDDEN)
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR target STREQUAL qel_library_pch)
        continue()
      endif()
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.(c|cc|cpp|cxx)$")
      set(c_sources ${sources})
      list(FILTER c_sources INCLUDE REGEX "\\.c$")
      if(own OR reused OR c_sources OR NOT sources)
        continue()
      endif()
      # A library that exports all its symbols (a plug-in whose tests reach its classes) is compiled
      # with another visibility than the header was, which clang refuses: it keeps plain includes.
      get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
      get_target_property(inlines_hidden ${target} VISIBILITY_INLINES_HIDDEN)
      if(NOT "${visibility}" STREQUAL "${pch_visibility}" OR NOT "${inlines_hidden}" STREQUAL "${pch_inlines_hidden}")
        continue()
      endif()
      target_precompile_headers(${target} REUSE_FROM qel_library_pch)
      # A source compiled with options of its own (a hot loop at -O3) keeps its plain includes: GCC 12
      # may crash on a header precompiled under other optimisation flags.
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(options)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# qel_library(name [STATIC|SHARED|OBJECT] SOURCES ... [LIBS ...]): a library with the project warnings.
function(qel_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QEL_WARNINGS})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  if(ARG_INCLUDES)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
  endif()
endfunction()

# qel_deliverable(target FILE name): puts a program or shared library into the program folder under
# the file name that launchers, loaders and scripts use ("qel2.dll", "Startgate", "control.zll").
function(qel_deliverable target)
  cmake_parse_arguments(ARG "" "FILE" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QEL_PROGRAM_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${QEL_PROGRAM_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  if(ARG_FILE)
    get_filename_component(base ${ARG_FILE} NAME_WE)
    get_filename_component(ext ${ARG_FILE} LAST_EXT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${base} PREFIX "" SUFFIX "${ext}")
  endif()
endfunction()

# Helpers every test program may use (temporary folders, settings for one test, whole-file reads and
# writes): header-only, included as "testsupport/TemporaryFolder.h".
if(QEL_TESTS AND NOT TARGET qel_test_support)
  add_library(qel_test_support INTERFACE)
  target_include_directories(qel_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)
endif()

# The settings a test program gets from CTest, written into the program (testsupport/ProgramSettings.h)
# so that it runs the same when started by hand: the run-wide ones and the fixture folder where the
# environment lacks them, the program's own ENV settings always.
function(qel_write_program_settings name runWide data own)
  get_target_property(folder ${name} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(entries "")
  if(data)
    list(APPEND runWide "QEL_TEST_DATA=${data}")
  endif()
  foreach(kind runWide own)
    foreach(setting IN LISTS ${kind})
      string(FIND "${setting}" "=" equals)
      string(SUBSTRING "${setting}" 0 ${equals} variable)
      math(EXPR start "${equals} + 1")
      string(SUBSTRING "${setting}" ${start} -1 value)
      if(variable STREQUAL "ASAN_OPTIONS")
        continue()  # read by the sanitizer before any of the program runs
      endif()
      set(relative "")
      if(IS_ABSOLUTE "${value}")
        file(RELATIVE_PATH relative "${folder}" "${value}")
      endif()
      if(kind STREQUAL "own")
        set(isOwn true)
      else()
        set(isOwn false)
      endif()
      string(APPEND entries "    {\"${variable}\", R\"qel(${relative})qel\", R\"qel(${value})qel\", ${isOwn}},\n")
    endforeach()
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}_settings.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Written by the build: the settings CTest gives ${name}.
#include \"testsupport/ProgramSettings.h\"

namespace {
[[maybe_unused]] const bool applied = testsupport::applyProgramSettings({
${entries}});
}  // namespace
" @ONLY)
  target_sources(${name} PRIVATE ${source})
endfunction()

# Test programs are built for the sanitizers, not for speed: their own sources (the test code, not the
# libraries under test) compile at -O0, which halves their compile time, and all of them share one
# precompiled header of GoogleTest and the standard headers most tests include. Parsing those headers
# took a third of every test file's compile. (<chrono> stays out: its C++20 "\u00b5s" has no GBK form.)
set(QEL_TEST_COMPILE_OPTIONS ${QEL_WARNINGS} -Wno-suggest-override -O0 -Winvalid-pch)
set(QEL_TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <string> <vector> <filesystem> <cstring> <cstdlib>
    <cstdio> <thread> <fstream> <memory> <atomic> <functional> <optional> <mutex> <algorithm> <sstream>)
if(QEL_TESTS AND NOT TARGET qel_test_pch)
  find_package(GTest REQUIRED)
  # The donor of the shared header: an executable, so its flags (-fPIE) match every test program's.
  file(WRITE ${CMAKE_BINARY_DIR}/qel_test_pch.cpp "int main() { return 0; }\n")
  add_executable(qel_test_pch ${CMAKE_BINARY_DIR}/qel_test_pch.cpp)
  target_compile_options(qel_test_pch PRIVATE ${QEL_TEST_COMPILE_OPTIONS})
  target_link_libraries(qel_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(qel_test_pch PRIVATE ${QEL_TEST_PRECOMPILED_HEADERS})
endif()

# qel_add_test(name SOURCES ... [LIBS ...]): one GoogleTest executable, its tests discovered by CTest
# and run headless. DATA names the folder of fixtures; the test sees it as QEL_TEST_DATA. PREFIX goes in
# front of every discovered test name ("room_conn." makes `ctest -R room_conn` pick them).
function(qel_add_test name)
  if(NOT QEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DATA;TIMEOUT;PREFIX" "SOURCES;LIBS;ENV" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QEL_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qel_test_support GTest::gtest GTest::gmock
    GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM qel_test_pch)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${QEL_PROGRAM_DIR}")
  if(QEL_TEST_UNITY)
    # Every source of a test program pays again for the templates the shared header leaves to be
    # instantiated (about 1.8 s of a 2.6 s compile of a small test file): batches pay it once.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A fixture in an anonymous namespace of an included file is no fault here.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  set(env ${QEL_TEST_ENV} QEL_PROGRAM_DIR=${QEL_PROGRAM_DIR} ${ARG_ENV})
  if(ARG_DATA)
    list(APPEND env QEL_TEST_DATA=${ARG_DATA})
  endif()
  qel_write_program_settings(${name} "${QEL_TEST_ENV};QEL_PROGRAM_DIR=${QEL_PROGRAM_DIR}" "${ARG_DATA}" "${ARG_ENV}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The environment reaches the tests through env(1) as the executor: test discovery would pass only
  # the first variable of an ENVIRONMENT list on.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  if(QEL_TEST_PROGRAMS_WHOLE)
    # One CTest test per program: a sanitized process start and exit costs about 0.4 s of processor time,
    # more than most tests, so starting each program once instead of once per test saves most of CTest's
    # time on a small machine. Every program passes run whole, as a user runs it; a failure names its test
    # in the program's output.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 900)
    return()
  endif()
  include(GoogleTest)
  # Listing a sanitized program's tests takes well under a second alone, but far longer on a two-core
  # machine busy with tests and the fuzz build: the default 5 s would fail the listing, not a test.
  if(ARG_PREFIX)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX ${ARG_PREFIX}
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# qel_add_fuzz(name SOURCES ... [LIBS ...] CORPUS dir): a libFuzzer target that defines
# LLVMFuzzerTestOneInput. With QEL_FUZZ (clang) it is a real fuzzer; otherwise it builds as a replay
# program, and CTest replays the saved inputs of CORPUS, so every crasher once found stays fixed.
function(qel_add_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(QEL_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  elseif(QEL_TESTS)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(ARG_CORPUS)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${ARG_CORPUS})
      set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "${QEL_TEST_ENV}")
    endif()
  endif()
  if(ARG_CORPUS)
    set_property(GLOBAL APPEND PROPERTY QEL_FUZZ_TARGETS "${name}|${ARG_CORPUS}")
  endif()
endfunction()

# qel_add_benchmark(name SOURCES ... [LIBS ...] [DATA dir]): a Google Benchmark program, built, run by
# hand. DATA names its fixture folder, which it finds as the test programs find theirs (QEL_TEST_DATA,
# else the folder the build saw, beside its own place), so it runs from anywhere.
function(qel_add_benchmark name)
  if(NOT QEL_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DATA" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${QEL_PROGRAM_DIR}")
  if(ARG_DATA)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    qel_write_program_settings(${name} "" "${ARG_DATA}" "")
  endif()
endfunction()

# qel_runtime_part(name [LIBS ...] [TEST_LIBS ...]): one folder of qel2 (runtime/core/system, ...) as a
# static library qel2_<name> of the folder's sources, joined into "qel2.dll" whole. Includes are rooted
# at runtime/ ("core/system/System.h"). Tests in the folder's tests/ become qel2_<name>_tests, with
# fixtures in tests/data. TEST_ENV adds settings to the tests' environment.
function(qel_runtime_part name)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS;TEST_ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    return()
  endif()
  qel_library(qel2_${name} STATIC SOURCES ${srcs} LIBS qelplatform ${ARG_LIBS})
  target_include_directories(qel2_${name} PUBLIC ${CMAKE_SOURCE_DIR}/runtime)
  set_property(GLOBAL APPEND PROPERTY QEL2_PARTS qel2_${name})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    qel_add_test(qel2_${name}_tests SOURCES ${tests} LIBS qel2_${name} ${ARG_TEST_LIBS}
      DATA ${CMAKE_CURRENT_SOURCE_DIR}/tests/data ENV ${ARG_TEST_ENV})
  endif()
endfunction()
