# Compares the dynamic symbols that the plug-in defines with the committed
# list: the lookup function plus, by name, the bitstream, index and ID3
# operations. Anything else (an API function's own name, an internal of the
# parser instance, a C++ helper) must stay hidden.
# Arguments: -DNM=<nm> -DLIBRARY=<libaacparser.so> -DEXPECTED=<list file>
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(actual)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; only code and data count, not the sanitizer
  # runtimes' weak hooks.
  if(line MATCHES "^[0-9a-fA-F]+ [TDBR] ([^ @]+)")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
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
