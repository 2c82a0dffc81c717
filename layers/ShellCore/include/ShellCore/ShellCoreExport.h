#pragma once
// Marks what the ShellCore library exports; everything else stays hidden.
#define SHELLCORE_API __attribute__((visibility("default")))
