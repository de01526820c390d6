#include "system/command_line.h"

#include <cstring>

namespace {

bool looksLikeOption(const char* argument) {
  return argument[0] == '-' && argument[1] != '\0';
}

// The long name as given: after its dashes, up to an '=' if any.
std::size_t nameLength(const char* name) { return std::strcspn(name, "="); }

// The number of single-letter edits (insertion, deletion, change, or two
// neighbours swapped) that turn one name into the other; names longer than
// kLongest count as too far.
constexpr std::size_t kLongest = 40;

std::size_t editDistance(const char* a, std::size_t aLength, const char* b,
                         std::size_t bLength) {
  if (aLength > kLongest || bLength > kLongest) return kLongest;
  std::size_t d[kLongest + 1][kLongest + 1];
  for (std::size_t i = 0; i <= aLength; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= bLength; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= aLength; ++i) {
    for (std::size_t j = 1; j <= bLength; ++j) {
      const std::size_t change = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
      std::size_t best =
          d[i - 1][j] + 1 < d[i][j - 1] + 1 ? d[i - 1][j] + 1 : d[i][j - 1] + 1;
      if (change < best) best = change;
      const bool swapped =
          i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1];
      if (swapped && d[i - 2][j - 2] + 1 < best) best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[aLength][bLength];
}

// How far the given name is from an option's long name (without dashes
// either): a start of it counts as one edit away. kLongest when too far to
// be what was meant.
std::size_t nearness(const char* given, std::size_t length, const char* name) {
  const std::size_t nameSize = std::strlen(name);
  if (length >= 2 && length < nameSize &&
      std::strncmp(given, name, length) == 0)
    return 1;
  const std::size_t distance = editDistance(given, length, name, nameSize);
  const std::size_t allowed = length <= 3 ? 1 : 2;
  return distance <= allowed ? distance : kLongest;
}

std::size_t helpWidth(const OptionName& name) {
  const std::size_t value =
      name.valueName != nullptr ? 1 + std::strlen(name.valueName) : 0;
  return std::strlen(name.longName) + value;
}

// "  -o, --output DIR  " and the help's lines, each after width columns of
// names.
void printOptionHelp(std::FILE* stream, const OptionName& name,
                     std::size_t width) {
  if (name.letter != '\0')
    std::fprintf(stream, "  -%c, ", name.letter);
  else
    std::fputs("      ", stream);
  std::fputs(name.longName, stream);
  if (name.valueName != nullptr) std::fprintf(stream, " %s", name.valueName);
  const int column = static_cast<int>(width) + 8;
  std::fprintf(stream, "%*s", static_cast<int>(width - helpWidth(name) + 2),
               "");
  for (const char* line = name.help; *line != '\0';) {
    const std::size_t length = std::strcspn(line, "\n");
    if (line != name.help) std::fprintf(stream, "\n%*s", column, "");
    std::fwrite(line, 1, length, stream);
    line += length + (line[length] == '\n');
  }
  std::fputc('\n', stream);
}

}  // namespace

int ArgumentWalk::findOption(const char* given) const {
  const bool isLong = given[1] == '-';
  for (int i = 0; i < count; ++i) {
    const OptionName& name = *names[i];
    if (!isLong) {
      if (name.letter != '\0' && given[1] == name.letter && given[2] == '\0')
        return i;
      continue;
    }
    const std::size_t length = std::strlen(name.longName);
    const bool withValue = given[length] == '=' && name.valueName != nullptr;
    if (std::strncmp(given, name.longName, length) == 0 &&
        (given[length] == '\0' || withValue))
      return i;
  }
  return -1;
}

bool ArgumentWalk::next(Argument* argument) {
  while (at < argc) {
    const char* given = argv[at++];
    if (optionsEnded || !looksLikeOption(given)) {
      *argument = {ArgumentKind::operand, -1, given, nullptr};
      return true;
    }
    if (std::strcmp(given, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const int row = findOption(given);
    if (row < 0) {
      *argument = {ArgumentKind::unknown, -1, given, given};
      return true;
    }
    const char* equals = given[1] == '-' ? std::strchr(given, '=') : nullptr;
    if (names[row]->valueName == nullptr || equals != nullptr) {
      *argument = {ArgumentKind::option, row,
                   equals != nullptr ? equals + 1 : nullptr, given};
      return true;
    }
    if (at < argc && !looksLikeOption(argv[at])) {
      *argument = {ArgumentKind::option, row, argv[at++], given};
      return true;
    }
    *argument = {ArgumentKind::missingValue, row, nullptr, given};
    return true;
  }
  return false;
}

const char* nearestOption(const char* given, const OptionName* const* names,
                          int count) {
  // "--ouput" and "-output" alike; a known name given a value it does not
  // take ("--dry-run=yes") is no misspelling.
  const bool isLong = given[1] == '-';
  const char* typed = given + (isLong ? 2 : 1);
  const std::size_t length = nameLength(typed);
  if (length < 2) return nullptr;
  const char* nearest = nullptr;
  std::size_t best = kLongest;
  for (int i = 0; i < count; ++i) {
    const std::size_t distance =
        nearness(typed, length, names[i]->longName + 2);
    if (distance < best && (distance > 0 || !isLong)) {
      best = distance;
      nearest = names[i]->longName;
    }
  }
  return nearest;
}

void printOptionsHelp(std::FILE* stream, const OptionName* const* names,
                      int count, const char* endOfOptionsHelp) {
  std::size_t width = 0;
  for (int i = 0; i < count; ++i)
    if (helpWidth(*names[i]) > width) width = helpWidth(*names[i]);
  for (int i = 0; i < count; ++i) printOptionHelp(stream, *names[i], width);
  printOptionHelp(stream, {"--", '\0', nullptr, endOfOptionsHelp}, width);
}
