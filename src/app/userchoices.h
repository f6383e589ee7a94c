#pragma once
// The user's choices as the window's controls stand at one moment: what a file of a run is
// converted with, and what the preview shows. Read once, so one file never mixes two moments.

#include "engine/outputnaming.h"
#include "engine/types.h"

#include <QString>

namespace pv {

struct UserChoices {
    ConversionSettings settings;  // quality, the three filters and the page options
    // Should neither output option be selected, the folder text is used, as with ToFolder.
    OutputOption option = OutputOption::ToFolder;
    QString outputFolder;  // the output-folder text, as typed
};

}  // namespace pv
