# SPDX-License-Identifier: GPL-3.0-or-later
# Finds the OpenCV modules asked for (core, imgproc, objdetect) from Debian's -dev packages,
# which ship no CMake package of their own (that comes with libopencv-dev, which pulls in every
# module and Qt 5). Defines OpenCV::<module> for each.

find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
# cvconfig.h lives in the multiarch include folder on Debian.
find_path(OpenCV_ARCH_INCLUDE_DIR opencv2/cvconfig.h
          PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}
          PATH_SUFFIXES opencv4)
set(_pv_opencv_vars OpenCV_INCLUDE_DIR)
foreach(module IN LISTS OpenCV_FIND_COMPONENTS)
    find_library(OpenCV_${module}_LIBRARY opencv_${module})
    list(APPEND _pv_opencv_vars OpenCV_${module}_LIBRARY)
    if(OpenCV_${module}_LIBRARY)
        set(OpenCV_${module}_FOUND TRUE)
    endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV REQUIRED_VARS ${_pv_opencv_vars} HANDLE_COMPONENTS)

if(OpenCV_FOUND)
    foreach(module IN LISTS OpenCV_FIND_COMPONENTS)
        if(NOT TARGET OpenCV::${module})
            add_library(OpenCV::${module} UNKNOWN IMPORTED)
            set_target_properties(OpenCV::${module} PROPERTIES
                IMPORTED_LOCATION "${OpenCV_${module}_LIBRARY}"
                INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")
            if(OpenCV_ARCH_INCLUDE_DIR)
                set_property(TARGET OpenCV::${module} APPEND PROPERTY
                    INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_ARCH_INCLUDE_DIR}")
            endif()
        endif()
    endforeach()
endif()
