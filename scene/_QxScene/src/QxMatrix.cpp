/*
 * Implements a 4 x 4 float matrix, stored row by row and applied to row vectors: row 3 holds the
 * translation, and A *= B means A first, then B. Translate, Scale and the Rotate methods multiply
 * a small matrix on the right, so they act after whatever the matrix already does. Products are
 * built in a temporary array, which lets a matrix be multiplied by itself. The inverse and the
 * point transform calculate in double and round to float at the end.
 */
#include "_QxScene/QxMatrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The cofactor of element (row, column): the signed determinant of the 3 x 3
// minor, in double precision.
double Cofactor(const double* a, int row, int column) {
    // Skipping one row and one column leaves nine cells, filled row by row, so m[4] is the middle
    // of the minor.
    double m[9];
    int k = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (r != row && c != column)
                m[k++] = a[r * 4 + c];
    const double minor = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                         m[2] * (m[3] * m[7] - m[4] * m[6]);
    return ((row + column) % 2 ? -minor : minor);
}

// Below this magnitude a determinant leaves no usable inverse.
constexpr double kSingular = 1e-8;

} // namespace

QxMatrix::QxMatrix() {
    Ident();
}

QxMatrix::QxMatrix(const float rows[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_fCells[r * 4 + c] = rows[r][c];
}

void QxMatrix::Ident() {
    // Indexes 0, 5, 10 and 15 are the diagonal, since r * 4 + c is a multiple of 5 exactly when r
    // equals c.
    for (int i = 0; i < 16; ++i)
        m_fCells[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

int QxMatrix::IsIdent() const {
    for (int i = 0; i < 16; ++i)
        if (m_fCells[i] != ((i % 5 == 0) ? 1.0f : 0.0f))
            return 0;
    return 1;
}

QxMatrix& QxMatrix::operator*=(const float* b) {
    float result[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The sum is kept in long double and rounded to float once per cell.
            long double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += (long double)m_fCells[r * 4 + k] * (long double)b[k * 4 + c];
            result[r * 4 + c] = float(sum);
        }
    std::memcpy(m_fCells, result, sizeof result);
    return *this;
}

QxMatrix& QxMatrix::operator*=(const QxMatrix& m) {
    return *this *= m.m_fCells;
}

// The same product as *=, but summed in float. The last digits may differ, so swapping one for the
// other can change the outcome of an exact comparison.
void QxMatrix::Mult(const QxMatrix& m) {
    float result[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = m_fCells[r * 4] * m.m_fCells[c];
            for (int k = 1; k < 4; ++k)
                sum = sum + m_fCells[r * 4 + k] * m.m_fCells[k * 4 + c];
            result[r * 4 + c] = sum;
        }
    std::memcpy(m_fCells, result, sizeof result);
}

void QxMatrix::Translate(float x, float y, float z) {
    // A zero move skips the product and leaves the cells bit for bit as they were.
    if (x == 0 && y == 0 && z == 0)
        return;
    QxMatrix t;
    t.Cell(3, 0) = x;
    t.Cell(3, 1) = y;
    t.Cell(3, 2) = z;
    *this *= t;
}

void QxMatrix::Scale(float x, float y, float z) {
    if (x == 1 && y == 1 && z == 1)
        return;
    QxMatrix s;
    s.Cell(0, 0) = x;
    s.Cell(1, 1) = y;
    s.Cell(2, 2) = z;
    *this *= s;
}

// Turns about x, then y, then z, in radians; the order matters because such turns do not commute.
// A quarter turn about x takes (0, 1, 0) to (0, 0, -1), one about y takes (1, 0, 0) to (0, 0, 1),
// and one about z takes (1, 0, 0) to (0, 1, 0).
void QxMatrix::Rotate(float ax, float ay, float az) {
    const float angles[3] = {ax, ay, az};
    for (int axis = 0; axis < 3; ++axis) {
        if (angles[axis] == 0)
            continue;
        const float c = float(std::cos(double(angles[axis])));
        const float s = float(std::sin(double(angles[axis])));
        QxMatrix r;
        switch (axis) {
        case 0:
            r.Cell(1, 1) = c, r.Cell(1, 2) = -s, r.Cell(2, 1) = s, r.Cell(2, 2) = c;
            break;
        case 1:
            r.Cell(0, 0) = c, r.Cell(0, 2) = s, r.Cell(2, 0) = -s, r.Cell(2, 2) = c;
            break;
        default:
            r.Cell(0, 0) = c, r.Cell(0, 1) = s, r.Cell(1, 0) = -s, r.Cell(1, 1) = c;
            break;
        }
        *this *= r;
    }
}

void QxMatrix::Transpose() {
    // Only cells above the diagonal are visited; going over all of them would swap each pair twice
    // and undo the work.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const float t = Cell(r, c);
            Cell(r, c) = Cell(c, r);
            Cell(c, r) = t;
        }
}

// Returns 1 on success. On 0 the matrix is unchanged, because cells are written only after the
// determinant has been accepted.
int QxMatrix::Inverse() {
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m_fCells[i];
    double cof[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            cof[r * 4 + c] = Cofactor(a, r, c);
    // Expands along row 0, reusing the cofactors already calculated.
    double det = 0;
    for (int c = 0; c < 4; ++c)
        det += a[c] * cof[c];
    // The negated test also refuses a NaN determinant. The limit is absolute: a uniform scale of
    // 0.001 has determinant 1e-9 and is refused.
    if (!(std::fabs(det) >= kSingular))
        return 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            // The adjugate is the cofactors transposed; adding +0 turns a
            // negative zero into zero, so zeros survive a double inversion.
            m_fCells[r * 4 + c] = float(cof[c * 4 + r] / det) + 0.0f;
    return 1;
}

// Determinant of the upper left 3 x 3 cells, so translation has no influence. Scaling by 2, 3 and
// 4 gives 24; a negative result means the matrix mirrors.
double QxMatrix::LinearDeterminant() const {
    const auto c = [this](int r, int k) { return double(Cell(r, k)); };
    return c(0, 0) * (c(1, 1) * c(2, 2) - c(1, 2) * c(2, 1)) -
           c(0, 1) * (c(1, 0) * c(2, 2) - c(1, 2) * c(2, 0)) +
           c(0, 2) * (c(1, 0) * c(2, 1) - c(1, 1) * c(2, 0));
}

bool QxMatrix::operator==(const QxMatrix& m) const {
    return std::memcmp(m_fCells, m.m_fCells, sizeof m_fCells) == 0;
}

void QxMatrix::RotateDegrees(float ax, float ay, float az) {
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    Rotate(float(ax * kRadians), float(ay * kRadians), float(az * kRadians));
}

void QxMatrix::Rotate(float angle, float x, float y, float z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // An axis of length zero has no direction and would cause a division by zero. Other lengths
    // are accepted, as the axis is normalised below.
    if (angle == 0 || length == 0)
        return;
    const double u[3] = {x / length, y / length, z / length};
    const double c = std::cos(double(angle)), s = std::sin(double(angle)), t = 1 - c;
    // Row-vector form of Rodrigues' rotation: the transpose of the column form.
    const double column[3][3] = {
        {t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
        {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
        {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}};
    QxMatrix r;
    // The swapped indexes do the transposing: a quarter turn about z puts 1 into cell (0, 1),
    // taking (1, 0, 0) to (0, 1, 0).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.Cell(i, j) = float(column[j][i]);
    *this *= r;
}

// Multiplies by the inverse of b. When b has no usable inverse, the result is a plain copy of this
// matrix, with no sign of the failure.
QxMatrix QxMatrix::operator/(const QxMatrix& b) const {
    QxMatrix inverse = b;
    QxMatrix result = *this;
    if (inverse.Inverse())
        result *= inverse;
    return result;
}

void QxMatrix::WorldTransform(float& x, float& y, float& z) const {
    const double p[4] = {x, y, z, 1.0};
    double out[4];
    for (int c = 0; c < 4; ++c) {
        out[c] = 0;
        for (int k = 0; k < 4; ++k)
            out[c] += p[k] * double(Cell(k, c));
    }
    // Divides only for a projective w; a w of 0 would make the division fail, so those coordinates
    // are kept undivided.
    const double w = (out[3] != 0 && out[3] != 1) ? out[3] : 1.0;
    x = float(out[0] / w);
    y = float(out[1] / w);
    z = float(out[2] / w);
}

// Adds directly to row 3. This equals Translate as long as the last column is 0, 0, 0, 1.
void QxMatrix::WorldTranslate(float x, float y, float z) {
    Cell(3, 0) += x;
    Cell(3, 1) += y;
    Cell(3, 2) += z;
}

std::string QxMatrix::ToString() const {
    std::string text;
    char cell[32];
    for (int i = 0; i < 16; ++i) {
        // Nine significant digits are enough for FromString to restore each finite float exactly.
        std::snprintf(cell, sizeof cell, i ? " %.9g" : "%.9g", double(m_fCells[i]));
        text += cell;
    }
    return text;
}

// Accepts exactly sixteen finite numbers; a seventeenth or any other trailing text fails. They are
// collected in a local array first, so a refused text leaves the matrix unchanged.
bool QxMatrix::FromString(const char* text) {
    if (!text)
        return false;
    float cells[16];
    const char* p = text;
    for (int i = 0; i < 16; ++i) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')
            ++p;
        char* end = nullptr;
        // strtod follows the C locale, which every program of the system keeps.
        const double value = std::strtod(p, &end);
        if (end == p || !std::isfinite(value))
            return false;
        cells[i] = float(value);
        p = end;
    }
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';' || *p == '\r' || *p == '\n')
        ++p;
    if (*p)
        return false;
    std::memcpy(m_fCells, cells, sizeof cells);
    return true;
}
