#pragma once
// Lay-on: a model set down so that the bottom of its build box (margins
// included, no shrink compensation) meets the tray floor.
// Thread rule: the scene's thread.
#include "_QxScene/QxBBox.h"

class QxNode;

// Mode 0 never moves; 1 always; 2 only a model reaching below the floor.
// A gap under 0.001 is left as it is. 1 when the node moved.
int LayOnNode(const QxBBox& tray, QxNode* node, int mode);
