#pragma once
// Where a converted file goes: the input's name up to its last dot, "-grayscale.", and "jpg".

#include "platform/pathhelpers.h"

#include <QString>

namespace pv {

enum class OutputOption {
    ToFolder,      // results into the folder of the output-folder text
    BesideInput,   // results in the folder of each original file
};

// The output file name for an input path ("a.b.png" -> "a.b-grayscale.jpg").
QString outputFileName(const QString& inputPath, PathStyle style = PathStyle::Native,
                       const QString& extension = QStringLiteral("jpg"));

// The full output path for a row's text, the selected option and the folder text.
QString outputPath(const QString& rowText, OutputOption option, const QString& folderText,
                   PathStyle style = PathStyle::Native,
                   const QString& extension = QStringLiteral("jpg"));

}  // namespace pv
