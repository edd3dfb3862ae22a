# PALVORIN_SOURCE_DATE_EPOCH: the environment's SOURCE_DATE_EPOCH at configure time,
# else the last commit's time, else the time of debian/changelog's newest entry, as
# scripts/source-date-epoch.sh picks it for the archives.
set(PALVORIN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(PALVORIN_SOURCE_DATE_EPOCH STREQUAL "")
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE PALVORIN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0)
    set(PALVORIN_SOURCE_DATE_EPOCH "")
  endif()
endif()
if(PALVORIN_SOURCE_DATE_EPOCH STREQUAL "")
  execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/debian/changelog
                          -STimestamp
    OUTPUT_VARIABLE PALVORIN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
# Rewritten only when the time changes, so that a new time relinks every program.
set(PALVORIN_SOURCE_DATE_EPOCH_FILE ${PROJECT_BINARY_DIR}/source-date-epoch)
file(CONFIGURE OUTPUT ${PALVORIN_SOURCE_DATE_EPOCH_FILE} CONTENT "${PALVORIN_SOURCE_DATE_EPOCH}\n")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PALVORIN_SOURCE_DATE_EPOCH}")

# Every program of this folder and below relinks when the time changes.
function(palvorin_link_with_source_date_epoch)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_property(type TARGET ${target} PROPERTY TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PALVORIN_SOURCE_DATE_EPOCH_FILE})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
