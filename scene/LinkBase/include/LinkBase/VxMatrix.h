#pragma once
// A polymorphic 4 x 4 transform of the scene interface. The base holds no data
// and gives neutral answers (identity, no data, never equal); a matrix that does
// something comes from the binder GetVxMatrix of the active scene bridge, which
// keeps 16 floats in row-major order (cell (row, column) is element row*4+column).
//
// The order of the virtual operations below is part of the interface: every
// implementation and every caller is compiled against it. The destructor comes
// last so that the slots of the operations keep their places.
//
// Thread rule: one thread per object.
#include "LinkBase/LinkBaseExport.h"

class LINKBASE_API VxMatrix {
public:
    VxMatrix();
    VxMatrix(const VxMatrix& other);
    explicit VxMatrix(const float rows[4][4]);
    // Copies nothing: implementations copy their own data.
    VxMatrix& operator=(const VxMatrix& other);

    virtual void SetData(const float* m);
    virtual void SetData(const float m[4][4]);
    // The 16 floats (or the underlying scene's matrix object); null in the base.
    virtual void* GetData() const;
    virtual int IsIdent() const;
    virtual void Ident();
    virtual void Translate(float x, float y, float z);
    // Angles in radians, applied about x, then y, then z.
    virtual void Rotate(float x, float y, float z);
    virtual void Scale(float x, float y, float z);
    virtual void Mult(const VxMatrix* m);
    virtual void Inverse();
    virtual VxMatrix& operator*=(const float* m);
    virtual VxMatrix& operator*=(const VxMatrix& m);
    // Multiplies by the inverse of m; m is inverted and inverted back, so it
    // ends as it was.
    virtual VxMatrix& operator/=(VxMatrix& m);
    virtual bool operator==(const VxMatrix& m) const;
    virtual bool operator!=(const VxMatrix& m) const;
    // The base has no cells: it answers a scratch cell of the calling thread,
    // so writes through it go nowhere. Implementations answer their own cells.
    virtual float& Cell(int row, int column);
    virtual const float& Cell(int row, int column) const;
    virtual ~VxMatrix();

    // Multiplies by the inverse of m and leaves m inverted.
    void Div(VxMatrix& m);
};
