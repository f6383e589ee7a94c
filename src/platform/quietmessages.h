// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

namespace pv {

// Keeps Qt's own warnings (decoder chatter about odd colour profiles or damaged data) away
// from the user, who sees each failure once, by file. PENCILVANE_DEBUG=1 lets them through.
void quietQtMessages();

// Some libraries print straight to the standard error stream (libpng writes "libpng error:"
// lines there itself), where they would mix into the program's own report lines. The first
// call points the C library's stderr stream and std::cerr at a sink and answers a stream on a
// copy of descriptor 2, for the program's own messages; later calls answer the same stream.
// Descriptor 2 itself stays where it was, and the fatal messages still reach it: the C
// library's own (heap corruption, a smashed stack), std::terminate's, a failed assert()'s and
// the sanitizers' reports. PENCILVANE_DEBUG=1 keeps everything as it is and answers stderr.
std::FILE* ownErrorStream();

}  // namespace pv
