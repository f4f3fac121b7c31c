// Semantic versions (Semantic Versioning 2.0.0): "MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zshell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  bool operator==(const SemanticVersion &) const = default;
};

// None when `text` does not follow the grammar: numbers without leading zeros (that fit 64 bits),
// non-empty identifiers of ASCII letters, digits and "-", numeric pre-release identifiers without
// leading zeros.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The version's text, as it was parsed.
std::string to_string(const SemanticVersion &version);

}  // namespace zshell
