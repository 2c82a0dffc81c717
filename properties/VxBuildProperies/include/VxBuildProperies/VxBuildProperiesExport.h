#pragma once
// Marks what the VxBuildProperies library exports; everything else stays hidden.
#define VXBUILDPROPERIES_API __attribute__((visibility("default")))
