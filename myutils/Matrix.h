/*
 * Keeps a two-dimensional array whose shape is chosen at run time, in two heap blocks owned by the
 * object. Constructors, initialize() and resize() all go through build(), which allocates the
 * elements, then the row table, and records the shape last. Assigning a matrix of another shape
 * rebuilds the storage before copying, while an equal shape reuses the existing block. Failures go
 * to error(), which throws FatalError.
 */
#ifndef MYUTILS_MATRIX_H
#define MYUTILS_MATRIX_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "myutils/error.h"

namespace myutils {

// A rectangular array stored by rows in one block, with a table of row pointers so that m[i][j]
// reaches an element. Indexing is unchecked; copies are deep; a failed allocation is fatal.
template <class T>
class Matrix {
public:
    Matrix() { initialize(0, 0); }
    Matrix(int rows, int columns) { initialize(rows, columns); }
    Matrix(const Matrix& other) {
        initialize(other.nrows, other.ncols);
        copyElements(other);
    }
    ~Matrix() { release(); }

    Matrix& operator=(const Matrix& other) {
        if (this == &other) return *this;
        if (!allocated)
            initialize(other.nrows, other.ncols);
        else if (nrows != other.nrows || ncols != other.ncols)
            resize(other.nrows, other.ncols);
        copyElements(other);
        return *this;
    }

    // Any earlier storage is released first (a default-constructed matrix owns zero-length blocks).
    void initialize(int rows, int columns) {
        release();
        build(rows, columns, "array allocation failure in Matrix::initialize()",
              "element allocation failure in Matrix::initialize()");
    }
    // Old elements are dropped, not carried over, and new ones of a built-in type hold
    // indeterminate values until written.
    void resize(int rows, int columns) {
        release();
        build(rows, columns, "array allocation failure in Matrix::resize()",
              "element allocation failure in Matrix::resize()");
    }

    T* operator[](int i) { return row[i]; }
    const T* operator[](int i) const { return row[i]; }
    int rows() const { return nrows; }
    int columns() const { return ncols; }
    bool isAllocated() const { return allocated; }
    T* data() { return storage; }
    const T* data() const { return storage; }

private:
    void build(int rows, int columns, const char* storageMessage, const char* rowMessage) {
        storage = nullptr;
        row = nullptr;
        nrows = ncols = 0;
        if (rows < 0 || columns < 0) error(storageMessage);
        // Widening before the multiplication matters: 50000 by 50000 gives 2500000000 elements,
        // beyond a 32-bit int but exact here.
        std::int64_t count = static_cast<std::int64_t>(rows) * columns;
        if (count > static_cast<std::int64_t>(PTRDIFF_MAX / sizeof(T))) error(storageMessage);
        storage = new (std::nothrow) T[static_cast<std::size_t>(count)];
        if (storage == nullptr) error(storageMessage);
        row = new (std::nothrow) T*[static_cast<std::size_t>(rows)];
        if (row == nullptr) {
            // error() throws, and an object whose constructor throws gets no destructor call, so
            // the element block must be freed here.
            delete[] storage;
            storage = nullptr;
            error(rowMessage);
        }
        // With 3 rows of 4 columns the pointers land on elements 0, 4 and 8.
        for (int i = 0; i < rows; i++) row[i] = storage + static_cast<std::int64_t>(i) * columns;
        nrows = rows;
        ncols = columns;
        allocated = true;
    }
    void release() {
        delete[] storage;
        delete[] row;
        storage = nullptr;
        row = nullptr;
    }
    // Counts by this object's own shape, so the caller must first give it the shape of the other
    // matrix.
    void copyElements(const Matrix& other) {
        std::int64_t count = static_cast<std::int64_t>(nrows) * ncols;
        for (std::int64_t i = 0; i < count; i++) storage[i] = other.storage[i];
    }

    T* storage = nullptr;
    T** row = nullptr;
    int nrows = 0;
    int ncols = 0;
    bool allocated = false;
};

}  // namespace myutils

#endif
