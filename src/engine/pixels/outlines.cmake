# SPDX-License-Identifier: GPL-3.0-or-later
# The Outline page style's pixels (OpenCV's core and imgproc do the heavy filtering).
add_library(pv_outlines STATIC
    ${CMAKE_CURRENT_LIST_DIR}/outlines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thinning.cpp)
target_include_directories(pv_outlines PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pv_outlines PUBLIC Qt6::Core Qt6::Gui PRIVATE OpenCV::core OpenCV::imgproc)
pencilvane_warnings(pv_outlines)
