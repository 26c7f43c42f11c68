#ifndef MYUTILS_LOWERTRIANGULARMATRIX_H
#define MYUTILS_LOWERTRIANGULARMATRIX_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "myutils/error.h"

namespace myutils {

// A square array of order n that stores only the lower triangle, diagonal included: row i starts at
// element i(i+1)/2 and holds columns 0..i, so m[i][j] is valid for j <= i. Indexing is unchecked;
// copies are deep; a failed allocation is fatal (reported in the library's older run-time form).
template <class T>
class LowerTriangularMatrix {
public:
    LowerTriangularMatrix() { initialize(0); }
    explicit LowerTriangularMatrix(int order) { initialize(order); }
    LowerTriangularMatrix(const LowerTriangularMatrix& other) {
        initialize(other.n);
        copyElements(other);
    }
    ~LowerTriangularMatrix() { release(); }

    LowerTriangularMatrix& operator=(const LowerTriangularMatrix& other) {
        if (this == &other) return *this;
        if (!allocated)
            initialize(other.n);
        else if (n != other.n)
            resize(other.n);
        copyElements(other);
        return *this;
    }

    // Any earlier storage is released first (a default-constructed matrix owns zero-length blocks).
    void initialize(int order) {
        release();
        n = size_ = 0;
        std::int64_t count =
            order < 0 ? -1 : static_cast<std::int64_t>(order) * (static_cast<std::int64_t>(order) + 1) / 2;
        if (count < 0 || count > INT32_MAX || count > static_cast<std::int64_t>(PTRDIFF_MAX / sizeof(T)))
            runtimeError("LowerTriangularMatrix", "array allocation failure in LowerTriangularMatrix::initialize()");
        storage = new (std::nothrow) T[static_cast<std::size_t>(count)];
        if (storage == nullptr)
            runtimeError("LowerTriangularMatrix", "array allocation failure in LowerTriangularMatrix::initialize()");
        row = new (std::nothrow) T*[static_cast<std::size_t>(order)];
        if (row == nullptr) {
            delete[] storage;
            storage = nullptr;
            runtimeError("LowerTriangularMatrix",
                         "element allocation failure in LowerTriangularMatrix::initialize()");
        }
        for (int i = 0; i < order; i++) row[i] = storage + static_cast<std::int64_t>(i) * (i + 1) / 2;
        n = order;
        size_ = static_cast<int>(count);
        allocated = true;
    }
    void resize(int order) {
        release();
        initialize(order);
    }

    T* operator[](int i) { return row[i]; }
    const T* operator[](int i) const { return row[i]; }
    int order() const { return n; }
    int size() const { return size_; }
    bool isAllocated() const { return allocated; }
    T* data() { return storage; }
    const T* data() const { return storage; }

private:
    void release() {
        delete[] storage;
        delete[] row;
        storage = nullptr;
        row = nullptr;
    }
    void copyElements(const LowerTriangularMatrix& other) {
        for (int i = 0; i < size_; i++) storage[i] = other.storage[i];
    }

    T* storage = nullptr;
    T** row = nullptr;
    int n = 0;
    int size_ = 0;
    bool allocated = false;
};

}  // namespace myutils

#endif
