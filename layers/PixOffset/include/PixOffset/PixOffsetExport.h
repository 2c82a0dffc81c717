#pragma once
// Marks what the PixOffset library exports; everything else stays hidden.
#define PIXOFFSET_API __attribute__((visibility("default")))
