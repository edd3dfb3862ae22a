# Installs the build into a fresh prefix and checks that sfdfix lands where it should.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
if(NOT EXISTS "${PREFIX}/${PROGRAM}")
  message(FATAL_ERROR "${PREFIX}/${PROGRAM} was not installed")
endif()
file(REMOVE_RECURSE "${PREFIX}")
