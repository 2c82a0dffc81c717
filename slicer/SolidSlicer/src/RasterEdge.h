#pragma once
#include "SolidSlicer/RasterEdge.h"
