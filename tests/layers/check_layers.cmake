# Fails on an #include in the sources that points up the layer order
#
#   aprs < config < transport < device < beacon < map < app | daemon
#
# A folder includes its own headers and those of the folders below it; app and daemon, the
# two programs, never include each other. A folder missing from the order fails as well, so
# that a new one is given its place. A header named without a folder lies beside the file
# that includes it, or is the generated version.h.
#
#   cmake -DSOURCE_DIR=<folder of the sources> -P check_layers.cmake
#
# Each problem is one line starting with "layers: ".

cmake_minimum_required(VERSION 3.22)

set(layer_order aprs config transport device beacon map "app|daemon")
set(generated version.h)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<folder> -P check_layers.cmake")
endif()

set(rank 0)
foreach(level IN LISTS layer_order)
    string(REPLACE "|" ";" level_folders "${level}")
    foreach(folder IN LISTS level_folders)
        set(rank_${folder} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(problems "")
set(checked 0)
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(folder IN LISTS entries)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
        continue()
    endif()
    if(NOT DEFINED rank_${folder})
        list(APPEND problems "${folder}/ has no place in the layer order")
        continue()
    endif()
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
         "${SOURCE_DIR}/${folder}/*.cpp")
    list(SORT files)
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        get_filename_component(beside "${SOURCE_DIR}/${file}" DIRECTORY)
        file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            string(REGEX MATCH "\"([^\"]*)\"" quoted "${line}")
            set(header "${CMAKE_MATCH_1}")
            if(NOT header MATCHES "/")
                if(NOT header IN_LIST generated AND NOT EXISTS "${beside}/${header}")
                    list(APPEND problems "${file} includes ${header}, which is not beside it")
                endif()
                continue()
            endif()
            string(REGEX MATCH "^[^/]*" target "${header}")
            if(target STREQUAL folder)
                continue()
            endif()
            if(NOT DEFINED rank_${target})
                list(APPEND problems "${file} includes ${header}, outside the layer order")
            elseif(rank_${target} GREATER rank_${folder})
                list(APPEND problems "${file} includes ${header}, above ${folder}")
            elseif(rank_${target} EQUAL rank_${folder})
                list(APPEND problems "${file} includes ${header}, beside ${folder}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    foreach(problem IN LISTS problems)
        message("layers: ${problem}")
    endforeach()
    list(LENGTH problems count)
    message(FATAL_ERROR "${count} includes or folders out of the layer order")
endif()
message(STATUS "layers: ${checked} files, no include points up the layer order")
