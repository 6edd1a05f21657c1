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

# Layers. Bottom up: the engine base (Pyx); the OS layer (platform); the stand-ins; the main
# program's core (KVR/core), seen by the rest of the main program only; the main program
# (KVR) and the other programs side by side; the user interface. Each layer and each
# program sees the headers of its own folders and of what lies below it, and no others:
# each has an include root under the build folder that holds links to exactly those
# folders, and a target of it gets only that root (and its own folder, for plain includes of
# its own headers). An include that runs upward or sideways names a file the compiler
# cannot find. testing/ has a root of its own, which only test, benchmark and fuzz programs
# (and the targets of testing/) get; its headers refuse to compile without it
# (VELMORA_TEST_SUPPORT, testing/TestSupportOnly.h), whatever path names them.
# velmora_check_layers(), run once every unit is added, fails the configuration when a
# target links a target that its layer does not see.
#
# _velmora_layer_<layer> lists a layer's folders, _velmora_below_<layer> the layers right
# below it (each sees what those see). VELMORA_LAYERS lists every layer bottom up.
set(VELMORA_LAYERS Pyx platform standins core KVR launcher patcher webhelper Lumen compattest interface)
set(_velmora_layer_Pyx Pyx)
set(_velmora_layer_platform platform)
set(_velmora_below_platform Pyx)
set(_velmora_layer_standins standins)
set(_velmora_below_standins platform)
set(_velmora_layer_core KVR/core)
set(_velmora_below_core standins)
set(_velmora_layer_KVR KVR)
set(_velmora_below_KVR core)
set(VELMORA_PROGRAM_LAYERS KVR launcher patcher webhelper Lumen compattest)
foreach(_program launcher patcher webhelper Lumen compattest)
  set(_velmora_layer_${_program} ${_program})
  set(_velmora_below_${_program} standins)
endforeach()
set(_velmora_layer_interface interface)
set(_velmora_below_interface ${VELMORA_PROGRAM_LAYERS})
set(_velmora_layer_testing testing)
set(VELMORA_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# _velmora_sees_<layer>: the layer itself and every layer below it, bottom up.
foreach(_layer IN LISTS VELMORA_LAYERS)
  set(_velmora_sees_${_layer} "")
  foreach(_below IN LISTS _velmora_below_${_layer})
    list(APPEND _velmora_sees_${_layer} ${_velmora_sees_${_below}})
  endforeach()
  list(APPEND _velmora_sees_${_layer} ${_layer})
  list(REMOVE_DUPLICATES _velmora_sees_${_layer})
endforeach()

# Makes the include root <root> with a link to each of <folders> (a folder inside another
# listed folder needs no link of its own).
function(_velmora_make_root root)
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    set(_covered FALSE)
    foreach(other IN LISTS ARGN)
      string(FIND "${folder}" "${other}/" _at)
      if(_at EQUAL 0)
        set(_covered TRUE)
      endif()
    endforeach()
    if(_covered)
      continue()
    endif()
    get_filename_component(_parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# A root left from an earlier layout would offer folders its layer no longer sees.
file(REMOVE_RECURSE ${VELMORA_LAYER_ROOT})
foreach(_layer IN LISTS VELMORA_LAYERS)
  set(_folders "")
  foreach(_seen IN LISTS _velmora_sees_${_layer})
    list(APPEND _folders ${_velmora_layer_${_seen}})
  endforeach()
  _velmora_make_root(${VELMORA_LAYER_ROOT}/${_layer} ${_folders})
endforeach()
_velmora_make_root(${VELMORA_LAYER_ROOT}/testing ${_velmora_layer_testing})
unset(_folders)

# velmora_layer_of(<out> <folder>): the layer a source folder belongs to.
function(velmora_layer_of out folder)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${folder})
  set(_found "")
  set(_length 0)
  foreach(layer IN LISTS VELMORA_LAYERS ITEMS testing)
    foreach(f IN LISTS _velmora_layer_${layer})
      string(LENGTH "${f}" _l)
      if((_rel STREQUAL f OR _rel MATCHES "^${f}/") AND _l GREATER _length)
        set(_found ${layer})
        set(_length ${_l})
      endif()
    endforeach()
  endforeach()
  if(NOT _found)
    message(FATAL_ERROR "${_rel} belongs to no layer; name it in VELMORA_LAYERS (cmake/VelmoraModule.cmake)")
  endif()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# velmora_layer(<target> [<layer>]): gives a target the include root of its layer (by
# default the layer of the folder it is made in) and records the layer for the link check.
function(velmora_layer target)
  if(ARGC GREATER 1)
    set(_layer ${ARGV1})
  else()
    velmora_layer_of(_layer ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${VELMORA_LAYER_ROOT}/${_layer})
  elseif(_type MATCHES "LIBRARY")
    target_include_directories(${target} PUBLIC ${VELMORA_LAYER_ROOT}/${_layer})
  else()
    target_include_directories(${target} PRIVATE ${VELMORA_LAYER_ROOT}/${_layer})
  endif()
  if(_layer STREQUAL "testing")
    # The mark testing/'s headers look for: what gets the root of testing/ gets it too.
    if(_type STREQUAL "INTERFACE_LIBRARY")
      target_compile_definitions(${target} INTERFACE VELMORA_TEST_SUPPORT)
    elseif(_type MATCHES "LIBRARY")
      target_compile_definitions(${target} PUBLIC VELMORA_TEST_SUPPORT)
    else()
      target_compile_definitions(${target} PRIVATE VELMORA_TEST_SUPPORT)
    endif()
  endif()
  set_property(TARGET ${target} PROPERTY VELMORA_LAYER ${_layer})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERED_TARGETS ${target})
endfunction()

# velmora_check_layers(): every recorded target links only targets of the layers it sees:
# its own and those below it, never one above it or beside it (testing/ is checked by its
# own rule: nothing of a layer links it, apart from the exceptions named in
# VELMORA_TESTING_USERS).
function(velmora_check_layers)
  get_property(_targets GLOBAL PROPERTY VELMORA_LAYERED_TARGETS)
  set(_errors "")
  foreach(t IN LISTS _targets)
    get_target_property(_layer ${t} VELMORA_LAYER)
    if(_layer STREQUAL "testing")
      continue()  # test support may use any layer
    endif()
    set(_links "")
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_l ${t} ${p})
      if(_l)
        list(APPEND _links ${_l})
      endif()
    endforeach()
    list(TRANSFORM _links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES _links)
    foreach(l IN LISTS _links)
      if(NOT TARGET ${l})
        continue()
      endif()
      get_target_property(_other ${l} VELMORA_LAYER)
      if(NOT _other)
        continue()
      endif()
      if(_other STREQUAL "testing")
        if(NOT t IN_LIST VELMORA_TESTING_USERS)
          list(APPEND _errors "${t} (layer ${_layer}) links ${l} of testing/, which serves tests only")
        endif()
      elseif(NOT _other IN_LIST _velmora_sees_${_layer})
        if(_layer IN_LIST _velmora_sees_${_other})
          list(APPEND _errors "${t} (layer ${_layer}) links ${l} of the layer ${_other} above it")
        else()
          list(APPEND _errors "${t} (layer ${_layer}) links ${l} of the layer ${_other} beside it")
        endif()
      endif()
    endforeach()
  endforeach()
  if(_errors)
    list(JOIN _errors "\n  " _text)
    message(FATAL_ERROR "Links that run upward or sideways through the layers:\n  ${_text}")
  endif()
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
  # The folder itself, for plain includes of the unit's own headers, and its layer's root.
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${_libtarget} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_libtarget} INTERFACE ${VM_DEPS})
  else()
    target_include_directories(${_libtarget} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_libtarget} PUBLIC ${VM_DEPS})
  endif()
  velmora_layer(${_libtarget})
  if(VM_EXECUTABLE)
    add_executable(${target} ${_main})
    target_link_libraries(${target} PRIVATE ${_libtarget})
    velmora_layer(${target})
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
    target_link_libraries(${target}_bench PRIVATE ${_libtarget} ${VM_TEST_DEPS} velmora_testing_headers benchmark::benchmark benchmark::benchmark_main)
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
    target_link_libraries(${target}_${n} PRIVATE ${_libtarget} ${VM_TEST_DEPS} velmora_testing_headers)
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
