/*
 * Lets code that knows only the VxMatrix interface work on a QxMatrix, held by value so that
 * copies are independent of each other.
 */
#pragma once
// The scene interface's matrix over the toolkit's: 16 floats, row-major, for
// row vectors (translation in row 3).
// Thread rule: one thread per object.
#include "BridgeQuintrel/BridgeQuintrelExport.h"

#include "LinkBase/VxMatrix.h"
#include "_QxScene/QxMatrix.h"

class BRIDGEQUINTREL_API VxMatrix_UseGeom : public VxMatrix {
public:
    VxMatrix_UseGeom() = default;
    explicit VxMatrix_UseGeom(const float rows[4][4]);
    explicit VxMatrix_UseGeom(const QxMatrix& m) : m_Matrix(m) {}
    VxMatrix_UseGeom(const VxMatrix_UseGeom& other) : VxMatrix(other), m_Matrix(other.m_Matrix) {}
    VxMatrix_UseGeom& operator=(const VxMatrix_UseGeom& other);
    ~VxMatrix_UseGeom() override;

    const QxMatrix& GetMatrix() const { return m_Matrix; }

    void SetData(const float* m) override;
    void SetData(const float m[4][4]) override;
    // Points into m_Matrix itself, not at a copy: writing through it changes this matrix, and it
    // must not be used after the object is gone.
    void* GetData() const override;
    int IsIdent() const override;
    void Ident() override;
    void Translate(float x, float y, float z) override;
    void Rotate(float x, float y, float z) override;
    void Scale(float x, float y, float z) override;
    // Takes any implementation of the interface, since only the other matrix's floats are read;
    // null leaves this one unchanged.
    void Mult(const VxMatrix* m) override;
    void Inverse() override;
    VxMatrix& operator*=(const float* m) override;
    VxMatrix& operator*=(const VxMatrix& m) override;
    bool operator==(const VxMatrix& m) const override;
    float& Cell(int row, int column) override;
    const float& Cell(int row, int column) const override;

private:
    QxMatrix m_Matrix;
};
