# PALVORIN_SOURCE_DATE_EPOCH: the environment's SOURCE_DATE_EPOCH at configure time
# (dpkg-buildpackage sets it from debian/changelog's newest entry), else the release's
# date in RELEASE, as scripts/source-date-epoch.sh picks it for the archives.
set(PALVORIN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(PALVORIN_SOURCE_DATE_EPOCH STREQUAL "")
  set(PALVORIN_SOURCE_DATE_EPOCH ${PALVORIN_RELEASE_EPOCH})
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
