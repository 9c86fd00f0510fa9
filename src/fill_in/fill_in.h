// Values put into one of quivo's own lines after it came from a catalog.
//
// The values are put in by hand rather than by a printf of a text that came
// from a file: a catalog that does not fit the code cannot make the format
// read what is not there. Header only, so that the logic and the Linux box's
// libraries share it without depending on one another.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quivo {

namespace fill_in_detail {

// `format` with each "%s" replaced by the next of `values`, each "%N$s" by
// the Nth, and "%%" by "%"; nothing when it holds another directive, takes a
// value that is not there or leaves one out.
inline std::optional<std::string> TryFillIn(std::string_view format,
                                            std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  unsigned long long used = 0;  // a bit for each value put in
  if (values.size() >= 64) return std::nullopt;
  for (std::size_t pos = 0; pos < format.size();) {
    const std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, percent - pos));
    std::size_t at = percent + 1;
    if (at < format.size() && format[at] == '%') {
      out.push_back('%');
      pos = at + 1;
      continue;
    }
    std::size_t index = next++;
    if (at < format.size() && format[at] >= '1' && format[at] <= '9') {
      std::size_t number = 0;
      while (at < format.size() && format[at] >= '0' && format[at] <= '9' && number < 100) {
        number = number * 10 + static_cast<std::size_t>(format[at] - '0');
        ++at;
      }
      if (at >= format.size() || format[at] != '$') return std::nullopt;
      ++at;
      index = number - 1;
    }
    if (at >= format.size() || format[at] != 's' || index >= values.size()) return std::nullopt;
    out.append(values.begin()[index]);
    used |= 1ULL << index;
    pos = at + 1;
  }
  if (used != (1ULL << values.size()) - 1) return std::nullopt;
  return out;
}

}  // namespace fill_in_detail

// Marks one of quivo's own texts for the catalog template (po/make-pot.sh)
// where it is not handed to a translating call as it is written.
constexpr const char* N_(const char* english) {
  return english;
}

// `format` (a translation of `english`) with `values` put in for its "%s"
// and "%N$s"; `english` filled in the same way when the translation is not
// a format that takes these values.
inline std::string FillIn(std::string_view format, std::string_view english,
                          std::initializer_list<std::string_view> values = {}) {
  if (std::optional<std::string> filled = fill_in_detail::TryFillIn(format, values)) {
    return std::move(*filled);
  }
  return fill_in_detail::TryFillIn(english, values).value_or(std::string(english));
}

}  // namespace quivo
