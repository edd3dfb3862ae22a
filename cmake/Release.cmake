# The release as RELEASE at the top of the tree writes it, read before project(): the
# source's name (PALVORIN_SOURCE_PACKAGE), the upstream version
# (PALVORIN_RELEASE_VERSION), the date as seconds since 1970 (PALVORIN_RELEASE_EPOCH)
# and the man page's month and year. A tree without debian/ (the upstream tarball)
# needs nothing else; where debian/changelog is there, cmake/Changelog.cmake checks
# that its newest entry packages this version.
set(PALVORIN_RELEASE_FILE ${CMAKE_CURRENT_LIST_DIR}/../RELEASE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PALVORIN_RELEASE_FILE})
file(STRINGS ${PALVORIN_RELEASE_FILE} release_lines REGEX "^[a-z]+=")
foreach(line IN LISTS release_lines)
  string(REGEX MATCH "^([a-z]+)=(.*)$" line "${line}")
  set(release_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT release_name MATCHES "^[a-z0-9][a-z0-9.+-]+$")
  message(FATAL_ERROR "RELEASE has no name=SOURCE line: '${release_name}'")
endif()
# An upstream version as project() takes it: numbers and dots.
if(NOT release_version MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "RELEASE has no version=NUMBERS line: '${release_version}'")
endif()
if(NOT release_date MATCHES
   "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9]):([0-9][0-9])Z$")
  message(FATAL_ERROR "RELEASE has no date=YYYY-MM-DDTHH:MM:SSZ line: '${release_date}'")
endif()
set(PALVORIN_SOURCE_PACKAGE ${release_name})
set(PALVORIN_RELEASE_VERSION ${release_version})
set(PALVORIN_RELEASE_DATE ${release_date})
# The date in seconds: the days since 1970-01-01 of the proleptic Gregorian calendar
# (Howard Hinnant's days_from_civil), then the time of day.
set(date_parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4}
  ${CMAKE_MATCH_5} ${CMAKE_MATCH_6})
foreach(name year month day hour minute second)
  list(POP_FRONT date_parts part)
  # Leading zeros would read as octal in math().
  string(REGEX REPLACE "^0+([0-9])" "\\1" ${name} "${part}")
endforeach()
if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31 OR hour GREATER 23
   OR minute GREATER 59 OR second GREATER 59)
  message(FATAL_ERROR "RELEASE's date is no time of day: ${release_date}")
endif()
set(y ${year})
if(month LESS_EQUAL 2)
  math(EXPR y "${year} - 1")
endif()
math(EXPR era "${y} / 400")
math(EXPR yoe "${y} - ${era} * 400")
math(EXPR doy "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
math(EXPR days "${era} * 146097 + ${doe} - 719468")
math(EXPR PALVORIN_RELEASE_EPOCH "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second}")
# The man page's date: the month's full name and the year.
set(PALVORIN_RELEASE_YEAR ${year})
set(months January February March April May June July August September October November
  December)
math(EXPR index "${month} - 1")
list(GET months ${index} PALVORIN_RELEASE_MONTH)
