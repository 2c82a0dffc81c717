#pragma once
// Layer planes drawn for the screen: the build windows compose planes the way
// the layer plotter does, with its one compositor.
#include "DibCanvas/PlaneCompositor.h"
