// Publication date-times of releases: RFC 3339 texts as release manifests carry them
// ("2024-05-01T14:05:07.25+02:00"), kept in their own offset (never converted to UTC),
// and the text form the update check reports ("2024-05-01 14:05:07.25 +02:00:00").
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

struct OffsetDateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;  // digits past the ninth are dropped
  int offset_minutes = 0;        // east of UTC; "Z" and "-00:00" are 0
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "t", "z" and a space between date and
// time are accepted as RFC 3339 allows. Error: what is wrong with the text.
Result<OffsetDateTime> parse_rfc3339(std::string_view text);

// Date, time of day (hour without a leading zero, the fraction without trailing zeros but
// at least one digit) and the offset with seconds: "2024-05-01 9:30:00.0 +00:00:00".
std::string format_release_date(const OffsetDateTime& t);

}  // namespace tavrin
