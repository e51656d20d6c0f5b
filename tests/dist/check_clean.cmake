cmake_minimum_required(VERSION 3.22)

# Runs TOOL (a list: the program and its arguments) on FILE; fails when the tool fails or
# has anything to remark: an error, a warning, a hint or a pedantic note.
execute_process(COMMAND ${TOOL} ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
string(STRIP "${out}" out)
message("${out}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FILE}: the validator failed (${status})")
endif()
# What remains after the validator's own success line must be nothing.
string(REGEX REPLACE "[^\n]*Validation was successful\\.?" "" remarks "${out}")
string(STRIP "${remarks}" remarks)
if(NOT remarks STREQUAL "")
    message(FATAL_ERROR "${FILE}: the validator has remarks")
endif()
