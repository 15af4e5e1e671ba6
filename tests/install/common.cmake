# Helpers of the install and package tests (cmake -P scripts).

# run(COMMAND... [OUTPUT var]): runs with no module directory or library path
# from the caller's environment, and stops the test when the command fails.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT" "COMMAND")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DUV_MODULE_DIR --unset=LD_LIBRARY_PATH ${arg_COMMAND}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${arg_COMMAND}")
    message(FATAL_ERROR "failed (${status}): ${shown}\n${out}${err}")
  endif()
  if(arg_OUTPUT)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# expect_same_trace(FILE REFERENCE): FILE is a whole trace equal to REFERENCE
# but for the output file's name, which the trace names (duvconvert hands the
# driver a descriptor's name, /dev/fd/N).
function(expect_same_trace file reference)
  file(READ ${file} got)
  file(READ ${reference} want)
  string(REPLACE "${file}" "OUTPUT" got "${got}")
  string(REPLACE "${reference}" "OUTPUT" want "${want}")
  string(REGEX REPLACE "\"/dev/fd/[0-9]+\"" "\"OUTPUT\"" got "${got}")
  string(REGEX REPLACE "\"/dev/fd/[0-9]+\"" "\"OUTPUT\"" want "${want}")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${file} differs from ${reference}")
  endif()
  if(NOT got MATCHES "\nCgiEndPicture\n")
    message(FATAL_ERROR "${file} holds no whole picture:\n${got}")
  endif()
endfunction()

# expect_module(PATH): a plugin as Debian wants it: no SONAME, not executable.
function(expect_module path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "missing: ${path}")
  endif()
  execute_process(COMMAND test -x ${path} RESULT_VARIABLE executable)
  if(executable EQUAL 0)
    message(FATAL_ERROR "${path} is executable")
  endif()
  run(COMMAND ${READELF} -d ${path} OUTPUT dynamic)
  if(dynamic MATCHES "SONAME")
    message(FATAL_ERROR "${path} has a SONAME")
  endif()
endfunction()
