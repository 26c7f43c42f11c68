#ifndef MYUTILS_COMMANDOPTIONS_H
#define MYUTILS_COMMANDOPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace myutils {

// The "--name" options of the companion programs whose other arguments are a fixed list of words
// (a burn-in and files, a sample size, an alignment): the options may stand anywhere among those
// words, as "--name value", "--name=value" or, for a flag, "--name" alone; "--" ends the options.
// Words that do not begin with "--" (a file, a number, also a negative one) are the program's own
// arguments and keep their order. --help, -h and --version print as myutils::standardOption does.
// These programs must build with a compiler alone (the demo runs them), so this is not CLI11.
class CommandOptions {
  public:
    // `usage` and `options` are the texts of --help (see standardOption).
    CommandOptions(const char* program, const char* usage, const char* options);

    // A flag: `target` becomes true when the option is given.
    void flag(const std::string& name, bool& target);
    // An option with a value; `what` names the value in the message of a missing one ("--params
    // needs a file name").
    void value(const std::string& name, const std::string& what, std::optional<std::string>& target);

    // Reads argv[1 .. argc-1]. True when --help or --version was printed (the program then ends with
    // status 0); else the other words are in positional(). An unknown "--" word, a missing value and a
    // value given to a flag stop with an error naming the option.
    bool read(int argc, char** argv);
    const std::vector<std::string>& positional() const { return positional_; }

  private:
    struct Option {
        std::string name, what;
        bool* flag = nullptr;
        std::optional<std::string>* value = nullptr;
    };
    const Option* find(const std::string& name) const;
    [[noreturn]] void unknown(const std::string& name) const;

    const char* program_;
    const char* usage_;
    const char* options_;
    std::vector<Option> known_;
    std::vector<std::string> positional_;
};

// The seed of the suite's generator (myutils::Random, which takes a negative seed) for "--seed N":
// N is any whole number and the generator gets -|N|, so "--seed 5" and the sampler's "seed = -5"
// name one stream. Without the option the seed is the calendar clock in seconds, printed on standard
// error as "<program>: seed N from the clock (--seed N repeats this run)" so that any run can be
// repeated; standard output keeps its own format.
int generatorSeed(const std::optional<std::string>& option, const char* program);

}  // namespace myutils

#endif
