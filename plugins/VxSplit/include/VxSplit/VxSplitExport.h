#pragma once
// Marks what the VxSplit library exports; everything else stays hidden.
#define VXSPLIT_API __attribute__((visibility("default")))
