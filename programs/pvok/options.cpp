// SPDX-License-Identifier: MIT
#include "pvok/options.h"

#include <cstring>

namespace {

// The letters of the short options; the long options without one have
// codes that no short option can give.
const char kShortOptions[] = "bjodtcfkqvhV";
// short_options looks each letter up in kShortOptions before calling apply, so a raw byte 1 or 2
// typed after a dash is refused and cannot select these cases.
constexpr char kRemove = 1;
constexpr char kKeepDamaged = 2;

// A decimal number of at most 18 digits, so that it cannot overflow.
bool parse_decimal(const std::string& text, int64_t* value) {
  // Leading zeros count towards the 18 digits. Empty text has to be refused here, because the loop
  // below would turn it into 0.
  if (text.empty() || text.size() > 18) return false;
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *value = n;
  return true;
}

// Walks argv once. `next` is the index of the first unread word and is shared: run advances it for
// each word, and take_value advances it again when an option's value is a word of its own. A false
// return from the option methods means "stop parsing", and result.kind tells whether that was an
// error, help or version.
struct Parser {
  int argc;
  char** argv;
  int next = 1;
  CommandLine result;

  // Returns false so that a caller can record the error and stop in one statement.
  bool refuse(const std::string& why) {
    result.kind = CommandLine::Kind::error;
    result.error = why;
    return false;
  }

  // The value of an option: the rest of its word, else the next word.
  bool take_value(const std::string& option, const char* rest, std::string* value) {
    // `rest` is null for a long option without "=", and an empty string for a short option that
    // ends its word; both lead to the next word.
    if (rest != nullptr && *rest != '\0') {
      *value = rest;
      return true;
    }
    // The next word is taken whatever it looks like: in "-b -d" the value is "-d", which
    // parse_block_size then refuses.
    if (next >= argc) return refuse("option '" + option + "' needs a value");
    *value = argv[next++];
    return true;
  }

  // Applies the option `letter` (the short form); `rest` is what follows
  // it in its word, for an option with a value. Returns false on a refusal
  // or when help or the version is asked for; sets *used when it took the
  // rest of the word.
  bool apply(char letter, const std::string& option, const char* rest, bool* used) {
    Options& o = result.options;
    std::string value;
    switch (letter) {
      case 'b':
        *used = true;
        if (!take_value(option, rest, &value)) return false;
        if (!parse_block_size(value, &o.block_size))
          return refuse("invalid block size '" + value + "'");
        return true;
      case 'j':
        *used = true;
        if (!take_value(option, rest, &value)) return false;
        if (!parse_threads(value, &o.threads))
          return refuse("invalid number of threads '" + value + "'");
        return true;
      case 'o':
        *used = true;
        if (!take_value(option, rest, &value)) return false;
        if (value.empty()) return refuse("option '" + option + "' needs a name");
        // Options keeps a bare pointer, so it must point into argv and not into `value`, which
        // dies on return. When the value was a separate word, take_value has already stepped past
        // it, hence next - 1.
        o.output_name = rest != nullptr && *rest != '\0' ? rest : argv[next - 1];
        return true;
      // Test mode wins over -d in either order: "-t -d" and "-d -t" both end as test.
      case 'd': o.mode = o.mode == Mode::test ? Mode::test : Mode::decompress; return true;
      case 't': o.mode = Mode::test; return true;
      case 'c': o.to_stdout = true; return true;
      case 'f': o.force = true; return true;
      case 'k': o.remove_input = false; return true;
      case kRemove: o.remove_input = true; return true;
      case kKeepDamaged: o.keep_damaged = true; return true;
      case 'q': o.verbosity = 0; return true;
      case 'v': o.verbosity = 2; return true;
      case 'h': result.kind = CommandLine::Kind::help; return false;
      case 'V': result.kind = CommandLine::Kind::version; return false;
      default: return refuse("unknown option '" + option + "'");
    }
  }

  struct Long {
    const char* name;
    char letter;
    bool has_value;
  };

  bool long_option(const char* word) {
    static const Long options[] = {
        {"decompress", 'd', false}, {"uncompress", 'd', false}, {"test", 't', false},
        {"stdout", 'c', false},     {"to-stdout", 'c', false},  {"force", 'f', false},
        {"keep", 'k', false},       {"rm", kRemove, false},     {"keep-damaged", kKeepDamaged, false},
        {"quiet", 'q', false},      {"verbose", 'v', false},    {"help", 'h', false},
        {"version", 'V', false},    {"block-size", 'b', true},  {"threads", 'j', true},
        {"output", 'o', true},
    };
    // The first "=" splits the word, so "--output=a=b" has the value "a=b".
    const char* equals = std::strchr(word, '=');
    const std::string name(word + 2, equals != nullptr ? equals : word + std::strlen(word));
    for (const Long& option : options) {
      // Names must match in full; an abbreviation such as "--decomp" falls through to the refusal
      // at the end.
      if (name != option.name) continue;
      const std::string shown = "--" + name;
      if (!option.has_value && equals != nullptr)
        return refuse("option '" + shown + "' takes no value");
      // Without this check, take_value would see an empty rest and swallow the following word as
      // the value.
      if (option.has_value && equals != nullptr && equals[1] == '\0')
        return refuse("option '" + shown + "' needs a value");
      // Needed only for the call: a long option is the whole word, so there are no further letters
      // to skip.
      bool used = false;
      return apply(option.letter, shown, equals != nullptr ? equals + 1 : nullptr, &used);
    }
    return refuse("unknown option '--" + name + "'");
  }

  bool short_options(const char* word) {
    // Each letter is applied in turn until one takes the rest of the word. In "-dcb9", d and c are
    // set, then b reads "9" and ends the loop.
    for (const char* p = word + 1; *p != '\0'; ++p) {
      if (std::strchr(kShortOptions, *p) == nullptr)
        return refuse(std::string("unknown option '-") + *p + "'");
      bool used = false;
      if (!apply(*p, std::string("-") + *p, p + 1, &used)) return false;
      if (used) break;
    }
    return true;
  }

  void run() {
    bool options_ended = false;
    while (next < argc) {
      const char* word = argv[next++];
      if (options_ended || word[0] != '-' || word[1] == '\0') {
        result.options.files.push_back(word);
      } else if (std::strcmp(word, "--") == 0) {
        options_ended = true;
      } else if (!(word[1] == '-' ? long_option(word) : short_options(word))) {
        // Help and version stop here as well, so the first of them, or the first refusal, decides
        // the result and later words are not looked at.
        return;
      }
    }
    Options& o = result.options;
    if (o.files.empty()) o.files.push_back("-");
    // Checked only after the last word, since files may come before or after -o.
    if (o.output_name != nullptr && o.files.size() > 1)
      refuse("option '-o' takes one input file, not " + std::to_string(o.files.size()));
  }
};

}  // namespace

bool parse_block_size(const std::string& text, int32_t* block_size) {
  const bool kib = !text.empty() && text.back() == 'k';
  int64_t n;
  // A lone "k" leaves an empty string, which parse_decimal refuses.
  if (!parse_decimal(kib ? text.substr(0, text.size() - 1) : text, &n)) return false;
  if (n < 1 || n > INT32_MAX) return false;
  // n is at most INT32_MAX here, so even a shift by 20 fits in 64 bits and the limit can be tested
  // afterwards. "2047" gives 2146435072 and passes; "2048" gives 2147483648, one more than
  // INT32_MAX, and is refused.
  const int64_t bytes = n << (kib ? 10 : 20);
  if (bytes > INT32_MAX) return false;
  *block_size = static_cast<int32_t>(bytes);
  return true;
}

bool parse_threads(const std::string& text, int* threads) {
  int64_t n;
  // No lower bound is needed, as parse_decimal accepts no sign. The order matters too: n is unset
  // when parsing fails.
  if (!parse_decimal(text, &n) || n > kMostThreads) return false;
  *threads = static_cast<int>(n);
  return true;
}

CommandLine parse_command_line(int argc, char** argv) {
  // Starts at 1 to skip the program's name.
  Parser parser{argc, argv, 1, {}};
  parser.run();
  return parser.result;
}
