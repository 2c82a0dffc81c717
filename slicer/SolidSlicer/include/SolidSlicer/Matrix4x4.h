#pragma once
// Small 4x4 matrix routines. Matrices are 16 values, row-major, acting on
// column vectors: the translation sits in m[3], m[7], m[11].
// Thread rule: any thread.
#include "SolidSlicer/SolidSlicerExport.h"

SOLIDSLICER_API long double Determinant4x4(const float* m);
SOLIDSLICER_API void TransposeMatrix4x4(float* m);
// a becomes a x b.
SOLIDSLICER_API void MultiplyMatrix4x4(float* a, const float* b);
// 1 done, 0 singular.
SOLIDSLICER_API int InvertMatrix4x4(const float* source, float* destination);
// Adjugate divided by the determinant; 0 when |det| < 1e-8 (the destination
// then holds the adjugate).
SOLIDSLICER_API int InvertMatrix4x4d(const double* source, double* destination);
SOLIDSLICER_API void Adjugate4x4d(const double* source, double* destination);
SOLIDSLICER_API double Determinant4x4d(const double* m);
SOLIDSLICER_API double Determinant2x2(double a, double b, double c, double d);
SOLIDSLICER_API double Determinant3x3(double a, double b, double c, double d, double e, double f,
                                      double g, double h, double k);
// True when the two lines are not parallel and both line parameters of their
// crossing are >= 0.
SOLIDSLICER_API bool RaysCross2D(double x1, double y1, double x2, double y2, double x3, double y3,
                                 double x4, double y4);
