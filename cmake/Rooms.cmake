# SPDX-License-Identifier: GPL-3.0-or-later
# Each folder of src/ is a room: one static library that may use only the rooms it names.
# pencilvane_room(<target> DIR <folder under src> [USES <room targets>...]
#                 SOURCES <files>... [LINK <other libraries>...])
# Without SOURCES it is a house of rooms: an interface library standing for the rooms it uses.
# A quoted #include of a header from a room not named (directly or through the rooms it uses)
# fails the build, with the file and the line, so the layers stay as the tree shows them.

set(PENCILVANE_ROOM_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckRoomIncludes.cmake)

function(pencilvane_room target)
    cmake_parse_arguments(PARSE_ARGV 1 ROOM "" "DIR" "USES;SOURCES;LINK")
    set(allowed ${ROOM_DIR})  # empty for a house of rooms
    foreach(used IN LISTS ROOM_USES)
        get_property(more GLOBAL PROPERTY PENCILVANE_ROOM_ALLOWED_${used})
        if(NOT more)
            message(FATAL_ERROR "Room ${target} uses ${used}, which is not a room defined before it")
        endif()
        list(APPEND allowed ${more})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set_property(GLOBAL PROPERTY PENCILVANE_ROOM_ALLOWED_${target} ${allowed})

    if(NOT ROOM_SOURCES)
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ROOM_USES} ${ROOM_LINK})
        return()
    endif()

    # The room's own files only: a room's folder may hold other rooms' folders.
    file(GLOB files CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${ROOM_DIR}/*.h ${CMAKE_SOURCE_DIR}/src/${ROOM_DIR}/*.cpp)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} "-DALLOWED=${allowed}" "-DFILES=${files}" -DSTAMP=${stamp}
                -P ${PENCILVANE_ROOM_CHECK}
        DEPENDS ${files} ${PENCILVANE_ROOM_CHECK}
        COMMENT "Checking what ${ROOM_DIR} includes"
        VERBATIM)
    add_library(${target} STATIC ${ROOM_SOURCES} ${stamp})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ROOM_USES} ${ROOM_LINK})
    pencilvane_warnings(${target})
endfunction()
