# Build helpers shared by every folder.
#
# wareloom_folder(<lib> [LIBS <libs...>] [TEST_LIBS <libs...>] [LABELS <labels...>])
#   Builds the folder's library from its .cpp files (all but *_test.cpp,
#   test_main.cpp and main.cpp) and one test binary <lib>_test from its
#   *_test.cpp files, registered test by test with CTest. The test binary uses
#   the folder's test_main.cpp when there is one, GoogleTest's main otherwise.
#   Tests run in the build tree with QT_QPA_PLATFORM=offscreen (no display
#   needed) and WARELOOM_PEER_FIXTURES naming the tables of other programs.
#   Tests that read those tables or start a peer program carry "Peer" in
#   their name (suite or test) and get the CTest label `peer`
#   (WARELOOM_PEER_TESTS).
set(WARELOOM_PEER_TESTS "*Peer*")
set(WARELOOM_PEER_FIXTURES "${CMAKE_SOURCE_DIR}/../shared/fixtures/peers"
    CACHE PATH "Tables written by other programs, used read-only by tests")

function(wareloom_folder lib)
  cmake_parse_arguments(F "" "" "LIBS;TEST_LIBS;LABELS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  file(GLOB resources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  set(lib_sources "")
  set(test_sources "")
  set(test_main "")
  foreach(f IN LISTS all_sources)
    get_filename_component(n "${f}" NAME)
    if(n MATCHES "_test\\.cpp$" OR n MATCHES "_test\\.h$")
      list(APPEND test_sources "${f}")
    elseif(n STREQUAL "test_main.cpp")
      set(test_main "${f}")
    elseif(n MATCHES "_helper_main\\.cpp$" OR n STREQUAL "main.cpp")
      # Programs of their own, built by the folder's CMakeLists.
    else()
      list(APPEND lib_sources "${f}")
    endif()
  endforeach()

  add_library(${lib} STATIC ${lib_sources} ${resources})
  target_include_directories(${lib} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${lib} PUBLIC ${F_LIBS})

  if(test_sources)
    set(t ${lib}_test)
    add_executable(${t} ${test_sources} ${test_main})
    target_link_libraries(${t} PRIVATE ${lib} ${F_TEST_LIBS} GTest::gmock GTest::gtest)
    if(NOT test_main)
      target_link_libraries(${t} PRIVATE GTest::gtest_main)
    endif()
    # One variable per property: gtest_discover_tests flattens list values,
    # which would turn the second variable and LABELS into stray arguments.
    set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
              ENVIRONMENT_MODIFICATION "WARELOOM_PEER_FIXTURES=set:${WARELOOM_PEER_FIXTURES}")
    set(labels "")
    if(F_LABELS)
      set(labels LABELS "${F_LABELS}")
    endif()
    # Discovered twice: CTest labels are per test, and the peer tests of a
    # binary get `peer` (in place of the folder's own labels, which are one
    # list value and cannot be passed beside it; no folder has both).
    gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                         TEST_FILTER "-${WARELOOM_PEER_TESTS}"
                         PROPERTIES ${props} ${labels})
    gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                         TEST_FILTER "${WARELOOM_PEER_TESTS}"
                         PROPERTIES ${props} LABELS peer)
  endif()
endfunction()
