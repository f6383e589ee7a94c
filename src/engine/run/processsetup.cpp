// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/processsetup.h"

#include <opencv2/core.hpp>

namespace pv {

void setUpProcessForPages() { cv::setNumThreads(1); }

}  // namespace pv
