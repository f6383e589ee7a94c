# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DALLOWED=<folders> -DFILES=<files> -DSTAMP=<file> -P CheckRoomIncludes.cmake
# Fails when one of FILES includes, in quotes, a header outside the ALLOWED folders of src/
# (a header straight in an allowed folder; a deeper folder is another room).
cmake_minimum_required(VERSION 3.25)
set(wrong "")
foreach(file IN LISTS FILES)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        get_filename_component(folder "${header}" DIRECTORY)
        if(NOT folder IN_LIST ALLOWED)
            string(APPEND wrong "\n  ${file}: includes \"${header}\"")
        endif()
    endforeach()
endforeach()
if(wrong)
    string(REPLACE ";" ", " rooms "${ALLOWED}")
    message(FATAL_ERROR "A room reaches into a room it does not use (it may use ${rooms}):${wrong}")
endif()
file(TOUCH "${STAMP}")
