# Helpers shared by every folder's CMakeLists.txt.
#
# quellbar_library(NAME [LINKS ...] [PRIVATE_LINKS ...] [SOURCES ...])
#   A SHARED library from every .cpp of the calling folder (tests/, bench/ and fuzz/ excluded),
#   plus SOURCES. Headers are included from the repository root: #include "platform/rtl/Variant.h".
# quellbar_tests(LABEL [LINKS ...] [SOURCES ...])
#   One GoogleTest executable <LABEL>Tests from tests/*.cpp plus SOURCES (a library split into
#   sub-folders passes their tests/*.cpp), each test labelled LABEL.
# quellbar_bench(NAME SOURCES ... [LINKS ...])   -> build/bench/NAME (Google Benchmark)
# quellbar_fuzz(NAME SOURCES ... [LINKS ...])    -> build/fuzz/NAME (libFuzzer, only with QUELLBAR_FUZZ)

include(${CMAKE_CURRENT_LIST_DIR}/VersionNote.cmake)

function(quellbar_library name)
  cmake_parse_arguments(Q "" "" "LINKS;PRIVATE_LINKS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs AND NOT Q_SOURCES)
    return() # a folder without code yet
  endif()
  add_library(${name} SHARED ${srcs} ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Q_LINKS} PRIVATE ${Q_PRIVATE_LINKS})
  quellbar_version_note(${name})
endfunction()

function(quellbar_tests label)
  cmake_parse_arguments(Q "" "" "LINKS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if((NOT srcs AND NOT Q_SOURCES) OR NOT TARGET ${label})
    return()
  endif()
  set(target ${label}Tests)
  add_executable(${target} ${srcs} ${Q_SOURCES})
  target_link_libraries(${target} PRIVATE ${Q_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    QUELLBAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUELLBAR_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
    QUELLBAR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  string(REPLACE "," ";" sanitizers "${QUELLBAR_SANITIZE}")
  if("address" IN_LIST sanitizers)
    # leak reports of libraries' own process-lifetime caches are suppressed
    list(APPEND props ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

function(quellbar_bench name)
  cmake_parse_arguments(Q "" "" "LINKS;SOURCES" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${Q_SOURCES})
  target_link_libraries(${name} PRIVATE ${Q_LINKS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

function(quellbar_fuzz name)
  cmake_parse_arguments(Q "" "" "LINKS;SOURCES" ${ARGN})
  if(NOT QUELLBAR_FUZZ)
    return()
  endif()
  add_executable(${name} ${Q_SOURCES})
  target_link_libraries(${name} PRIVATE ${Q_LINKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# quellbar_benches(LINKS ...): every bench/NAME.cpp of the calling folder -> build/bench/NAME
# quellbar_fuzzers(LINKS ...): every fuzz/NAME.cpp of the calling folder -> build/fuzz/NAME
function(quellbar_benches)
  quellbar_each_source(bench quellbar_bench ${ARGN})
endfunction()

function(quellbar_fuzzers)
  quellbar_each_source(fuzz quellbar_fuzz ${ARGN})
endfunction()

function(quellbar_each_source subdir make)
  cmake_parse_arguments(Q "" "" "LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    cmake_language(CALL ${make} ${name} SOURCES ${src} LINKS ${Q_LINKS})
  endforeach()
endfunction()
