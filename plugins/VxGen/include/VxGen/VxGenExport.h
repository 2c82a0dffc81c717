#pragma once
// Marks what the VxGen library exports; everything else stays hidden.
#define VXGEN_API __attribute__((visibility("default")))
