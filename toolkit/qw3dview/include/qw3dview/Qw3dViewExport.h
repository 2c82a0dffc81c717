#pragma once
// Marks what the qw3dview library exports; everything else stays hidden.
#define QW3DVIEW_API __attribute__((visibility("default")))
