#pragma once
// Marks what the properties library's window library exports.
#define VXBUILDPROPERIESUI_API __attribute__((visibility("default")))
