#ifndef MYUTILS_CONTROLWIZARD_H
#define MYUTILS_CONTROLWIZARD_H

#include <fstream>
#include <istream>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "myutils/DataType.h"

namespace myutils {

// Writes one tab character.
std::ostream& tab(std::ostream& out);

// Writes the end mark '*' of a section that a ControlWizard with '*' among its terminator characters
// stops at.
std::ostream& ENDCONTROLWIZARD(std::ostream& out);

// Reads a control file of "label = value" lines into variables registered beforehand, each with a
// value type. The reader is driven by single characters, classified against the lists below; an owner
// may change the lists (they are public) between construction and reading. Unknown labels and
// incomplete lines are reported and skipped; numbers are read strictly: a number's text (up to a '#'
// that starts a comment) must be the whole number, within the range of its type, else the read stops
// with an error naming the label and the text. The wizard never owns the variables it fills.
class ControlWizard {
  public:
    std::vector<int> newline_chars;  // end a line: '\n', '\r'
    std::vector<int> equals_chars;   // separate label from value: '='
    std::vector<int> skip_chars;     // dropped from labels, single values, list elements: ' ', -1, '\n', '\r'
    std::vector<int> separator_chars;        // separate list elements: ','
    std::vector<int> comment_chars;          // start a comment where a label is expected: '#'
    std::vector<int> terminator_chars;       // reading one of them stops the whole read: none
    std::list<std::string> required_labels;  // labels registered with add_ITEM and not yet met
    bool verbose;                            // echo every setting and the closing line
    bool all_required_found;                 // set by read_input: every required label was met
    bool case_sensitive;     // when false, labels are lower-cased on registration and on reading
    bool stopped;            // a terminator character has been read
    bool warn_unknown;       // an unknown label gets a warning (with the nearest known label)
    DATA_TYPE current_type;  // type of the label being read
    std::map<std::string, DATA_TYPE> label_types;
    std::map<std::string, void*> label_targets;

    ControlWizard();

    // Registers a label with its type and the variable to fill; a second registration replaces both.
    void add_item(std::string label, DATA_TYPE type, void* target);
    // As add_item, and the label becomes required.
    void add_ITEM(std::string label, DATA_TYPE type, void* target);

    // Reads the whole file (a leading UTF-8 byte-order mark is skipped); a file that cannot be opened
    // or read is fatal, with its name and the system's reason.
    void read_input(const char* filename);
    // Reads from a stream the caller opened, up to its end or a terminator character; the stream is
    // left open just after the last character read.
    std::ifstream& read_input(std::ifstream& stream);

    // One character (the byte as a signed char value, or -1 at end of file); marks `stopped` when it is a
    // terminator character.
    int get(std::istream& stream);
    // Skips up to and including the next line end (or to end of file, or until stopped).
    void snail(std::istream& stream);
    // The rest of the line without the skip characters.
    void get_single(std::istream& stream, std::string& out);
    // The rest of the line as a list: appends one element, and one more after each separator.
    void get_multiple(std::istream& stream, std::vector<std::string>& out);
    // A string value (quotes allowed, spaces kept) into the label's std::string.
    void function_get_string(std::istream& stream, const std::string& label);
    // A list of doubles into the label's std::vector<double>.
    void function_get_vector_double(std::istream& stream, const std::string& label);
    // The value names a file whose first line is read as the label's list of doubles.
    void function_get_external_vector_double(std::istream& stream, const std::string& label);

  private:
    std::string source_;  // the file being read, for messages (empty for a stream)
    std::string where() const;
    int wholeValue(const std::string& label, const std::string& text) const;
    double decimalValue(const std::string& label, const std::string& text) const;
    static bool contains(const std::vector<int>& chars, int c);
    bool isNewline(int c) const { return contains(newline_chars, c); }
    bool isSkipped(int c) const { return contains(skip_chars, c); }
    // True when the last get() met end of file or the stream failed, or a terminator was read.
    bool endOfValue(const std::istream& stream) const;
    std::string readStringValue(std::istream& stream);
    void readStream(std::istream& stream);
    void readValue(std::istream& stream, const std::string& label);
};

}  // namespace myutils

#endif
