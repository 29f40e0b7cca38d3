# Compares the dynamic symbols that the plug-in defines with the committed
# list: the lookup function plus, by name, the bitstream, index and ID3
# operations. Anything else (an API function's own name, an internal of the
# parser instance, a C++ helper) must stay hidden. Each carries the version
# node NODE as its default version.
# Arguments: -DNM=<nm> -DLIBRARY=<libaacparser.so> -DEXPECTED=<list file> -DNODE=<version node>
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(actual)
set(unversioned)
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@@<version>]"; only code and data count, not
  # the sanitizer runtimes' weak hooks.
  if(line MATCHES "^[0-9a-fA-F]+ [TDBR] ([^ @]+)(@@([^ ]+))?")
    list(APPEND actual ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_3 STREQUAL NODE)
      list(APPEND unversioned ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(unversioned)
  message(FATAL_ERROR "exported without the default version ${NODE}: ${unversioned}")
endif()
list(SORT actual)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "exported symbols differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH actual count)
message(STATUS "${count} exported symbols, as listed")
