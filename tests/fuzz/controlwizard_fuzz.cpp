// The control-file reader on arbitrary bytes, with a label of every value type registered. The input
// is the control file up to its first NUL byte and the content of the file "ext.txt" after it, so a
// line "ext = ext.txt" reads an external vector. The first byte also decides whether '*' stops the
// read, as it does for the state dump.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "myutils/ControlWizard.h"
#include "myutils/DataType.h"
#include "myutils/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::Split parts = fuzzsupport::splitAt(data, size, 0);
    const std::string control = fuzzsupport::writeFile("control.ini", parts.first, parts.firstSize);
    fuzzsupport::writeFile("ext.txt", parts.second, parts.secondSize);

    int i = 0;
    double d = 0.0;
    std::string s;
    std::vector<int> vi;
    std::vector<double> vd, ext;
    std::vector<std::string> vs;
    fuzzsupport::InWorkFolder inside;
    try {
        myutils::ControlWizard wizard;
        wizard.verbose = size > 0 && (data[0] & 1) != 0;
        if (size > 0 && (data[0] & 2) != 0) wizard.terminator_chars.push_back('*');
        wizard.add_ITEM("int", myutils::TP_INT, &i);
        wizard.add_item("double", myutils::TP_DOUBLE, &d);
        wizard.add_item("string", myutils::TP_STRING, &s);
        wizard.add_ITEM("vint", myutils::TP_VEC_INT, &vi);
        wizard.add_item("vdouble", myutils::TP_VEC_DOUBLE, &vd);
        wizard.add_item("ext", myutils::TP_EXT_VEC_DOUBLE, &ext);
        wizard.add_item("vstring", myutils::TP_VEC_STRING, &vs);
        wizard.read_input(control.c_str());
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
