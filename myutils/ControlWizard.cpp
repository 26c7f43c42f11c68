#include "myutils/ControlWizard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/nearestLabel.h"
#include "myutils/readFile.h"

namespace myutils {

std::ostream& tab(std::ostream& out) {
    return out << '\t';
}

std::ostream& ENDCONTROLWIZARD(std::ostream& out) {
    return out << '*';
}

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The position of the first comment character of a number's text (npos for none). The '#' of the
// three special words for non-finite doubles is part of the number.
std::size_t commentStart(const std::string& text, const std::vector<int>& commentChars) {
    std::size_t from = 0;
    for (const char* word : {"1.#INF", "-1.#IND", "-1.#INF"})
        if (text.compare(0, std::strlen(word), word) == 0) from = std::strlen(word);
    for (std::size_t k = from; k < text.size(); ++k)
        for (int c : commentChars)
            if (static_cast<signed char>(text[k]) == c) return k;
    return std::string::npos;
}

// The text of a number up to a comment character (`niter=100 # a hundred`).
std::string withoutComment(const std::string& text, const std::vector<int>& commentChars) {
    return text.substr(0, commentStart(text, commentChars));
}

// The words of a list of numbers up to a comment character. A value with no text at all is an empty
// list (a state dump writes an empty list that way).
std::vector<std::string> listWithoutComment(std::vector<std::string> words,
                                            const std::vector<int>& commentChars) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::size_t at = commentStart(words[k], commentChars);
        if (at != std::string::npos) {
            words[k].erase(at);
            words.resize(k + 1);
            break;
        }
    }
    if (words.size() == 1 && words[0].empty()) words.clear();
    return words;
}

}  // namespace

std::string ControlWizard::where() const {
    return source_.empty() ? std::string("control file: ") : "control file " + source_ + ": ";
}

int ControlWizard::wholeValue(const std::string& label, const std::string& text) const {
    int value = 0;
    const NumberText r = readWholeNumber(text, value);
    if (r != NumberText::ok) error(where() + numberProblem(r, "setting " + label, text, true));
    return value;
}

// A double value: three special words for the non-finite values a file may carry, else a number.
// "-1.#INF" deliberately reads as a NaN, not as minus infinity.
double ControlWizard::decimalValue(const std::string& label, const std::string& text) const {
    if (text == "1.#INF") return std::numeric_limits<double>::infinity();
    if (text == "-1.#IND") return std::numeric_limits<double>::quiet_NaN();
    if (text == "-1.#INF") return std::numeric_limits<double>::signaling_NaN();
    double value = 0.0;
    const NumberText r = readDecimalNumber(text, value);
    if (r != NumberText::ok) error(where() + numberProblem(r, "setting " + label, text, false));
    return value;
}

ControlWizard::ControlWizard()
    : newline_chars{'\n', '\r'},
      equals_chars{'='},
      skip_chars{' ', -1, '\n', '\r'},
      separator_chars{','},
      comment_chars{'#'},
      terminator_chars{},
      required_labels{},
      verbose(true),
      all_required_found(false),
      case_sensitive(false),
      stopped(false),
      warn_unknown(false),
      current_type(TP_UNKNOWN),
      label_types{},
      label_targets{} {}

void ControlWizard::add_item(std::string label, DATA_TYPE type, void* target) {
    if (!case_sensitive) label = lowerCase(label);
    label_types[label] = type;
    label_targets[label] = target;
}

void ControlWizard::add_ITEM(std::string label, DATA_TYPE type, void* target) {
    if (!case_sensitive) label = lowerCase(label);
    add_item(label, type, target);
    required_labels.push_back(label);
}

bool ControlWizard::contains(const std::vector<int>& chars, int c) {
    return std::find(chars.begin(), chars.end(), c) != chars.end();
}

bool ControlWizard::endOfValue(const std::istream& stream) const {
    return stream.eof() || stream.fail() || stopped;
}

int ControlWizard::get(std::istream& stream) {
    const std::istream::int_type raw = stream.get();
    if (raw == std::istream::traits_type::eof()) return -1;
    // The byte as a signed character, so that 0xFF compares equal to the -1 of the skip list.
    const int c = static_cast<signed char>(static_cast<unsigned char>(raw));
    if (!stopped && contains(terminator_chars, c)) stopped = true;
    return c;
}

void ControlWizard::snail(std::istream& stream) {
    for (;;) {
        const int c = get(stream);
        if (endOfValue(stream) || isNewline(c)) return;
    }
}

void ControlWizard::get_single(std::istream& stream, std::string& out) {
    for (;;) {
        const int c = get(stream);
        if (endOfValue(stream) || isNewline(c)) return;
        if (!isSkipped(c)) out += static_cast<char>(c);
    }
}

void ControlWizard::get_multiple(std::istream& stream, std::vector<std::string>& out) {
    out.emplace_back();
    for (;;) {
        const int c = get(stream);
        if (endOfValue(stream) || isNewline(c)) return;
        if (contains(separator_chars, c))
            out.emplace_back();
        else if (!isSkipped(c))
            out.back() += static_cast<char>(c);
    }
}

// The text of a string value: leading skip characters dropped; an opening double quote is not kept;
// spaces and tabs are kept; a line end, a double quote, end of file or a terminator ends it. After a
// double quote the rest of the line is skipped, so words after a closing quote are ignored.
std::string ControlWizard::readStringValue(std::istream& stream) {
    std::string value;
    int c;
    for (;;) {
        c = get(stream);
        if (endOfValue(stream) || isNewline(c)) return value;
        if (!isSkipped(c)) break;
    }
    if (c != '"') value += static_cast<char>(c);
    for (;;) {
        c = get(stream);
        if (endOfValue(stream) || isNewline(c)) return value;
        if (c == '"') {
            snail(stream);
            return value;
        }
        value += static_cast<char>(c);
    }
}

void ControlWizard::function_get_string(std::istream& stream, const std::string& label) {
    std::string value = readStringValue(stream);
    *static_cast<std::string*>(label_targets[label]) = value;
    if (verbose) std::printf("%s = %s\n", label.c_str(), value.c_str());
}

void ControlWizard::function_get_vector_double(std::istream& stream, const std::string& label) {
    std::vector<std::string> words;
    get_multiple(stream, words);
    auto& target = *static_cast<std::vector<double>*>(label_targets[label]);
    target.clear();
    for (const std::string& w : listWithoutComment(words, comment_chars))
        target.push_back(decimalValue(label, w));
    if (verbose) std::printf("%s read in %d elements\n", label.c_str(), static_cast<int>(target.size()));
}

void ControlWizard::function_get_external_vector_double(std::istream& stream, const std::string& label) {
    const std::string fileName = readStringValue(stream);
    if (verbose) std::printf("%s = %s\n", "Opening external file", fileName.c_str());
    std::ifstream external(fileName.c_str());
    if (!external.is_open())
        runtimeError("ControlWizard", "function_get_external_vector_double():External file not found");
    if (verbose) std::printf("\t");
    function_get_vector_double(external, label);
    // A name that opens but cannot be read (a folder) would otherwise give one empty element.
    if (external.bad())
        runtimeError("ControlWizard", "function_get_external_vector_double():External file cannot be read");
    external.close();
}

void ControlWizard::readValue(std::istream& stream, const std::string& label) {
    switch (current_type) {
        case TP_INT: {
            std::string text;
            get_single(stream, text);
            const int value = wholeValue(label, withoutComment(text, comment_chars));
            *static_cast<int*>(label_targets[label]) = value;
            if (verbose) std::printf("%s = %d\n", label.c_str(), value);
            break;
        }
        case TP_DOUBLE: {
            std::string text;
            get_single(stream, text);
            const double value = decimalValue(label, withoutComment(text, comment_chars));
            *static_cast<double*>(label_targets[label]) = value;
            if (verbose) std::printf("%s = %g\n", label.c_str(), value);
            break;
        }
        case TP_STRING:
            function_get_string(stream, label);
            break;
        case TP_VEC_INT: {
            std::vector<std::string> words;
            get_multiple(stream, words);
            auto& target = *static_cast<std::vector<int>*>(label_targets[label]);
            target.clear();
            for (const std::string& w : listWithoutComment(words, comment_chars))
                target.push_back(wholeValue(label, w));
            if (verbose)
                std::printf("%s read in %d elements\n", label.c_str(), static_cast<int>(target.size()));
            break;
        }
        case TP_VEC_DOUBLE:
            function_get_vector_double(stream, label);
            break;
        case TP_EXT_VEC_DOUBLE:
            function_get_external_vector_double(stream, label);
            break;
        case TP_VEC_STRING: {
            std::vector<std::string> words;
            get_multiple(stream, words);
            auto& target = *static_cast<std::vector<std::string>*>(label_targets[label]);
            target = words;
            if (verbose)
                std::printf("%s read in %d elements\n", label.c_str(), static_cast<int>(target.size()));
            break;
        }
        case TP_UNKNOWN:
        default:
            if (verbose && !label.empty()) std::printf("Label \"%s\" not recognised.\n", label.c_str());
            if (warn_unknown && !label.empty()) warnUnknownLabel(where(), label, label_types);
            snail(stream);
            break;
    }
}

void ControlWizard::readStream(std::istream& stream) {
    required_labels.unique();
    while (!(stream.eof() || stream.fail() || stopped)) {
        // The label: everything up to the equals sign, without the skip characters.
        std::string label;
        bool equalsFound = false;
        bool lineEnded = false;
        bool comment = false;
        while (!equalsFound && !lineEnded && !comment) {
            const int c = get(stream);
            if (endOfValue(stream)) break;
            if (isNewline(c))
                lineEnded = true;
            else if (contains(equals_chars, c))
                equalsFound = true;
            else if (contains(comment_chars, c))
                comment = true;
            else if (!isSkipped(c))
                label += static_cast<char>(c);
        }
        if (comment) {
            snail(stream);
            continue;
        }
        if (!equalsFound) {
            // Only a line that really ended is reported; a last line cut by end of file is dropped.
            if (lineEnded && !label.empty()) std::printf("Incomplete line \"%s\"\n", label.c_str());
            continue;
        }
        if (!case_sensitive) label = lowerCase(label);
        const auto found = label_types.find(label);
        current_type = found == label_types.end() ? TP_UNKNOWN : found->second;
        readValue(stream, label);
        required_labels.remove(label);
    }
    // A read error (the name is a folder, the device fails) ends the loop like end of file; it must
    // not pass for a short control file.
    if (stream.bad()) runtimeError("ControlWizard", "read_input(): file cannot be read");
    if (verbose) std::printf("Finished reading in control file.\n\n");
    all_required_found = required_labels.empty();
}

std::ifstream& ControlWizard::read_input(std::ifstream& stream) {
    if (!stream.is_open()) runtimeError("ControlWizard", "File not found");
    source_.clear();
    readStream(stream);
    return stream;
}

void ControlWizard::read_input(const char* filename) {
    if (filename == nullptr) error("no control file named");
    source_ = filename;
    std::string content;
    int cause = 0;
    const FileRead r = readWholeFile(filename, content, cause);
    if (r != FileRead::ok)
        error("control file " + source_ +
              (r == FileRead::cannotOpen ? " cannot be opened: " : " cannot be read: ") +
              std::strerror(cause));
    stripByteOrderMark(content);
    std::istringstream stream(content);
    readStream(stream);
}

}  // namespace myutils
