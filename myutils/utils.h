#ifndef MYUTILS_UTILS_H
#define MYUTILS_UTILS_H

namespace myutils {

// Exchanges two values of any type (doubles, pointers to matrices and caches).
template <class T>
inline void SWAP(T& a, T& b) {
    T t = a;
    a = b;
    b = t;
}

// a when b > a, else b: the second argument wins a tie.
template <class T>
inline T MIN(T a, T b) {
    return (b > a) ? a : b;
}

}  // namespace myutils

#endif
