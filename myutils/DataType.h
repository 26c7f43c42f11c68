#ifndef MYUTILS_DATATYPE_H
#define MYUTILS_DATATYPE_H

namespace myutils {

// Value types of the settings read by the control-file reader and the command-line reader. A
// registered label carries one of them together with the address of a variable of the matching type:
// int, double, std::string, std::vector<int>, std::vector<double> (both vector-of-double kinds) or
// std::vector<std::string>.
enum DATA_TYPE {
    TP_UNKNOWN = 0,     // not registered: reported and skipped
    TP_INT,             // int
    TP_DOUBLE,          // double
    TP_STRING,          // std::string
    TP_VEC_INT,         // std::vector<int>, comma-separated list
    TP_VEC_DOUBLE,      // std::vector<double>, comma-separated list
    TP_EXT_VEC_DOUBLE,  // std::vector<double>, the value names a file whose first line is the list
    TP_VEC_STRING       // std::vector<std::string>, comma-separated list kept as text
};

}  // namespace myutils

#endif
