#pragma once
// Whether the processor turns four doubles at once (AVX): the loops over a
// model's points that are built for it (target "avx") run only then, and
// give the same numbers as the one-point loops beside them.
namespace widedoubles {

inline bool Available() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx");
    return has;
#else
    return false;
#endif
}

} // namespace widedoubles
