# sfdfix's case table, made at build time from Unicode's CaseFolding.txt (Debian's
# unicode-data), so that the batch ignores case the same way on every host and reads
# no locale files: cmake -DINPUT=CaseFolding.txt -DOUTPUT=table.inc -P this file.
#
# Only the simple foldings are kept (status C and S): one code point to one, as a
# file name's letters are compared one by one. The full foldings (F: "ß" to "ss") and
# the Turkic ones (T) are left out. Runs of code points with one distance to their
# folding, either every point or every other one (the upper and lower case pairs of
# the Latin and Cyrillic blocks), become one row:
#   {first, last, step, distance},
# sorted by first, no two rows overlapping, for a binary search.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=CaseFolding.txt -DOUTPUT=FILE -P CaseFoldingTable.cmake")
endif()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "${INPUT} is missing: install Debian's unicode-data (scripts/install-deps.sh)")
endif()

file(STRINGS "${INPUT}" header LIMIT_COUNT 1)
file(STRINGS "${INPUT}" lines REGEX "^[0-9A-F]+; [CS]; [0-9A-F]+;")
list(LENGTH lines mappings)
if(mappings LESS 1000)
  message(FATAL_ERROR "${INPUT} holds only ${mappings} simple foldings")
endif()

set(rows "")
set(count 0)
set(first -1)
set(last -1)
set(step 0)
set(distance 0)
set(previous -1)

macro(end_row)
  if(first GREATER_EQUAL 0)
    # A row of one point is written with step 1.
    if(step EQUAL 0)
      set(step 1)
    endif()
    math(EXPR hex_first "${first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR hex_last "${last}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND rows "    {${hex_first}, ${hex_last}, ${step}, ${distance}},\n")
    math(EXPR count "${count} + 1")
  endif()
endmacro()

foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" _ "${line}")
  math(EXPR code "0x${CMAKE_MATCH_1}")
  math(EXPR folded "0x${CMAKE_MATCH_2}")
  if(code LESS_EQUAL previous)
    message(FATAL_ERROR "${INPUT} is not sorted at ${line}")
  endif()
  set(previous ${code})
  math(EXPR gap "${code} - ${last}")
  math(EXPR this_distance "${folded} - ${code}")
  # The next point of the file joins the row when it keeps the row's distance and its
  # step; a row of one point takes the step of its second.
  if(first GREATER_EQUAL 0 AND this_distance EQUAL distance AND
     ((step EQUAL 0 AND (gap EQUAL 1 OR gap EQUAL 2)) OR (step GREATER 0 AND gap EQUAL step)))
    set(step ${gap})
    set(last ${code})
  else()
    end_row()
    set(first ${code})
    set(last ${code})
    set(step 0)
    set(distance ${this_distance})
  endif()
endforeach()
end_row()

string(REGEX REPLACE "^# " "" header "${header}")
set(text
  "// Made by cmake/CaseFoldingTable.cmake from ${header}: the simple case foldings\n"
  "// (status C and S), ${mappings} code points in ${count} rows of\n"
  "// {first, last, step, distance}. Included into an array initializer.\n"
  "${rows}")
string(JOIN "" text ${text})
# Rewritten only when it changes, so a rebuild compiles nothing again.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
