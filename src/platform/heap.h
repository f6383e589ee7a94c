// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pv {

// Photos pass through the C library's heap in blocks of tens of megabytes (the JPEG decoder's
// own buffers among them). Backed by 4-KB pages, every block costs thousands of page faults the
// first time, which with two workers makes a third of the run kernel time; with transparent huge
// pages it costs a few dozen. glibc enables this for its heap only through a tunable read before
// main(), so the program restarts itself once with it set, when the system offers huge pages
// on request. Called first thing in main(); returns when nothing is to be done or the restart
// failed. The environment is left as the user gave it, so nothing the program starts inherits
// the setting.
void restartWithHugePageHeap(char** argv);

// The decoder's own large blocks (a progressive JPEG's coefficients: 40 MB for 13 MP, zeroed
// every time) come from malloc. By default each is mapped afresh and unmapped when freed, so
// every photo pays its page faults again. This keeps such blocks in the heap for reuse (the C
// library's mmap and trim thresholds at their maximum, one arena for all threads); called
// once, first thing in main(), since it changes the heap for the whole process.
void keepLargeBlocksForReuse();

// Gives the heap's free memory back to the system: a run has ended.
void returnFreeMemory();

}  // namespace pv
