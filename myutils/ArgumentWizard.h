#ifndef MYUTILS_ARGUMENTWIZARD_H
#define MYUTILS_ARGUMENTWIZARD_H

#include <list>
#include <map>
#include <string>
#include <vector>

#include "myutils/DataType.h"

namespace myutils {

// Reads "-label value" overrides from the command line into registered variables, with the value types
// of the control-file reader. Word 0 (the control-file name) is not an override. Single values take
// the next word whatever it begins with, so "-seed -12345" works; lists take the words up to the next
// word that begins with '-'. Numbers are read as strictly as the control file reads them (a word
// that is not wholly a number within its type's range stops the run, naming the label and the word).
// The wizard never owns the variables it fills. Every message speaks of the command line and its
// words, as the user typed them.
class ArgumentWizard {
  public:
    std::list<std::string> required_labels;  // nothing adds to it; kept beside the control-file reader's
    bool verbose;                            // echo each setting and the closing line
    bool all_required_found;                 // set by read_input: required_labels was empty
    bool case_sensitive;                     // when false, labels are lower-cased on both sides
    bool warn_unknown;                       // an unknown label gets a warning (with the nearest one)
    bool refuse_unknown;                     // an unknown label stops the run (with the nearest one)
    DATA_TYPE current_type;                  // type of the label being read
    std::map<std::string, DATA_TYPE> label_types;
    std::map<std::string, void*> label_targets;
    int nargs;                      // number of words handed over
    int next_arg;                   // index of the next word to consume
    std::vector<std::string> args;  // the words
    std::string option_word;        // the option being read, as typed (with its '-'), for messages
    bool option_unknown;            // that option is not registered

    ArgumentWizard();

    // Registers a label with its type and the variable to fill; a second registration replaces both.
    void add_item(std::string label, DATA_TYPE type, void* target);

    // Reads the overrides among `count` words (the command line without the program name).
    void read_input(int count, const char** words);

    // The next option word, without its '-' (lower-cased unless case_sensitive).
    std::string read_label();
    // The value word or words of one label, by current_type.
    void read_data(std::string& label);
    // One value word.
    std::string function_get_single();
    // The words of a list, up to the next word that begins with '-'.
    std::vector<std::string> function_get_vector();
};

}  // namespace myutils

#endif
