# Tests that try to break the repair: a model check, faults from outside and from the
# disk, and load. Included from tests/CMakeLists.txt; docs/reliability.md sums them up.

palvorin_gtest(reliability_tests TIMEOUT 900 SOURCES
  core/ModelCheckTest.cpp
  core/LoadTest.cpp
  core/FileSystemFaultTest.cpp
)

# The same core built again with a hook under the file handle's reads, so a test can
# fail a read as a bad disk would. Only this test program links it, never a product.
add_library(palvorin_core_faults STATIC ${PALVORIN_CORE_SOURCES})
target_compile_definitions(palvorin_core_faults PRIVATE PALVORIN_FAULT_INJECTION)
target_include_directories(palvorin_core_faults PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(palvorin_core_faults PUBLIC ${PALVORIN_CORE_LIBRARIES})

palvorin_gtest(fault_tests CORE palvorin_core_faults SOURCES core/DiskFaultTest.cpp)

# A disk that fills up: the test program runs under a real file-size limit, once with
# the limit inside the header region and once inside the body.
palvorin_gtest(disk_limit_tests NO_DISCOVERY SOURCES core/DiskLimitTest.cpp)
foreach(fullDisk IN ITEMS "InTheHeader=5000" "InTheBody=49000")
  string(REPLACE "=" ";" fullDisk ${fullDisk})
  list(GET fullDisk 0 where)
  list(GET fullDisk 1 limit)
  add_test(NAME DiskLimitTest.FullDisk${where}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/core/with-file-limit.sh ${limit}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:disk_limit_tests>)
  set_tests_properties(DiskLimitTest.FullDisk${where} PROPERTIES TIMEOUT 600)
endforeach()
