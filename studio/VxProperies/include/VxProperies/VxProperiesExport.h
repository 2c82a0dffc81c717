#pragma once
// Marks what the VxProperies library exports; everything else stays hidden.
#define VXPROPERIES_API __attribute__((visibility("default")))
