// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli with every page stuck (see stuckpages.h).

#include "stuckpages.h"

#define main programMain
#include "cli/main.cpp"
#undef main

int main(int argc, char* argv[]) {
    pvtest::stickEveryPage();
    return programMain(argc, argv);
}
