#pragma once
// Marks what the VxRibbon library exports; everything else stays hidden.
#define VXRIBBON_API __attribute__((visibility("default")))
