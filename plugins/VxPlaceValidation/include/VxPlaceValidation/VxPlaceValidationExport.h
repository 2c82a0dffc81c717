#pragma once
// Marks what the VxPlaceValidation library exports; everything else stays hidden.
#define VXPLACEVALIDATION_API __attribute__((visibility("default")))
