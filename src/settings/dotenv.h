// A reader of .env files: KEY=VALUE lines, blank lines and "#" comments, an optional
// "export " before the name, values bare (an inline comment after white space and "#"
// is dropped, trailing blanks trimmed), in single quotes (taken literally) or in double
// quotes (\n, \t, \r, \", \\ and \$ escapes); a quoted value may span lines. Reading stops
// at the first line it cannot read, keeping what came before. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

struct DotenvParse {
  std::vector<std::pair<std::string, std::string>> entries;  // in file order
  std::optional<std::string> error;                          // "line N: ..." when reading stopped
};

DotenvParse parse_dotenv(std::string_view text);

}  // namespace tavrin
