// A command line read as GNU tools read it: options before, between and
// after the operands; "--" ends the options and "-" alone is an operand. A
// long option takes its value as "--name=VALUE" or as the next argument, a
// letter as the next argument; a next argument that is itself an option
// ("-x", "--x") is no value. Each program describes its options in one table
// whose rows hold an OptionName as `name`; help and hints come from it.
#pragma once

#include <cstddef>
#include <cstdio>

struct OptionName {
  const char* longName;   // with its dashes: "--output"
  char letter;            // '\0' when it has none
  const char* valueName;  // what it takes ("DIR"), or null for none
  const char* help;       // what it does; '\n' between the lines
};

enum class ArgumentKind {
  operand,       // `text` is the argument
  option,        // `option` is its row; `text` its value, or null
  unknown,       // `text` is the option as given
  missingValue,  // `option` is its row: it needs a value and has none
};

struct Argument {
  ArgumentKind kind;
  int option;
  const char* text;
  const char* given;  // an option as typed ("-j", "--jobs=4"), else null
};

// Walks the arguments after the program's name, one at a time.
class ArgumentWalk {
 public:
  ArgumentWalk(int argc, char* const* argv, const OptionName* const* names,
               int count)
      : argc(argc), argv(argv), names(names), count(count) {}

  // The next argument (an option's value is read with it); false at the end.
  bool next(Argument* argument);

 private:
  int findOption(const char* given) const;

  int argc;
  char* const* argv;
  const OptionName* const* names;
  int count;
  int at = 1;
  bool optionsEnded = false;
};

// The long name closest to an unknown option's ("--output" for "--ouput"),
// or null when none is near enough to be what was meant.
const char* nearestOption(const char* given, const OptionName* const* names,
                          int count);

// One block of lines per option, "  -o, --output DIR  what it does", each
// description starting in the column after the widest option, and last
// "--" with what it does.
void printOptionsHelp(std::FILE* stream, const OptionName* const* names,
                      int count, const char* endOfOptionsHelp);

// The names of a table's options, for the functions above.
template <typename Row, std::size_t count>
class OptionNames {
 public:
  constexpr explicit OptionNames(const Row (&rows)[count]) {
    for (std::size_t i = 0; i < count; ++i) names[i] = &rows[i].name;
  }
  constexpr const OptionName* const* get() const { return names; }
  static constexpr int size() { return static_cast<int>(count); }

 private:
  const OptionName* names[count] = {};
};
