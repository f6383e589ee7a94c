// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's choices as the window's controls stand at one moment: what a file of a run is
// converted with, and what the preview shows. Read once, so one file never mixes two moments.

#include "engine/book/coloringbook.h"
#include "engine/files/outputnaming.h"
#include "engine/base/types.h"

#include <QString>

#include <optional>

namespace pv {

struct UserChoices {
    ConversionSettings settings;  // quality, the three filters and the page options
    // Should neither output option be selected, the folder text is used, as with ToFolder.
    OutputOption option = OutputOption::ToFolder;
    QString outputFolder;  // the output-folder text, as typed
    std::optional<BookOptions> book;  // set when a run also makes a printable book, like this
};

}  // namespace pv
