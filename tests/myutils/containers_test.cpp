/*
 * Checks the array containers, two small helpers and the error-reporting functions. The container
 * tests compare data() pointers to tell a deep copy from a shared block and reused storage from a
 * new allocation, then write through one object and look at the other. Bodies that are meant to
 * fail run inside captureRun, which hands back the printed text and whether the run ended in a
 * fatal report. The last test covers how runMain turns such a report into an exit status.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "myutils/LowerTriangularMatrix.h"
#include "myutils/Matrix.h"
#include "myutils/Vector.h"
#include "myutils/error.h"
#include "myutils/utils.h"
#include "support/capture.h"

namespace {

using myutils::LowerTriangularMatrix;
using myutils::Matrix;
using myutils::Vector;

using testsupport::Outcome;

// Follows one target through three assignments: from empty to length 5, from 5 to 5, and down to
// 2. Only the middle one has to keep the block it already has.
TEST(Vector, DefaultIsAllocatedEmptyAndAssignmentCopiesDeeply) {
    Vector<int> v;
    EXPECT_EQ(v.size(), 0);
    EXPECT_TRUE(v.isAllocated());

    Vector<int> source(5);
    for (int i = 0; i < 5; i++) source[i] = 10 + i;
    v = source;  // lengths differ: new storage of the source's length
    ASSERT_EQ(v.size(), 5);
    EXPECT_NE(v.data(), source.data());
    // Changing the source after the copy must not show in the target, where element 2 stays 10 + 2
    // = 12.
    source[2] = -1;
    EXPECT_EQ(v[2], 12);

    // Same length: the target keeps its storage and every element is overwritten.
    const int* before = v.data();
    // source[2] is now -1 while v[2] is still 12, so the loop below also proves that the elements
    // were copied again and not just the storage kept.
    v = source;
    EXPECT_EQ(v.data(), before);
    for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], source[i]);

    // Back to a shorter length.
    v = Vector<int>(2);
    EXPECT_EQ(v.size(), 2);
}

// Copying the outer vector must copy the inner blocks too. If the three objects shared one, the 8
// and 9 written through the copies would replace the 7 in `outer`.
TEST(Vector, NestedVectorsCopyDeeply) {
    Vector<Vector<int>> outer(3);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(outer[i].isAllocated());  // class-type elements are default-constructed
        EXPECT_EQ(outer[i].size(), 0);
    }
    outer[1] = Vector<int>(4);
    outer[1][3] = 7;
    Vector<Vector<int>> copy(outer);
    Vector<Vector<int>> assigned;
    assigned = outer;
    copy[1][3] = 8;
    assigned[1][3] = 9;
    EXPECT_EQ(outer[1][3], 7);
    EXPECT_EQ(copy[1].size(), 4);
    EXPECT_EQ(assigned[1].size(), 4);
    EXPECT_NE(copy[1].data(), outer[1].data());
}

TEST(Matrix, RowsAreContiguousAndCopiesDeep) {
    Matrix<double> m(3, 4);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(m.columns(), 4);
    // Row i begins 4 * i elements into one block, so code may walk the whole matrix through
    // data(). With the elements numbered from 0, m[2][1] is number 2 * 4 + 1 = 9.
    for (int i = 0; i < 3; i++) EXPECT_EQ(m[i], m.data() + 4 * i);
    for (int i = 0; i < 12; i++) m.data()[i] = i;
    EXPECT_EQ(m[2][1], 9);

    Matrix<double> copy(m);
    copy[0][0] = -1;
    EXPECT_EQ(m[0][0], 0);
    EXPECT_EQ(copy[2][3], 11);

    // Default (0 x 0, allocated) target takes the source's shape; same shape reuses storage.
    Matrix<double> target;
    EXPECT_TRUE(target.isAllocated());
    target = m;
    EXPECT_EQ(target.rows(), 3);
    EXPECT_EQ(target.columns(), 4);
    const double* before = target.data();
    copy[1][1] = 42;
    target = copy;
    EXPECT_EQ(target.data(), before);
    EXPECT_EQ(target[1][1], 42);
    EXPECT_EQ(target[0][0], -1);

    // Same element count, other shape: the row table must follow the new shape.
    Matrix<double> wide(2, 6);
    // Both shapes hold 12 elements, so a check of the count alone would keep the old row pointers.
    // Row 1 now starts at element 6, value 106; with the 3 x 4 row table it would read 104.
    for (int i = 0; i < 12; i++) wide.data()[i] = 100 + i;
    target = wide;
    EXPECT_EQ(target.rows(), 2);
    EXPECT_EQ(target.columns(), 6);
    EXPECT_EQ(target[1][0], 106);
}

// Row i holds i + 1 elements, so order 4 needs 4 * 5 / 2 = 10 and the rows start at offsets 0, 1,
// 3 and 6. Filling row by row with a counter makes each value equal to its offset: t[2][1] is 3 +
// 1 = 4.
TEST(LowerTriangularMatrix, RowOffsetsAndDeepCopy) {
    LowerTriangularMatrix<int> t(4);
    EXPECT_EQ(t.order(), 4);
    EXPECT_EQ(t.size(), 10);
    for (int i = 0; i < 4; i++) EXPECT_EQ(t[i] - t.data(), i * (i + 1) / 2);
    int k = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j <= i; j++) t[i][j] = k++;
    EXPECT_EQ(t[3][0], 6);
    EXPECT_EQ(t[3][3], 9);

    LowerTriangularMatrix<int> copy(t);
    LowerTriangularMatrix<int> assigned;
    assigned = t;
    copy[2][1] = -1;
    assigned[2][1] = -2;
    EXPECT_EQ(t[2][1], 4);
    EXPECT_EQ(assigned.size(), 10);

    LowerTriangularMatrix<Vector<double>> ofVectors(3);
    EXPECT_TRUE(ofVectors[2][2].isAllocated());
    ofVectors[2][1] = Vector<double>(2);
    LowerTriangularMatrix<Vector<double>> vectorsCopy(ofVectors);
    vectorsCopy[2][1][0] = 5;
    EXPECT_NE(vectorsCopy[2][1].data(), ofVectors[2][1].data());
}

TEST(Containers, ImpossibleAllocationsAreFatalWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string out;
    };
    // This container reports in the layout of runtimeError(), with the trailing "Exiting to
    // system..." line, while Vector and Matrix use the one-line "ERROR: " form.
    const std::string ltm =
        "Run-time error in LowerTriangularMatrix::array allocation failure in "
        "LowerTriangularMatrix::initialize()\nExiting to system...\n";
    // The oversized cases guard the size arithmetic. In 32 bits INT_MAX * INT_MAX wraps to 1,
    // which would allocate without complaint and leave later indexing out of bounds. Order 100000
    // needs 5000050000 elements, past the signed 32-bit limit of 2147483647.
    const std::vector<Case> cases = {
        {"vector", [] { Vector<int> v(-1); }, "ERROR: allocation failure in Vector::initialize()\n"},
        {"vector resize",
         [] {
             Vector<int> v(3);
             v.resize(-1);
         },
         "ERROR: allocation failure in Vector::resize()\n"},
        {"matrix", [] { Matrix<int> m(-1, 2); }, "ERROR: array allocation failure in Matrix::initialize()\n"},
        // rows x columns beyond any address space must not wrap around to a small block
        {"matrix too large", [] { Matrix<double> m(INT_MAX, INT_MAX); },
         "ERROR: array allocation failure in Matrix::initialize()\n"},
        {"matrix resize",
         [] {
             Matrix<int> m(2, 2);
             m.resize(2, -1);
         },
         "ERROR: array allocation failure in Matrix::resize()\n"},
        {"lower-triangular", [] { LowerTriangularMatrix<int> t(-1); }, ltm},
        // 100000 x 100001 / 2 elements: more than a signed 32-bit size can count
        {"lower-triangular too large", [] { LowerTriangularMatrix<double> t(100000); }, ltm},
    };
    for (const Case& c : cases) {
        const Outcome o = testsupport::captureRun(c.body);
        EXPECT_TRUE(o.fatal) << c.what;
        EXPECT_EQ(o.out, c.out) << c.what;
    }
}

TEST(Helpers, MinPrefersTheSecondOnATieAndSwapExchanges) {
    EXPECT_EQ(myutils::MIN(1.0, 3.0), 1.0);
    EXPECT_EQ(myutils::MIN(3.0, 1.0), 1.0);
    // -0.0 == 0.0, so the sign shows which argument came back.
    EXPECT_FALSE(std::signbit(myutils::MIN(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(myutils::MIN(0.0, -0.0)));

    double a = 1, b = 2;
    myutils::SWAP(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    // Swapping pointers must exchange the pointers alone. The matrices, of different orders, stay
    // where they are, which the address checks confirm.
    LowerTriangularMatrix<double> x(1), y(2);
    LowerTriangularMatrix<double>*px = &x, *py = &y;
    myutils::SWAP(px, py);
    EXPECT_EQ(px, &y);
    EXPECT_EQ(py, &x);
}

// The flag is set after the call, so it shows that warning() hands control back. The two fatal
// forms differ in layout: error() prints its message after "ERROR: ", while runtimeError() joins
// its two arguments with "::" and adds a closing line.
TEST(Errors, WarningReturnsAndFatalReportsThrow) {
    bool after = false;
    Outcome o = testsupport::captureRun([&] {
        myutils::warning("low on coffee");
        after = true;
    });
    EXPECT_TRUE(after);
    EXPECT_FALSE(o.fatal);
    EXPECT_EQ(o.out, "WARNING: low on coffee\n");

    o = testsupport::captureRun(
        [] { myutils::error(std::string("vellaKor::initialize(): norders must be positive")); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, "ERROR: vellaKor::initialize(): norders must be positive\n");

    o = testsupport::captureRun([] { myutils::runtimeError("ControlWizard", "File not found"); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, "Run-time error in ControlWizard::File not found\nExiting to system...\n");
}

// No return statement is needed because error() leaves by an exception; if it ever returned,
// running off the end of this function would be undefined behaviour.
int fatalBody(int, char**) {
    myutils::error("stop");
}
// Passes argc back, so the test can see that runMain hands on the body's own result when nothing
// fails.
int normalBody(int argc, char**) {
    return argc;
}

TEST(Errors, RunMainTurnsFatalErrorsIntoStatus13) {
    Outcome o;
    // Starts at a value neither path returns. Status 13 arrives through an ordinary return, which
    // means runMain catches the fatal error itself and does not let it reach captureRun.
    int status = -1;
    o = testsupport::captureRun([&] { status = myutils::runMain(fatalBody, 0, nullptr); });
    EXPECT_EQ(status, 13);
    EXPECT_EQ(o.out, "ERROR: stop\n");
    EXPECT_EQ(myutils::runMain(normalBody, 0, nullptr), 0);
}

}  // namespace
