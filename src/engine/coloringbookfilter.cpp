#include "engine/coloringbookfilter.h"
