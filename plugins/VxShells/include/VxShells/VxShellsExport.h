#pragma once
// Marks what the VxShells library exports; everything else stays hidden.
#define VXSHELLS_API __attribute__((visibility("default")))
