cmake_minimum_required(VERSION 3.22)
# The layer check run on a small tree with every kind of fault: it fails, naming exactly
# these problems and nothing that is allowed.
#
#   cmake -DCHECK=<check_layers.cmake> -DFIXTURE=<tree> -P check_layers_catches.cmake

set(expected
    "app/window.cpp includes daemon/runner.h, beside app"
    "aprs/frames.h includes config/configuration.h, above aprs"
    "beacon/station.cpp includes ../app/window.h, outside the layer order"
    "beacon/station.cpp includes map/view.h, above beacon"
    "config/file.cpp includes missing.h, which is not beside it"
    "daemon/runner.cpp includes app/window.h, beside daemon"
    "extra/ has no place in the layer order")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with faults:\n${output}")
endif()
string(REGEX MATCHALL "layers: [^\n]*" lines "${output}")
set(found "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^layers: " "" line "${line}")
    list(APPEND found "${line}")
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
    list(JOIN found "\n  " found_text)
    list(JOIN expected "\n  " expected_text)
    message(FATAL_ERROR "found:\n  ${found_text}\nexpected:\n  ${expected_text}\n${output}")
endif()
