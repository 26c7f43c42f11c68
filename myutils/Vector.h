#ifndef MYUTILS_VECTOR_H
#define MYUTILS_VECTOR_H

#include <cstddef>
#include <new>
#include <utility>

#include "myutils/error.h"

namespace myutils {

// A fixed-length array owning one block of storage. Indexing is unchecked; copies are deep; a failed
// allocation is fatal. A default-constructed Vector is already allocated, with length 0.
template <class T>
class Vector {
public:
    Vector() { initialize(0); }
    explicit Vector(int n) { initialize(n); }
    Vector(const Vector& other) {
        initialize(other.len);
        for (int i = 0; i < len; i++) element[i] = other.element[i];
    }
    Vector(Vector&& other) noexcept : element(other.element), len(other.len), allocated(other.allocated) {
        other.element = nullptr;
        other.len = 0;
        other.allocated = false;
    }
    ~Vector() { delete[] element; }

    Vector& operator=(const Vector& other) {
        if (this == &other) return *this;
        if (!allocated)
            initialize(other.len);
        else if (len != other.len)
            resize(other.len);
        for (int i = 0; i < len; i++) element[i] = other.element[i];
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        std::swap(element, other.element);
        std::swap(len, other.len);
        std::swap(allocated, other.allocated);
        return *this;
    }

    // Allocates fresh storage of n elements. Any earlier storage is released first: a default-constructed
    // container already owns a zero-length block, which would otherwise leak.
    void initialize(int n) {
        delete[] element;
        element = nullptr;
        len = 0;
        element = allocate(n);
        if (element == nullptr) error("allocation failure in Vector::initialize()");
        len = n;
        allocated = true;
    }

    // Releases the storage and allocates n new elements; contents are not kept.
    void resize(int n) {
        delete[] element;
        element = nullptr;
        len = 0;
        element = allocate(n);
        if (element == nullptr) error("allocation failure in Vector::resize()");
        len = n;
        allocated = true;
    }

    T& operator[](int i) { return element[i]; }
    const T& operator[](int i) const { return element[i]; }
    int size() const { return len; }
    bool isAllocated() const { return allocated; }
    T* data() { return element; }
    const T* data() const { return element; }

private:
    static T* allocate(int n) {
        if (n < 0) return nullptr;
        return new (std::nothrow) T[static_cast<std::size_t>(n)];
    }

    T* element = nullptr;
    int len = 0;
    bool allocated = false;
};

}  // namespace myutils

#endif
