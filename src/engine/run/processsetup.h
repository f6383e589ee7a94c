// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a program that makes pages sets once for the whole process, before its first page.

namespace pv {

// Makes OpenCV do its work on the calling thread. A batch already makes one page per core, so
// OpenCV's own worker threads would only compete with the other pages; a program's main() calls
// this once, at its start.
//
// Qt's allocation limit for pictures is no part of this: the picture loader raises it to what
// each load needs, so that every caller of the loader (tests and fuzzers, which have no main()
// of ours, among them) gets it.
void setUpProcessForPages();

}  // namespace pv
