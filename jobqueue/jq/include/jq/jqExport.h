#pragma once
// Marks what the jq library exports; everything else stays hidden.
#define JQ_API __attribute__((visibility("default")))
