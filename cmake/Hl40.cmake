# Shared compile settings and helpers for every target of the project.
include(${CMAKE_CURRENT_LIST_DIR}/Hl40Install.cmake)

add_library(hl40_warnings INTERFACE)
target_compile_options(hl40_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(HL40_WERROR)
  target_compile_options(hl40_warnings INTERFACE -Werror)
endif()

# Libraries, kernel extensions, bundles and programs compile in units of up to eight sources, each header parsed once
# per unit rather than once per source (most of their compile time: small sources over large headers). A source whose
# file-local names clash with another's is SKIP_UNITY_BUILD_INCLUSION in its folder, and one with compile options of
# its own stays alone. Configuring with -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 puts each target's sources in one unit: what
# builds so builds however a new source moves the units' bounds.
if(HL40_UNITY_LIBRARIES)
  set(CMAKE_UNITY_BUILD ON)
endif()
# Qt's keyword macros (signals, slots, emit) would rename the identifiers of a source that follows a Qt one in a unit.
add_compile_definitions(QT_NO_KEYWORDS)
# In a unit every source is an included file, for which GCC takes a class with a member of a type of the source's own
# anonymous namespace for one of a header shared across sources.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(hl40_warnings INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
endif()

# hl40_unity_code(<folder>): every target under the folder ends each source of its units with its own `super`
# (the class a source's kernel classes call up to), so that the next source of the unit defines it anew.
# hl40_all_targets(<folder> <variable>): every target made in the folder and the folders below it.
function(hl40_all_targets folder variable)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below ${folders})
    hl40_all_targets(${below} more)
    list(APPEND targets ${more})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# hl40_link_closure(<target> <variable>): the target and every target it links, directly or through others.
function(hl40_link_closure target variable)
  set(pending ${target})
  set(seen)
  while(NOT pending STREQUAL "")
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(properties INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties LINK_LIBRARIES)
    endif()
    foreach(property ${properties})
      get_target_property(items ${current} ${property})
      if(NOT items)  # links nothing
        continue()
      endif()
      foreach(item IN LISTS items)
        # A library linked through $<LINK_ONLY:...> or $<LINK_LIBRARY:<feature>,...>.
        if(item MATCHES "^\\$<LINK_(ONLY:|LIBRARY:[^,]+,)(.+)>$")
          set(item ${CMAKE_MATCH_2})
        endif()
        list(APPEND pending ${item})
      endforeach()
    endforeach()
  endwhile()
  set(${variable} ${seen} PARENT_SCOPE)
endfunction()

# hl40_runtime_dependencies(<folder> <library> <runtime>...): every program under the folder that links <library>
# has the <runtime> targets, which <library> loads at run time, built first.
function(hl40_runtime_dependencies folder library)
  hl40_all_targets(${folder} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      hl40_link_closure(${target} linked)
      if(library IN_LIST linked)
        add_dependencies(${target} ${ARGN})
      endif()
    endif()
  endforeach()
endfunction()

function(hl40_unity_code folder)
  hl40_all_targets(${folder} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_AFTER_INCLUDE "#undef super")
    endif()
  endforeach()
endfunction()

# hl40_thread_sanitizer_suppressions(<folder>): under the thread sanitizer every program carries the suppressions of
# tsan-suppressions.txt itself, since a privileged program (or one the privileged launcher starts) runs with an
# environment cleared of TSAN_OPTIONS. The sanitizer takes them from the program, not from a library.
function(hl40_thread_sanitizer_suppressions folder)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    return()
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/tsan-suppressions.txt text)
  set(source ${PROJECT_BINARY_DIR}/ThreadSanitizerSuppressions.cpp)
  file(CONFIGURE OUTPUT ${source} @ONLY
       CONTENT "extern \"C\" const char* __tsan_default_suppressions()\n{\n    return R\"hl40(@text@)hl40\";\n}\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/tsan-suppressions.txt)
  set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  hl40_all_targets(${folder} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${source})
    endif()
  endforeach()
endfunction()

if(HL40_SANITIZE)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzers' build: every object carries libFuzzer's coverage, so that a fuzzer sees which paths its input took
# in the libraries it drives.
if(HL40_FUZZERS)
  if(NOT HL40_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HL40_FUZZERS needs clang and HL40_SANITIZE")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# hl40_add_framework(<target> <output name> <sources>...): a shared library of the platform (lib<output name>.so in
# build/lib, installed in usr/lib). Every singleton of the platform (the machine clock, the registry, metaclasses, the
# CF runtime, the user-space IOKit's tables, the embedded machine) lives in exactly one of these, so a process has one
# machine whatever it loads. It resolves all its symbols at link time, so that it loads by dlopen alone.
function(hl40_add_framework target output)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output})
  hl40_link_defined(${target})
  hl40_install_library(${target})
endfunction()

# Shared libraries resolve every symbol at link time. Not with a sanitizer that only executables link (the thread
# sanitizer's build command, clang's sanitizers of the fuzzers' build), whose run-time symbols the libraries take
# from the program.
function(hl40_link_defined target)
  if((NOT CMAKE_CXX_FLAGS MATCHES "sanitize" OR HL40_SANITIZE) AND NOT HL40_FUZZERS)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# $<LINK_LIBRARY:NO_AS_NEEDED,lib>: a shared library a program needs for what its initialisers register, though it
# references none of its symbols.
set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_NO_AS_NEEDED_SUPPORTED TRUE)

# Every test of the sanitizer run (label `sanitize`): the sanitizer build builds this target alone, so that code
# that only NO_SANITIZE tests use is not built there.
add_custom_target(hl40_sanitize_tests)

# hl40_test_properties(<test> PROPERTIES TIMEOUT <seconds> ...): set_tests_properties with the time limit scaled for
# the thread sanitizer's build, under which the slowest tests run ten times longer than in the optimised one, and
# more on a busy machine (the firmware update's flows, 195 s optimised, outlasted 40 minutes there).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  set(HL40_TIMEOUT_SCALE 12)
else()
  set(HL40_TIMEOUT_SCALE 1)
endif()
function(hl40_test_properties name)
  cmake_parse_arguments(PARSE_ARGV 1 T "" "TIMEOUT" "")
  math(EXPR timeout "${T_TIMEOUT} * ${HL40_TIMEOUT_SCALE}")
  set_tests_properties(${name} ${T_UNPARSED_ARGUMENTS} TIMEOUT ${timeout})
endfunction()

# hl40_register_test(<name> <shards> <out-var> COMMAND ...): the CTest entries of one GoogleTest program: <name>, or
# with <shards> (empty for none) its tests split over <name>_1 ... <name>_<shards> by GoogleTest's sharding. Their
# names go to <out-var>.
function(hl40_register_test name shards out)
  cmake_parse_arguments(PARSE_ARGV 3 R "" "" "COMMAND")
  if(NOT shards)
    add_test(NAME ${name} COMMAND ${R_COMMAND})
    set(${out} ${name} PARENT_SCOPE)
    return()
  endif()
  set(tests)
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}_${shard} COMMAND ${R_COMMAND})
    # Beside whatever ENVIRONMENT the caller sets.
    set_tests_properties(${name}_${shard} PROPERTIES
      ENVIRONMENT_MODIFICATION "GTEST_TOTAL_SHARDS=set:${shards};GTEST_SHARD_INDEX=set:${index}")
    list(APPEND tests ${name}_${shard})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# hl40_add_test(<name> SOURCES ... LIBS ... [SESSION_BUS] [TIMEOUT <seconds>] [LONG] [SHARDS <n>]): one GoogleTest
# binary, registered with CTest. SESSION_BUS runs it under a session bus of its own (dbus-run-session), for programs
# that talk across processes. LONG marks a test of a minute or more: ctest starts those first (a fresh clone has no
# timings of its own to order by), so that none of them starts last and holds up the end of a run. SHARDS splits a
# binary of several long tests over n CTest entries, <name>_1 ... <name>_n (GoogleTest's sharding): each has the time
# limit to itself, so a busy machine that slows every test does not sum them past it, and they run side by side.
# The CTest names are left in <name>_TESTS for the caller's own properties.
function(hl40_add_test name)
  cmake_parse_arguments(T "NO_SANITIZE;SESSION_BUS;LONG" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main hl40_warnings Threads::Threads)
  # A test binary's sources compile in units of up to eight (GoogleTest's headers are parsed once per unit, not once
  # per file): about 40% less compile time for the tests. A source whose file-local names clash with another's is
  # SKIP_UNITY_BUILD_INCLUSION in its folder, as the libraries' are.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${HL40_UNITY_TESTS})
  # A test's own code only drives the code under test: in the optimised build (CI's) it compiles at -O1 rather than
  # -O2, and under the address sanitizer at -O0 rather than -O1, in half the time there. The code under test keeps the
  # build's level, and the sanitizers check the test's code as well.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1> $<$<BOOL:${HL40_SANITIZE}>:-O0>)
  # Limits a test sets on the programs it starts grow with the build's own (`timeout` around a program).
  target_compile_definitions(${name} PRIVATE HL40_TIMEOUT_SCALE=${HL40_TIMEOUT_SCALE})
  if(T_SESSION_BUS)
    hl40_register_test(${name} "${T_SHARDS}" tests COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
  else()
    hl40_register_test(${name} "${T_SHARDS}" tests COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  foreach(test IN LISTS tests)
    hl40_test_properties(${test} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LONG)
      set_tests_properties(${test} PROPERTIES COST 100)
    endif()
    # The sanitizer run covers the platform, the emulator, the kernel extensions and the codec.
    if(NOT T_NO_SANITIZE)
      set_tests_properties(${test} PROPERTIES LABELS sanitize)
    endif()
  endforeach()
  if(NOT T_NO_SANITIZE)
    add_dependencies(hl40_sanitize_tests ${name})
  endif()
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# hl40_add_real_clock_test(<name> COMMAND ... [TIMEOUT <seconds>]): a run on the real clock through the kernel host
# daemon, as a person's, bounded in time (300 s unless told). Label `real-clock`: `ctest -LE real-clock` leaves
# these slow runs out, `ctest -L real-clock` runs only them. Each runs alone on the machine, whatever -j says.
function(hl40_add_real_clock_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A real-clock run beside other tests loses frames to them: that is the load test's work
  # (`scripts/capture-demo --load`), not this one's.
  hl40_test_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS real-clock RUN_SERIAL ON)
endfunction()

# hl40_add_fuzzer(<name> SOURCES ... LIBS ... [INCLUDES ...]): a libFuzzer program in bin/, built only with
# HL40_FUZZERS (the scripts under the folders' fuzz/ build and run it).
function(hl40_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT HL40_FUZZERS)
    # Without libFuzzer their sources compile all the same where asked, as objects, so that a check of what a build
    # compiles and reads covers them (CI's build of the platform alone).
    if(HL40_FUZZER_UNITS)
      add_library(${name} OBJECT ${F_SOURCES})
      target_link_libraries(${name} PRIVATE ${F_LIBS})
      target_include_directories(${name} PRIVATE ${F_INCLUDES})
    endif()
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# hl40_add_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark program (not run by CTest).
function(hl40_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT HL40_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark hl40_warnings Threads::Threads)
endfunction()

# hl40_add_bundle(<target> NAME <Name.ext> INFO_PLIST <file> SOURCES ... [LIBS ...] [RESOURCES ...] [KIND <kind>]
#                 [APPLICATION]): a bundle folder in the build tree, build/plugins/<kind>/<Name.ext> with a KIND
# (the folder that HL40_BUNDLE_PATH_<KIND> points tests at), else build/bundles/<Name.ext>. Its executable,
# Contents/MacOS/<target>, is a shared library loaded with dlopen, or a program with APPLICATION. The Info.plist
# is configured with @ONLY: @HL40_BUNDLE_EXECUTABLE@ stands for the executable's name. Resources (files or
# folders, relative to the current source folder) go to Contents/Resources, keeping a "<language>.lproj/" part
# of their path. The bundle's folder is the target's property HL40_BUNDLE_DIR.
# hl40_link_build_components(<target>): run from the build tree, the application bundle's program finds the QuickTime
# components built with it through its bundle's Contents/Library/QuickTime, a link to build/plugins/QuickTime that the
# installed bundle has not (an installed program searches the install's folders).
function(hl40_link_build_components target)
  get_target_property(dir ${target} HL40_BUNDLE_DIR)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}/Contents/Library"
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${PROJECT_BINARY_DIR}/plugins/QuickTime "${dir}/Contents/Library/QuickTime")
endfunction()

function(hl40_add_bundle target)
  cmake_parse_arguments(B "APPLICATION" "NAME;INFO_PLIST;KIND" "SOURCES;LIBS;RESOURCES" ${ARGN})
  if(B_KIND)
    set(dir ${PROJECT_BINARY_DIR}/plugins/${B_KIND}/${B_NAME})
  else()
    set(dir ${PROJECT_BINARY_DIR}/bundles/${B_NAME})
  endif()
  if(B_APPLICATION)
    add_executable(${target} ${B_SOURCES})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir}/Contents/MacOS)
  else()
    add_library(${target} MODULE ${B_SOURCES})
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${dir}/Contents/MacOS PREFIX "" SUFFIX "")
  endif()
  target_link_libraries(${target} PRIVATE ${B_LIBS} hl40_warnings)
  set_target_properties(${target} PROPERTIES HL40_BUNDLE_DIR ${dir})
  set(HL40_BUNDLE_EXECUTABLE ${target})
  configure_file(${B_INFO_PLIST} ${dir}/Contents/Info.plist @ONLY)
  set(copies)
  set(sources)
  foreach(resource ${B_RESOURCES})
    get_filename_component(source ${resource} ABSOLUTE)
    if(resource MATCHES "([^/]+\\.lproj/.*)$")
      set(destination ${dir}/Contents/Resources/${CMAKE_MATCH_1})
    else()
      get_filename_component(name ${resource} NAME)
      set(destination ${dir}/Contents/Resources/${name})
    endif()
    if(IS_DIRECTORY ${source})
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${destination})
      file(GLOB_RECURSE inside ${source}/*)
      list(APPEND sources ${inside})
    else()
      get_filename_component(folder ${destination} DIRECTORY)
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${destination})
      list(APPEND sources ${source})
    endif()
  endforeach()
  if(copies)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.stamp)
    add_custom_command(OUTPUT ${stamp} ${copies} COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                       DEPENDS ${sources} COMMENT "Copying the resources of ${B_NAME}")
    add_custom_target(${target}_resources DEPENDS ${stamp})
    add_dependencies(${target} ${target}_resources)
  endif()
endfunction()
