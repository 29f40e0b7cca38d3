# Fails when the plug-in calls one of its exported functions through the PLT
# or holds a dynamic relocation against one: the dynamic loader would bind
# such a call to the first library of the process that defines the name.
# Arguments: -DOBJDUMP=<objdump> -DLIBRARY=<libaacparser.so> -DSYMBOLS=<list file>
execute_process(COMMAND ${OBJDUMP} -d ${LIBRARY} OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
endif()
execute_process(COMMAND ${OBJDUMP} -R ${LIBRARY} OUTPUT_VARIABLE relocations RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -R failed on ${LIBRARY}")
endif()
# One sanity check on the disassembly: the C library is called through the PLT.
if(NOT code MATCHES "@plt>")
  message(FATAL_ERROR "no PLT call at all in the disassembly of ${LIBRARY}: cannot judge it")
endif()

file(STRINGS ${SYMBOLS} names)
set(through_plt)
set(relocated)
foreach(name IN LISTS names)
  string(FIND "${code}" "<${name}@plt>" at)
  if(NOT at EQUAL -1)
    list(APPEND through_plt ${name})
  endif()
  # "<offset> <type> <name>[@<version>][+<addend>]"
  if(relocations MATCHES "[ \t]${name}([@+][^\n]*)?\n")
    list(APPEND relocated ${name})
  endif()
endforeach()
if(through_plt OR relocated)
  message(FATAL_ERROR "calls that leave the plug-in\n  through the PLT: ${through_plt}\n"
                      "  dynamic relocations: ${relocated}")
endif()
list(LENGTH names count)
message(STATUS "none of the ${count} exported functions is reached through the PLT")
