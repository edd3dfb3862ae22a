# Tests that try to break the repair: a model check, faults from outside and from the
# disk, and load. Included from tests/CMakeLists.txt; docs/reliability.md sums them up.

add_executable(reliability_tests
  core/ModelCheckTest.cpp
  core/LoadTest.cpp
  core/FileSystemFaultTest.cpp
  core/Reliability.cpp
  core/TestFiles.cpp
)
target_link_libraries(reliability_tests PRIVATE palvorin_core GTest::gtest_main)
target_include_directories(reliability_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(reliability_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900)

# The same core built again with a hook under the file handle's reads, so a test can
# fail a read as a bad disk would. Only this test program links it, never a product.
add_library(palvorin_core_faults STATIC ${PALVORIN_CORE_SOURCES})
target_compile_definitions(palvorin_core_faults PRIVATE PALVORIN_FAULT_INJECTION)
target_include_directories(palvorin_core_faults PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(palvorin_core_faults PUBLIC ${PALVORIN_CORE_LIBRARIES})

add_executable(fault_tests
  core/ReadFaultTest.cpp
  core/Reliability.cpp
  core/TestFiles.cpp
)
target_link_libraries(fault_tests PRIVATE palvorin_core_faults GTest::gtest_main)
target_include_directories(fault_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(fault_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# A disk that fills up: the test program runs under a real file-size limit, once with
# the limit inside the header region and once inside the body.
add_executable(disk_limit_tests
  core/DiskLimitTest.cpp
  core/Reliability.cpp
  core/TestFiles.cpp
)
target_link_libraries(disk_limit_tests PRIVATE palvorin_core GTest::gtest_main)
target_include_directories(disk_limit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
foreach(fullDisk IN ITEMS "InTheHeader=5000" "InTheBody=49000")
  string(REPLACE "=" ";" fullDisk ${fullDisk})
  list(GET fullDisk 0 where)
  list(GET fullDisk 1 limit)
  add_test(NAME DiskLimitTest.FullDisk${where}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/core/with-file-limit.sh ${limit}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:disk_limit_tests>)
  set_tests_properties(DiskLimitTest.FullDisk${where} PROPERTIES TIMEOUT 600)
endforeach()
