/*
 * Checks two name rules. A suggested download name keeps only its last path part, and falls back
 * to "Download" when that part is empty or "..". A taken name gets the lowest free " (n)", placed
 * before the last extension, or at the end when the name has no dot or its only dot leads the
 * name.
 */
#include "zshell/download_name.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(DownloadName, KeepsOnlyTheLastPathPartOfTheSuggestion) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gespräch_Zorvek-Podcast.wav", "Gespräch_Zorvek-Podcast.wav"},
      {"../../etc/passwd", "passwd"},
      {"/abs/name.srt", "name.srt"},
      {"dir/", "Download"},
      {"", "Download"},
      {"..", "Download"},
  };
  for (const auto &[suggested, expected] : cases)
    EXPECT_EQ(zshell::download_file_name(suggested), expected) << suggested;
}

TEST(DownloadName, ATakenNameGetsTheFirstFreeNumberBeforeItsExtension) {
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {"a.wav", {}, "a.wav"},
      {"a.wav", {"a.wav"}, "a (1).wav"},
      {"a.wav", {"a.wav", "a (1).wav", "a (2).wav"}, "a (3).wav"},
      {"a.wav", {"a.wav", "a (2).wav"}, "a (1).wav"},
      {"Mitschrift.de.srt", {"Mitschrift.de.srt"}, "Mitschrift.de (1).srt"},
      {"README", {"README"}, "README (1)"},
      {".hidden", {".hidden"}, ".hidden (1)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(zshell::free_file_name(c.name, [&](const std::string &n) { return c.taken.contains(n); }),
              c.expected)
        << c.name;
  }
}

}  // namespace
