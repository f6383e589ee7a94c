# SPDX-License-Identifier: GPL-3.0-or-later
# With PENCILVANE_SANITIZE every target is built and linked with AddressSanitizer (LeakSanitizer
# included) and UndefinedBehaviorSanitizer. Every report ends the process with a failure, so a
# test that triggers one fails instead of printing a warning nobody reads.
if(PENCILVANE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
