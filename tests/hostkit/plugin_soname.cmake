# The soname the public header gives hosts (AAC_PLUGIN_SONAME) is the one
# the built plug-in carries, so that a host loading it by that name finds it.
# Arguments: -DREADELF=<readelf> -DLIBRARY=<libaacparser.so> -DHEADER=<aacparser.h>
file(STRINGS ${HEADER} define REGEX "^#define AAC_PLUGIN_SONAME ")
if(NOT define MATCHES "^#define AAC_PLUGIN_SONAME \"([^\"]+)\"$")
  message(FATAL_ERROR "${HEADER} defines no AAC_PLUGIN_SONAME string")
endif()
set(declared ${CMAKE_MATCH_1})
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
  message(FATAL_ERROR "${READELF} finds no soname in ${LIBRARY}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL declared)
  message(FATAL_ERROR "${LIBRARY} has the soname ${CMAKE_MATCH_1}, the header says ${declared}")
endif()
message(STATUS "soname ${declared}")
