# The sq shell's options and its interactive mode: each case runs the shell
# and checks its exit status and a piece of its output.
set(input ${WORK}/shell_input.txt)
file(WRITE ${input} "var x = 20\n=x\n=1 + \\\n2\nprint(\"a\" + 1)\n")

function(expect name status pattern)
  execute_process(COMMAND ${SQ} ${ARGN} INPUT_FILE ${input} WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "${name}: exit status ${rc}, expected ${status}\n${out}${err}")
  endif()
  string(FIND "${out}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: output lacks '${pattern}':\n${out}")
  endif()
endfunction()

expect("version" 0 "Squirrel 2.2.3 stable" -v)
expect("help" 0 "-o file" -h)
expect("unknown option" 255 "unknown option '-q'" -q)
expect("missing script" 0 "Error [cannot open the file]" no_such_script.nut)
# a variable of one statement is gone in the next; expressions after '=' print
expect("interactive" 0 "sq>\nAN ERROR HAS OCCURED [the index 'x' does not exist]")
expect("continued line" 0 "sq>sq>3\n")
expect("statement" 0 "a1")
