/*
 * Turns command-line words into typed values written through untyped pointers that the caller
 * registered beforehand. Registration fills two maps under the same key, one for the type and one
 * for the target. Reading then walks a single cursor, next_arg, over a copy of the words: one step
 * takes an option word and looks up its type, the next consumes the value word or words, converts
 * them and stores the result. The last option typed and whether it was known are kept between
 * steps, so that a stray word can be explained by what came before it.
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

std::string lowerCase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isOptionWord(const std::string& word) {
    // A lone "-" counts as an option word too, and gives an empty label.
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
    // Reads as a NaN and not as minus infinity, as in the control-file reader.
    if (word == "-1.#INF") return std::numeric_limits<double>::signaling_NaN();
    double value = 0.0;
    const NumberText r = readDecimalNumber(word, value);
    if (r != NumberText::ok) error(kWhere + numberProblem(r, "-" + label, word, false));
    return value;
}

template <class T>
void fillList(const std::string& label, const std::vector<std::string>& words, void* target,
              T (*convert)(const std::string&, const std::string&)) {
    // The cast is valid only if the label was registered with the list type that matches T, since
    // nothing can check a void pointer.
    auto& list = *static_cast<std::vector<T>*>(target);
    // The words replace whatever the list held, defaults included, and are not appended to it.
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
      refuse_unknown(false),
      current_type(TP_UNKNOWN),
      label_types{},
      label_targets{},
      nargs(0),
      next_arg(0),
      args{},
      option_word{},
      option_unknown(false) {}

void ArgumentWizard::add_item(std::string label, DATA_TYPE type, void* target) {
    // The key is folded by the flag's value at this moment and read_label folds by its value
    // later, so case_sensitive must be set before the first registration.
    if (!case_sensitive) label = lowerCase(label);
    label_types[label] = type;
    label_targets[label] = target;
}

void ArgumentWizard::read_input(int count, const char** words) {
    args.clear();
    // A null pointer becomes an empty word, because building a std::string from null is undefined.
    for (int i = 0; i < count; i++) args.emplace_back(words[i] != nullptr ? words[i] : "");
    nargs = static_cast<int>(args.size());
    next_arg = 1;
    option_word.clear();
    required_labels.unique();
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
    const std::string& word = args[next_arg];
    if (!isOptionWord(word)) {
        // Most often a value too many, or an option typed without its '-'.
        const std::string known = case_sensitive ? word : lowerCase(word);
        std::string why = "options begin with '-'";
        // The reasons go from most to least specific. With foo unregistered, "-foo 5" leaves 5
        // unconsumed, so it is reported as following an unknown option; in "-n 5 6" with n a
        // single integer, 6 is reported as following the value of -n.
        if (label_types.count(known) != 0)
            why += ": did you mean -" + word + "?";
        else if (!option_word.empty() && option_unknown)
            why += "; it follows " + option_word + ", which is not a known option";
        else if (!option_word.empty())
            why += "; it follows the value of " + option_word;
        error(std::string(kWhere) + "\"" + word + "\" is not an option (" + why + ")");
    }
    option_word = word;
    // Assumed known until read_data finds otherwise; the flag must outlive that call, as the next
    // read_label uses it in its message.
    option_unknown = false;
    std::string label = word.substr(1);
    if (!case_sensitive) label = lowerCase(label);
    next_arg++;
    return label;
}

std::string ArgumentWizard::function_get_single() {
    if (next_arg >= nargs) error(std::string(kWhere) + option_word + " needs a value");
    return args[next_arg++];
}

std::vector<std::string> ArgumentWizard::function_get_vector() {
    // Only the end of the words is an error here. In "-a -b" with a a list, the loop stops at once
    // and a becomes empty. A negative number also ends a list, since it begins with '-'.
    if (next_arg >= nargs) error(std::string(kWhere) + option_word + " needs a list of values");
    std::vector<std::string> words;
    while (next_arg < nargs && !isOptionWord(args[next_arg])) words.push_back(args[next_arg++]);
    return words;
}

void ArgumentWizard::read_data(std::string& label) {
    // Stays null for an unregistered label, whose type is TP_UNKNOWN, and that branch never writes
    // through it.
    void* target = nullptr;
    const auto found = label_targets.find(label);
    if (found != label_targets.end()) target = found->second;
    switch (current_type) {
        case TP_INT: {
            const std::string word = function_get_single();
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
                // Echoes the words as typed, whereas the single numbers above are echoed after
                // conversion.
                for (const std::string& w : words) std::cout << w << " ";
                std::cout << "\n";
            }
            break;
        }
        case TP_EXT_VEC_DOUBLE:
            error(std::string(kWhere) + option_word + " cannot be given on the command line");
        case TP_UNKNOWN:
        case TP_VEC_STRING:
        default:
            // The value word is not consumed: it is read next as a label.
            option_unknown = true;
            if (verbose && !label.empty()) std::printf("Label \"%s\" not recognised.\n", label.c_str());
            if (refuse_unknown && !label.empty()) {
                const std::string nearest = nearestLabel(label, label_types);
                error("unknown option " + option_word +
                      (nearest.empty() ? "" : " (did you mean -" + nearest + "?)"));
            }
            if (warn_unknown && !label.empty()) warnUnknownLabel(kWhere, label, label_types);
            break;
    }
}

}  // namespace myutils
