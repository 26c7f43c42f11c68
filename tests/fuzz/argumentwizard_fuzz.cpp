// The command-line reader on arbitrary word lists: the input split at NUL bytes gives the words
// (word 0 stands for the control-file name and is skipped), with a label of every value type
// registered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "myutils/ArgumentWizard.h"
#include "myutils/DataType.h"
#include "myutils/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[k]);
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    int i = 0;
    double d = 0.0;
    std::string s;
    std::vector<int> vi;
    std::vector<double> vd, ext;
    try {
        myutils::ArgumentWizard wizard;
        wizard.verbose = false;
        wizard.add_item("int", myutils::TP_INT, &i);
        wizard.add_item("double", myutils::TP_DOUBLE, &d);
        wizard.add_item("string", myutils::TP_STRING, &s);
        wizard.add_item("vint", myutils::TP_VEC_INT, &vi);
        wizard.add_item("vdouble", myutils::TP_VEC_DOUBLE, &vd);
        wizard.add_item("ext", myutils::TP_EXT_VEC_DOUBLE, &ext);
        wizard.read_input(static_cast<int>(argv.size()), argv.data());
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
