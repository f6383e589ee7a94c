# SPDX-License-Identifier: GPL-3.0-or-later
# pencilvane_warnings(target): the project's warning set, applied to every target we build.
function(pencilvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Wnon-virtual-dtor -Wold-style-cast)
endfunction()
