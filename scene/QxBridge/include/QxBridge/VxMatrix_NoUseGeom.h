#pragma once
// The scene interface's matrix over the light scene graph: one QxMatrix (16
// floats, row-major, for row vectors). Other matrices are read through their
// cells, so any implementation of VxMatrix may be passed in.
// Thread rule: one thread per object.
#include "QxBridge/QxBridgeExport.h"

#include "LinkBase/VxMatrix.h"
#include "_QxScene/QxMatrix.h"

class QXBRIDGE_API VxMatrix_NoUseGeom : public VxMatrix {
public:
    // The identity.
    VxMatrix_NoUseGeom() = default;
    VxMatrix_NoUseGeom(const VxMatrix_NoUseGeom& other) = default;
    VxMatrix_NoUseGeom& operator=(const VxMatrix_NoUseGeom& other) = default;
    ~VxMatrix_NoUseGeom() override;

    void SetData(const float* m) override;
    void SetData(const float m[4][4]) override;
    void* GetData() const override;
    int IsIdent() const override;
    void Ident() override;
    void Translate(float x, float y, float z) override;
    void Rotate(float x, float y, float z) override;
    void Scale(float x, float y, float z) override;
    // Transposes this matrix and a copy of m and multiplies them in single
    // precision: the result, the transpose of m x this, is left so; it is the
    // column-vector form of "first m, then this".
    void Mult(const VxMatrix* m) override;
    // Inverts in place; a singular matrix is left unchanged.
    void Inverse() override;
    VxMatrix& operator*=(const float* m) override;
    VxMatrix& operator*=(const VxMatrix& m) override;
    bool operator==(const VxMatrix& m) const override;
    float& Cell(int row, int column) override { return m_Matrix.Cell(row, column); }
    const float& Cell(int row, int column) const override { return m_Matrix.Cell(row, column); }

    QxMatrix m_Matrix;
};

// The 16 row-major floats of any scene matrix, read through its cells.
QXBRIDGE_API void ReadMatrixCells(const VxMatrix& m, float out[16]);
