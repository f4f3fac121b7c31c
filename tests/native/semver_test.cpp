// Semantic versions: the grammar's edges, and the text that a parsed version gives back.
#include "zshell/semver.h"

#include <gtest/gtest.h>

namespace {

TEST(SemanticVersion, ParsesTheFullGrammar) {
  const auto version = zshell::parse_semantic_version("10.20.30-rc.1.x-y+build.007.sha-5");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->major, 10u);
  EXPECT_EQ(version->minor, 20u);
  EXPECT_EQ(version->patch, 30u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version->build, (std::vector<std::string>{"build", "007", "sha-5"}));
  EXPECT_EQ(zshell::to_string(*version), "10.20.30-rc.1.x-y+build.007.sha-5");
}

TEST(SemanticVersion, TextRoundTrips) {
  for (const char *text : {"1.0.0", "0.0.0", "1.0.0-alpha", "1.0.0+20130313144700", "1.0.0-0.3.7", "1.0.0--",
                           "18446744073709551615.0.0"}) {
    const auto version = zshell::parse_semantic_version(text);
    ASSERT_TRUE(version.has_value()) << text;
    EXPECT_EQ(zshell::to_string(*version), text);
  }
}

TEST(SemanticVersion, RefusesTextsOutsideTheGrammar) {
  for (const char *text :
       {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1.0.0-", "1.0.0+", "1.0.0-a..b", "1.0.0-01",
        "1.0.0-a_b", "1.0.0+a+b", " 1.0.0", "1.0.0 ", "-1.0.0", "1.0.x", "18446744073709551616.0.0"})
    EXPECT_FALSE(zshell::parse_semantic_version(text).has_value()) << '"' << text << '"';
}

}  // namespace
