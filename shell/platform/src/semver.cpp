/*
 * Parses a semantic version string into three numbers plus pre-release and build identifiers, and
 * writes such a version back as text. Parsing peels the string from the right: build metadata
 * after the first '+', then pre-release after the first '-' of what is left, then a core that must
 * be exactly three dot-separated numbers. The anonymous helpers do the splitting and checking for
 * both identifier lists. to_string joins the identifier lists again with dots.
 */
#include "zshell/semver.h"

#include <algorithm>
#include <charconv>

namespace zshell {

namespace {

// Always returns at least one part, so empty text gives one empty part and "a..b" gives "a", "",
// "b"; callers reject the empty parts. When end is npos, substr clamps the length to the rest of
// the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" alone passes and "01" is refused.
bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

bool parse_number(std::string_view text, std::uint64_t &number) {
  if (text.empty() || !is_digits(text) || has_leading_zero(text)) return false;
  // from_chars reports an error for values past the uint64 range, so those versions are refused
  // rather than wrapped.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_identifiers(std::string_view text, bool numbers_without_leading_zero,
                       std::vector<std::string> &out) {
  for (std::string_view identifier : split(text, '.')) {
    if (!is_identifier(identifier)) return false;
    // Only pre-release identifiers forbid leading zeros on numbers: "-01" fails but "+001" is
    // accepted in build metadata.
    if (numbers_without_leading_zero && is_digits(identifier) && has_leading_zero(identifier)) return false;
    out.emplace_back(identifier);
  }
  return true;
}

std::string joined(const std::vector<std::string> &identifiers) {
  std::string text;
  // The first identifier goes in without a dot, so {"alpha", "1"} becomes "alpha.1".
  for (const std::string &identifier : identifiers) (text.empty() ? text : text += '.') += identifier;
  return text;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The '+' is found first, so a '-' inside build metadata, as in "1.0.0+build-7", is never taken
  // as a pre-release start.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos && !parse_identifiers(text.substr(plus + 1), false, version.build))
    return std::nullopt;
  const std::string_view before_build = text.substr(0, plus);
  // Only the first '-' splits; later ones stay in the identifier, so "1.0.0-rc-1" has the
  // pre-release "rc-1".
  const std::size_t minus = before_build.find('-');
  if (minus != std::string_view::npos &&
      !parse_identifiers(before_build.substr(minus + 1), true, version.pre_release))
    return std::nullopt;
  const std::vector<std::string_view> core = split(before_build.substr(0, minus), '.');
  if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
      !parse_number(core[2], version.patch))
    return std::nullopt;
  return version;
}

std::string to_string(const SemanticVersion &version) {
  std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += '-' + joined(version.pre_release);
  if (!version.build.empty()) text += '+' + joined(version.build);
  return text;
}

}  // namespace zshell
