/*
 * Turns a command line into settings: callers register each label with a type and a target
 * pointer, then hand over the words for one left-to-right pass. Each turn of the loop takes an
 * option word, looks up its type, and lets that type decide how many following words are converted
 * and stored through the untyped pointer. The shared cursor next_arg is what links the label and
 * value readers, so they work only in that order. Registration has to come before reading, because
 * a label is looked up the moment it is met.
 */
#include "myutils/ArgumentWizard.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <limits>

#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/nearestLabel.h"

namespace myutils {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 can become.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A negative number also counts as an option word, so a list cannot hold one: "-x 1 -2" gives x
// the single element 1, and "-2" is then read as the label "2".
bool isOptionWord(const std::string& word) {
    return !word.empty() && word[0] == '-';
}

const char* const kWhere = "command line: ";

// One value from a word, read as strictly as the control file reads it: the word must be the whole
// number, within its type's range; the control file's three words for non-finite doubles are taken
// too, so that the same later checks see the same values.
int wholeValue(const std::string& label, const std::string& word) {
    int value = 0;
    const NumberText r = readWholeNumber(word, value);
    if (r != NumberText::ok) error(kWhere + numberProblem(r, "-" + label, word, true));
    return value;
}

double decimalValue(const std::string& label, const std::string& word) {
    if (word == "1.#INF") return std::numeric_limits<double>::infinity();
    if (word == "-1.#IND") return std::numeric_limits<double>::quiet_NaN();
    // This word gives a NaN, not minus infinity, so a later check has to test for NaN to catch it.
    if (word == "-1.#INF") return std::numeric_limits<double>::signaling_NaN();
    double value = 0.0;
    const NumberText r = readDecimalNumber(word, value);
    if (r != NumberText::ok) error(kWhere + numberProblem(r, "-" + label, word, false));
    return value;
}

template <class T>
void fillList(const std::string& label, const std::vector<std::string>& words, void* target,
              T (*convert)(const std::string&, const std::string&)) {
    // The cast is unchecked: T must be the element type of the vector registered for the label.
    // Clearing first makes the words replace any defaults, and a repeated option replaces the
    // earlier list.
    auto& list = *static_cast<std::vector<T>*>(target);
    list.clear();
    for (const std::string& w : words) list.push_back(convert(label, w));
}

}  // namespace

ArgumentWizard::ArgumentWizard()
    : required_labels{},
      verbose(true),
      all_required_found(false),
      case_sensitive(false),
      warn_unknown(false),
      current_type(TP_UNKNOWN),
      label_types{},
      label_targets{},
      nargs(0),
      next_arg(0),
      args{} {}

// Case folding happens at registration, so case_sensitive must be set before the first label is
// added; changing it later would leave stored keys that lookups may miss.
void ArgumentWizard::add_item(std::string label, DATA_TYPE type, void* target) {
    if (!case_sensitive) label = lowerCase(label);
    label_types[label] = type;
    label_targets[label] = target;
}

void ArgumentWizard::read_input(int count, const char** words) {
    args.clear();
    for (int i = 0; i < count; i++) args.emplace_back(words[i] != nullptr ? words[i] : "");
    nargs = static_cast<int>(args.size());
    next_arg = 1;
    required_labels.unique();
    // Every pass moves next_arg on by at least the label word, so the loop ends even when a label
    // takes no value.
    while (next_arg < nargs) {
        std::string label = read_label();
        const auto found = label_types.find(label);
        current_type = found == label_types.end() ? TP_UNKNOWN : found->second;
        read_data(label);
        required_labels.remove(label);
    }
    if (verbose)
        std::cout << "Finished reading in control file."
                  << "\n\n";
    all_required_found = required_labels.empty();
}

std::string ArgumentWizard::read_label() {
    // A word without '-' here is a leftover, such as a second word after a single-valued option,
    // and is an error. A lone "-" passes and yields an empty label.
    const std::string& word = args[next_arg];
    if (!isOptionWord(word))
        error("Syntax error in ArgumentWizard::read_label: option must be prefixed with a '-'");
    std::string label = word.substr(1);
    if (!case_sensitive) label = lowerCase(label);
    next_arg++;
    return label;
}

std::string ArgumentWizard::function_get_single() {
    if (next_arg >= nargs)
        error("Syntax error in ArgumentWizard::function_get_single(): exceeded number of arguments");
    return args[next_arg++];
}

std::vector<std::string> ArgumentWizard::function_get_vector() {
    // Only a label that is the very last word fails here; in "-x -y 1" the list for x is simply
    // empty.
    if (next_arg >= nargs)
        error("Syntax error in ArgumentWizard::function_get_vector(): exceeded number of arguments");
    std::vector<std::string> words;
    while (next_arg < nargs && !isOptionWord(args[next_arg])) words.push_back(args[next_arg++]);
    return words;
}

void ArgumentWizard::read_data(std::string& label) {
    // The target stays null only for an unregistered label, whose type read_input has set to
    // TP_UNKNOWN, a case that never uses the pointer.
    void* target = nullptr;
    const auto found = label_targets.find(label);
    if (found != label_targets.end()) target = found->second;
    switch (current_type) {
        case TP_INT: {
            const std::string word = function_get_single();
            // Conversion comes before the store, so a rejected word never reaches the variable.
            const int value = wholeValue(label, word);
            *static_cast<int*>(target) = value;
            if (verbose) std::cout << label << " = " << value << "\n";
            break;
        }
        case TP_DOUBLE: {
            const std::string word = function_get_single();
            const double value = decimalValue(label, word);
            *static_cast<double*>(target) = value;
            if (verbose) std::cout << label << " = " << value << "\n";
            break;
        }
        case TP_STRING: {
            const std::string word = function_get_single();
            *static_cast<std::string*>(target) = word;
            if (verbose) std::cout << label << " = " << word << "\n";
            break;
        }
        case TP_VEC_INT:
        case TP_VEC_DOUBLE: {
            const std::vector<std::string> words = function_get_vector();
            if (current_type == TP_VEC_INT)
                fillList<int>(label, words, target, wholeValue);
            else
                fillList<double>(label, words, target, decimalValue);
            if (verbose) {
                std::cout << label << " = ";
                // The echo shows the words as typed, not the converted numbers.
                for (const std::string& w : words) std::cout << w << " ";
                std::cout << "\n";
            }
            break;
        }
        case TP_EXT_VEC_DOUBLE:
            error("ArgumentWizard:: TP_EXT_VEC_DOUBLE not available");
        case TP_UNKNOWN:
        case TP_VEC_STRING:
        default:
            // The value word is not consumed: it is read next as a label.
            if (verbose && !label.empty()) std::printf("Label \"%s\" not recognised.\n", label.c_str());
            // This warning does not depend on verbose, so it can appear when the echo is off.
            if (warn_unknown && !label.empty()) warnUnknownLabel(kWhere, label, label_types);
            break;
    }
}

}  // namespace myutils
