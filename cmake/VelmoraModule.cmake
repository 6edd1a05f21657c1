# velmora_library_pch(<target>)
#
# The C++ standard headers most of the tree includes, precompiled once per library
# target that has enough sources to repay it (parsing them is close to half of a
# sanitizer build's compile). Each library compiles its own with its own flags, so the
# header and its users always agree. Clang only: g++'s precompiled headers are hundreds of
# megabytes each. VELMORA_LIB_PCH=OFF compiles without.
option(VELMORA_LIB_PCH "Precompile the standard headers for each larger library target" ON)
set(VELMORA_LIB_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
function(velmora_library_pch target)
  get_target_property(_type ${target} TYPE)
  if(NOT VELMORA_LIB_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR _type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH _sources _count)
  if(_count LESS 3)
    return()
  endif()
  set(_headers "")
  foreach(h IN LISTS VELMORA_LIB_PCH_HEADERS)
    list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

# velmora_module(<target> [STATIC|SHARED|EXECUTABLE] DEPS <libs...> TEST_DEPS <libs...> FUZZ_SECONDS <n>)
#
# One target per folder unit. Sources are the folder's *.cpp / *.c files except
#   *_test.cpp   -> one GoogleTest executable <target>_tests, registered with CTest
#   *_bench.cpp  -> one Google Benchmark executable <target>_bench (not a test), which
#                   finds the small launcher of outside peers as VELMORA_BENCH_LAUNCHER;
#                   the target `benchmarks` builds them all
#   *_fuzz.cpp   -> one fuzz executable each (<target>_<name>_fuzz) that defines
#                   LLVMFuzzerTestOneInput, with its seed inputs in fuzz-seeds/<name>_fuzz/;
#                   a libFuzzer program in a clang sanitizer build (the unit's library is
#                   then compiled with coverage), else linked with testing/fuzz_driver;
#                   registered with CTest as a short, bounded run (testing/run_fuzz.sh)
#   main.cpp     -> for EXECUTABLE units, the program's entry (kept out of the library
#                   so that the tests link the rest)
# Test executables get the label "concurrency" when a test file name contains
# "thread", "concurrency" or "race"; the ThreadSanitizer build runs that label.
function(velmora_module target)
  cmake_parse_arguments(VM "STATIC;SHARED;EXECUTABLE" "FUZZ_SECONDS;OUTPUT_NAME" "DEPS;TEST_DEPS;SOURCES" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(_lib "")
  set(_tests "")
  set(_benches "")
  set(_fuzzers "")
  set(_main "")
  foreach(f IN LISTS _all)
    get_filename_component(n ${f} NAME)
    if(n MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(n MATCHES "_bench\\.cpp$")
      list(APPEND _benches ${f})
    elseif(n MATCHES "_fuzz\\.cpp$")
      list(APPEND _fuzzers ${f})
    elseif(n STREQUAL "main.cpp" AND VM_EXECUTABLE)
      set(_main ${f})
    else()
      list(APPEND _lib ${f})
    endif()
  endforeach()
  list(APPEND _lib ${VM_SOURCES})

  set(_libtarget ${target})
  if(VM_EXECUTABLE)
    set(_libtarget ${target}_lib)
  endif()
  if(VM_SHARED)
    add_library(${_libtarget} SHARED ${_lib})
  elseif(_lib)
    add_library(${_libtarget} STATIC ${_lib})
  else()
    add_library(${_libtarget} INTERFACE)
  endif()
  get_target_property(_type ${_libtarget} TYPE)
  velmora_library_pch(${_libtarget})
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${_libtarget} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_libtarget} INTERFACE ${VM_DEPS})
  else()
    target_include_directories(${_libtarget} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_libtarget} PUBLIC ${VM_DEPS})
  endif()
  if(VM_EXECUTABLE)
    add_executable(${target} ${_main})
    target_link_libraries(${target} PRIVATE ${_libtarget})
    if(VM_OUTPUT_NAME)
      set_target_properties(${target} PROPERTIES OUTPUT_NAME ${VM_OUTPUT_NAME})
    endif()
  endif()

  # Threaded test files form an executable of their own, labelled "concurrency":
  # the sanitizer build runs both executables, the ThreadSanitizer build builds
  # and runs only the threaded ones (target concurrency_tests).
  set(_plain_tests "")
  set(_thread_tests "")
  foreach(t IN LISTS _tests)
    get_filename_component(n ${t} NAME)
    if(n MATCHES "(thread|concurrency|race)")
      list(APPEND _thread_tests ${t})
    else()
      list(APPEND _plain_tests ${t})
    endif()
  endforeach()
  foreach(kind IN ITEMS plain thread)
    if(kind STREQUAL "plain")
      set(_exe ${target}_tests)
      set(_files ${_plain_tests})
      set(_label unit)
    else()
      set(_exe ${target}_thread_tests)
      set(_files ${_thread_tests})
      set(_label concurrency)
    endif()
    if(_files)
      add_executable(${_exe} ${_files})
      target_link_libraries(${_exe} PRIVATE ${_libtarget} velmora_testing ${VM_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      if(TARGET velmora_test_pch)
        # -pthread as in the header's own build (wxWidgets' flags carry it into some tests).
        target_compile_options(${_exe} PRIVATE -pthread)
        target_precompile_headers(${_exe} REUSE_FROM velmora_test_pch)
      endif()
      # Leaks are checked with the suppressions of what system libraries keep to the
      # end of a process (fonts, the display), in the tests and the programs they start.
      gtest_discover_tests(${_exe}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${_label} ENVIRONMENT "VELMORA_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
          ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-suppressions.txt")
      if(kind STREQUAL "thread")
        add_dependencies(concurrency_tests ${_exe})
      endif()
    endif()
  endforeach()

  if(_benches AND VELMORA_BENCHMARKS)
    add_executable(${target}_bench ${_benches})
    target_link_libraries(${target}_bench PRIVATE ${_libtarget} ${VM_TEST_DEPS} benchmark::benchmark benchmark::benchmark_main)
    add_dependencies(${target}_bench velmora_bench_launcher)
    add_dependencies(benchmarks ${target}_bench)
    target_compile_definitions(${target}_bench PRIVATE VELMORA_BENCH_LAUNCHER="$<TARGET_FILE:velmora_bench_launcher>")
  endif()

  if(NOT VM_FUZZ_SECONDS)
    set(VM_FUZZ_SECONDS 15)
  endif()
  if(_fuzzers AND VELMORA_USE_LIBFUZZER AND NOT _type STREQUAL "INTERFACE_LIBRARY")
    # Edge and comparison coverage for the code the fuzz targets reach (the unit's own
    # sources; the tests that link it run with it too, at little cost).
    target_compile_options(${_libtarget} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  foreach(f IN LISTS _fuzzers)
    get_filename_component(n ${f} NAME_WE)
    set(_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-seeds/${n})
    if(NOT IS_DIRECTORY ${_seeds})
      message(WARNING "${f}: no seed inputs; they belong in ${_seeds}/ (one file each)")
    endif()
    file(STRINGS ${f} _old_seeds REGEX "VelmoraFuzzSeeds")
    if(_old_seeds)
      message(WARNING "${f}: VelmoraFuzzSeeds() is not read; its seeds belong in ${_seeds}/ (one file each)")
    endif()
    add_executable(${target}_${n} ${f})
    target_link_libraries(${target}_${n} PRIVATE ${_libtarget} ${VM_TEST_DEPS})
    if(VELMORA_USE_LIBFUZZER)
      target_compile_options(${target}_${n} PRIVATE -fsanitize=fuzzer-no-link)
      target_link_options(${target}_${n} PRIVATE -fsanitize=fuzzer)
    else()
      target_link_libraries(${target}_${n} PRIVATE velmora_fuzz_driver)
    endif()
    add_test(NAME ${target}_${n}
      COMMAND ${PROJECT_SOURCE_DIR}/testing/run_fuzz.sh $<IF:$<BOOL:${VELMORA_USE_LIBFUZZER}>,libfuzzer,loop>
              $<TARGET_FILE:${target}_${n}>
              ${VM_FUZZ_SECONDS} ${_seeds} ${CMAKE_CURRENT_BINARY_DIR}/fuzz-runs/${n})
    set_tests_properties(${target}_${n} PROPERTIES LABELS "fuzz" TIMEOUT 300)
  endforeach()
endfunction()

# velmora_test_support(<unit> DEPENDS <targets...> DEFINITIONS <defs...>)
# Gives both test executables of a unit (plain and threaded, where they exist)
# the extra build dependencies (child programs, test libraries) and compile
# definitions (their paths) that the tests use.
function(velmora_test_support unit)
  cmake_parse_arguments(VT "" "" "DEPENDS;DEFINITIONS" ${ARGN})
  foreach(exe ${unit}_tests ${unit}_thread_tests)
    if(TARGET ${exe})
      if(VT_DEPENDS)
        add_dependencies(${exe} ${VT_DEPENDS})
      endif()
      if(VT_DEFINITIONS)
        target_compile_definitions(${exe} PRIVATE ${VT_DEFINITIONS})
      endif()
    endif()
  endforeach()
endfunction()
