// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

namespace pv {

// Keeps Qt's own warnings (decoder chatter about odd colour profiles or damaged data) away
// from the user, who sees each failure once, by file. PENCILVANE_DEBUG=1 lets them through.
void quietQtMessages();

// Some libraries print straight to the standard error stream (libpng writes "libpng error:"
// lines there itself), where they would mix into the program's own report lines. The first
// call points descriptor 2 at /dev/null and answers a stream on a copy of the original, for
// the program's own messages; later calls answer the same stream. PENCILVANE_DEBUG=1 keeps
// descriptor 2 as it is and answers stderr.
std::FILE* ownErrorStream();

}  // namespace pv
