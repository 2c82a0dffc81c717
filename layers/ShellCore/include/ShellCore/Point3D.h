#pragma once
// Three values along x, y and z: millimetres for thicknesses, pixels for steps.
namespace ShellLib {

template <class T> struct Point3D {
    T x{};
    T y{};
    T z{};
};

} // namespace ShellLib
