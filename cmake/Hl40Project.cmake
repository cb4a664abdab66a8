# The settings of a build of the project: the whole tree (CMakeLists.txt), or the platform alone
# (Platform/CMakeLists.txt as the top-level project).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# -O2 as in RelWithDebInfo: GCC 12 at -O3 reports false overlaps and bounds inside std::string (-Wrestrict).
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)

option(HL40_WERROR "Treat warnings in our own code as errors" OFF)
option(HL40_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer at -O1" OFF)
option(HL40_BENCHMARKS "Build the benchmarks" ON)
option(HL40_UNITY_TESTS "Compile the test binaries' sources in unity units" ON)
option(HL40_UNITY_LIBRARIES "Compile the libraries', kernel extensions' and programs' sources in unity units" ON)
option(HL40_FUZZERS "Build the libFuzzer targets (clang, with HL40_SANITIZE)" OFF)
option(HL40_FUZZER_UNITS "Without HL40_FUZZERS, compile the fuzzers' sources as objects (no program)" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
include(${CMAKE_CURRENT_LIST_DIR}/Hl40.cmake)

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(HL40_BENCHMARKS)
  find_package(benchmark QUIET)
endif()
enable_testing()
