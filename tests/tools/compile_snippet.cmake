# Extracts the code block that follows the line "<!-- compiled by the tests -->"
# in DOC and compiles it with COMPILER as LANG (C or CXX), with every warning
# an error under -pedantic. A non-static function that calls the snippet's
# load_create_parser keeps -Wunused-function quiet.
file(READ "${DOC}" text)
string(FIND "${text}" "<!-- compiled by the tests -->" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "no snippet marked in ${DOC}")
endif()
string(SUBSTRING "${text}" ${marker} -1 text)
string(FIND "${text}" "```c\n" open)
string(SUBSTRING "${text}" ${open} -1 text)
string(LENGTH "```c\n" skip)
string(SUBSTRING "${text}" ${skip} -1 text)
string(FIND "${text}" "```" close)
string(SUBSTRING "${text}" 0 ${close} snippet)
if(LANG STREQUAL "C")
  set(source "${OUT}.c")
  set(flags -std=c99 -x c)
else()
  set(source "${OUT}.cpp")
  set(flags -std=c++20 -x c++)
endif()
file(WRITE "${source}" "${snippet}
AACCreateParserFn snippet_entry(void** library);
AACCreateParserFn snippet_entry(void** library) { return load_create_parser(library); }
")
execute_process(COMMAND "${COMPILER}" ${flags} -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror
                        -pedantic -I "${INCLUDE}" -fsyntax-only "${source}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the snippet of ${DOC} does not compile as ${LANG}")
endif()
