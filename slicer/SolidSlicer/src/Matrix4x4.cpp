/*
 * Computes determinants, products, transposes and inverses of 4x4 matrices stored as 16
 * consecutive values, element (i, j) at 4 * i + j, plus small determinants and a 2D ray test. The
 * inverse is built from 3x3 minors: the adjugate divided by the determinant. The float inverse
 * runs through the double one.
 */
#include "SolidSlicer/Matrix4x4.h"

#include <cmath>
#include <utility>

namespace {

// The 3x3 minor of m without row r and column c.
template <typename T> long double Minor(const T* m, int r, int c) {
    long double v[9];
    int n = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != r && j != c)
                v[n++] = m[4 * i + j];
    return v[0] * (v[4] * v[8] - v[5] * v[7]) - v[1] * (v[3] * v[8] - v[5] * v[6]) +
           v[2] * (v[3] * v[7] - v[4] * v[6]);
}

template <typename T> long double Determinant(const T* m) {
    long double det = 0;
    for (int c = 0; c < 4; ++c)
        det += ((c % 2) ? -1.0L : 1.0L) * m[c] * Minor(m, 0, c);
    return det;
}

} // namespace

long double Determinant4x4(const float* m) {
    return Determinant(m);
}

double Determinant4x4d(const double* m) {
    return double(Determinant(m));
}

void TransposeMatrix4x4(float* m) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m[4 * i + j], m[4 * j + i]);
}

// Leaves a * b in a. The product is gathered in r first because each row of a is still being read
// while its results are formed; b may therefore be a itself.
void MultiplyMatrix4x4(float* a, const float* b) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            long double s = 0;
            for (int k = 0; k < 4; ++k)
                s += (long double)a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = float(s);
        }
    for (int i = 0; i < 16; ++i)
        a[i] = r[i];
}

void Adjugate4x4d(const double* source, double* destination) {
    double r[16];
    // Cofactor (i, j) lands at (j, i), which makes this the adjugate and not the cofactor matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * j + i] = double((((i + j) % 2) ? -1.0L : 1.0L) * Minor(source, i, j));
    for (int i = 0; i < 16; ++i)
        destination[i] = r[i];
}

int InvertMatrix4x4d(const double* source, double* destination) {
    // Taken before destination is written, so source and destination may be the same array.
    const double det = Determinant4x4d(source);
    Adjugate4x4d(source, destination);
    // The limit is absolute, so scale counts: diag(0.001, 0.001, 0.001, 1) has determinant 1e-9
    // and is refused. On 0, destination holds the undivided adjugate.
    if (std::fabs(det) < 1e-8)
        return 0;
    for (int i = 0; i < 16; ++i)
        destination[i] /= det;
    return 1;
}

int InvertMatrix4x4(const float* source, float* destination) {
    double s[16], d[16];
    for (int i = 0; i < 16; ++i)
        s[i] = source[i];
    const int result = InvertMatrix4x4d(s, d);
    for (int i = 0; i < 16; ++i)
        destination[i] = float(d[i]);
    return result;
}

double Determinant2x2(double a, double b, double c, double d) {
    return a * d - b * c;
}

double Determinant3x3(double a, double b, double c, double d, double e, double f, double g,
                      double h, double k) {
    return a * (e * k - f * h) - d * (b * k - c * h) + g * (b * f - c * e);
}

// The rays start at points 1 and 3 and run through 2 and 4 without end. From (0,0) through (1,0)
// and (2,-1) through (2,0), d = 1, ua = 2, ub = 1: they cross at (2,0). Parallel or coincident
// rays give false.
bool RaysCross2D(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                 double y4) {
    const double d = (x2 - x1) * (y4 - y3) - (y2 - y1) * (x4 - x3);
    if (std::fabs(d) < 1e-6)
        return false;
    const double ua = ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / d;
    const double ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / d;
    return ua >= 0 && ub >= 0;
}
