/*
 * Matches command-line words against options registered beforehand and writes the results straight
 * into the caller's variables. Options have to be registered before read() runs, since it looks
 * each "--" word up in that list and collects the remaining words in order. A word that fits no
 * option ends the run with a suggestion or the full list. A separate function turns the text of a
 * seed option, or the clock, into the generator's seed.
 */
#include "myutils/commandOptions.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <map>

#include "myutils/DataType.h"
#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/nearestLabel.h"
#include "myutils/programInfo.h"

namespace myutils {

CommandOptions::CommandOptions(const char* program, const char* usage, const char* options)
    : program_(program), usage_(usage), options_(options) {}

void CommandOptions::flag(const std::string& name, bool& target) {
    Option o;
    o.name = name;
    o.flag = &target;
    // Only the address of the target is kept, so the variable must outlive the call to read().
    known_.push_back(o);
}

void CommandOptions::value(const std::string& name, const std::string& what,
                           std::optional<std::string>& target) {
    Option o;
    o.name = name;
    o.what = what;
    o.value = &target;
    known_.push_back(o);
}

const CommandOptions::Option* CommandOptions::find(const std::string& name) const {
    for (const Option& o : known_)
        if (o.name == name) return &o;
    return nullptr;
}

void CommandOptions::unknown(const std::string& name) const {
    std::map<std::string, DATA_TYPE> names;
    for (const Option& o : known_) names[o.name] = TP_STRING;
    // These two are never registered, so they are added here to let a misspelling of them be
    // suggested too.
    names["--help"] = names["--version"] = TP_STRING;
    const std::string nearest = nearestLabel(name, names);
    std::string list;
    for (const Option& o : known_) list += (list.empty() ? "" : ", ") + o.name;
    error(std::string("unknown option ") + name +
          (nearest.empty() ? " (the options are " + list + ", --help and --version)"
                           : " (did you mean " + nearest + "?)"));
}

bool CommandOptions::read(int argc, char** argv) {
    positional_.clear();
    bool optionsEnded = false;
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        // A lone "-", an empty word and "-5" all count as positional; "--" itself passes on to the
        // check below.
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (word == "-h" && !optionsEnded) {
                char* help[2] = {argv[0], argv[k]};
                return standardOption(2, help, program_, usage_, options_);
            }
            positional_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // The first '=' splits the word, so "--out=a=b" gives the value "a=b"; without one, substr
        // takes the whole word.
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (name == "--help" || name == "--version") {
            char* help[2] = {argv[0], argv[k]};
            if (equals == std::string::npos) return standardOption(2, help, program_, usage_, options_);
            error(name + " takes no value");
        }
        const Option* o = find(name);
        if (o == nullptr) unknown(name);
        if (o->flag != nullptr) {
            if (equals != std::string::npos) error(name + " takes no value");
            *o->flag = true;
        } else if (equals != std::string::npos) {
            *o->value = word.substr(equals + 1);
        } else {
            // The next word is taken whatever it looks like, so "--seed -5" works.
            if (k + 1 >= argc) error(name + " needs " + o->what);
            *o->value = std::string(argv[++k]);
        }
    }
    return false;
}

int generatorSeed(const std::optional<std::string>& option, const char* program) {
    if (option) {
        const int n = wholeNumberArgument("--seed", *option);
        if (n == INT_MIN) error("--seed " + *option + " is outside the range of the generator's seeds");
        // Both 5 and -5 give -5; 0 stays 0, which Random treats as -1.
        return n < 0 ? n : -n;
    }
    const int seed = -static_cast<int>(std::time(nullptr));
    std::fprintf(stderr, "%s: seed %d from the clock (--seed %d repeats this run)\n", program, -seed, -seed);
    std::fflush(stderr);
    return seed;
}

}  // namespace myutils
