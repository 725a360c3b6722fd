# Helpers shared by the library, test and benchmark folders.

# qbx_library(<target> [OUTPUT <name>] [NOPREFIX]): a deliverable shared
# library built from every .cpp of the calling folder and its subfolders.
function(qbx_library target)
  cmake_parse_arguments(ARG "NOPREFIX" "OUTPUT" "" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} SHARED ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  # Calls between a library's own exported functions (the value stack and the
  # operators on the interpreter's hot path) go direct, not through the PLT.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  # In the fuzzing build the libraries carry the fuzzer's coverage; the fuzz
  # targets link their objects (fuzz/CMakeLists.txt).
  if(QBX_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(ARG_OUTPUT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
  endif()
  if(ARG_NOPREFIX)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()

# qbx_test_suite(<label> <folder> LIBS <libs...>): one GoogleTest program per
# library, built from every .cpp under tests/<folder>, registered with CTest
# under the library's label.
function(qbx_test_suite label folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" exe "${folder}_tests")
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} qbx_test_support GTest::gtest GTest::gmock Threads::Threads)
  # Every test runs in a process of its own, so start-up counts: a test program
  # that is not position-independent has no relocations of its own for the
  # dynamic loader to apply (in the sanitizer build some two million).
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${exe} PRIVATE -no-pie)
  # The test sources share most of their parse (GoogleTest, the standard
  # library, the runtime's headers): compiled in batches, each batch parses
  # them once. A source that cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION.
  if(QBX_UNITY_TESTS)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QBX_UNITY_BATCH})
    # A batch includes its sources like headers, so GCC takes a fixture in a
    # source's anonymous namespace for a header type that its tests derive
    # from. The warning guards a header type seen by several translation
    # units; a batch is one translation unit, so it does not apply.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_compile_definitions(${exe} PRIVATE
    QBX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
    QBX_TEST_QBXDIR="${QBX_BUILD_QBXDIR}"
    QBX_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${exe}
    PROPERTIES LABELS ${label} TIMEOUT 300 ENVIRONMENT "QBXDIR=${QBX_BUILD_QBXDIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qbx_install(<folder> <targets...>): installs built targets into <folder> of
# the installation (bin, lib or dbdrivers). Each installed file finds the
# libraries through a run path relative to its own folder ($ORIGIN), so the
# installed tree runs wherever it is moved or copied, without
# LD_LIBRARY_PATH; the build tree keeps its absolute run path.
function(qbx_install folder)
  if(folder STREQUAL "lib")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/../lib")
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${folder} LIBRARY DESTINATION ${folder})
endfunction()
