#pragma once
// Marks what the designer's window library exports; everything else stays hidden.
#define ZMDESIGNUI_API __attribute__((visibility("default")))
