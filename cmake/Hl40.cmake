# Shared compile settings and helpers for every target of the project.

add_library(hl40_warnings INTERFACE)
target_compile_options(hl40_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(HL40_WERROR)
  target_compile_options(hl40_warnings INTERFACE -Werror)
endif()

if(HL40_SANITIZE)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# hl40_add_test(<name> SOURCES ... LIBS ... [SESSION_BUS]): one GoogleTest binary, registered with CTest.
# SESSION_BUS runs it under a session bus of its own (dbus-run-session), for programs that talk across processes.
function(hl40_add_test name)
  cmake_parse_arguments(T "NO_SANITIZE;SESSION_BUS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main hl40_warnings Threads::Threads)
  if(T_SESSION_BUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The sanitizer run covers the platform, the emulator, the kernel extensions and the codec.
  if(NOT T_NO_SANITIZE)
    set_tests_properties(${name} PROPERTIES LABELS sanitize)
  endif()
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
