// Command permissions: wildcard patterns, the window pattern, local origins and the opener's
// URL scope, each with its refusal text.
#include "zshell/acl.h"

#include <gtest/gtest.h>

namespace {

// One case: the pattern, the text it is tried on, and whether the whole text matches.
struct PatternCase {
  const char *pattern;
  const char *subject;
  bool matches;
};

class Wildcard : public testing::TestWithParam<PatternCase> {};

TEST_P(Wildcard, MatchesTheWholeText) {
  const PatternCase &c = GetParam();
  EXPECT_EQ(zshell::WildcardPattern(c.pattern).matches(c.subject), c.matches)
      << c.pattern << " ~ " << c.subject;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Wildcard,
    testing::Values(PatternCase{"main", "main", true}, PatternCase{"main", "main2", false},
                    PatternCase{"main", "Main", false}, PatternCase{"main", "", false},
                    PatternCase{"main", "xmain", false}, PatternCase{"", "", true},
                    PatternCase{"https://*", "https://kelmora.example/a/b?c#d", true},
                    PatternCase{"https://*", "https://", true}, PatternCase{"https://*", "http://x", false},
                    PatternCase{"https://*", "HTTPS://x", false},
                    PatternCase{"https://*", " https://x", false},
                    PatternCase{"mailto:*", "mailto:a@b", true},
                    PatternCase{"*.localhost", "a.b.localhost", true}, PatternCase{"a*b*c", "aXbYbZc", true},
                    PatternCase{"a*b*c", "aXbYbZ", false}, PatternCase{"*", "", true},
                    PatternCase{"**x", "yyx", true}));

zshell::CommandGrant small_grant() {
  zshell::CommandGrant grant{
      zshell::WildcardPattern("main"), {"plugin:window|title", "plugin:opener|open_url"}, {}};
  grant.open_url_scope.allow = {zshell::WildcardPattern("https://*"), zshell::WildcardPattern("mailto:*")};
  grant.open_url_scope.deny = {zshell::WildcardPattern("https://blocked.example/*")};
  return grant;
}

struct CheckCase {
  // Fields in order: command, window label, a flag that when false refuses every command in these
  // cases, and the address for open_url.
  zshell::CommandCall call;
  const char *refusal;  // null when the call may go ahead
};

class Permission : public testing::TestWithParam<CheckCase> {};

TEST_P(Permission, AllowsOrRefusesWithTheText) {
  const CheckCase &c = GetParam();
  const std::optional<std::string> refusal = zshell::check_command(small_grant(), c.call);
  // A null refusal is checked as nullopt rather than compared as text, since no string is built
  // from a null pointer.
  if (c.refusal)
    EXPECT_EQ(refusal, c.refusal) << c.call.command;
  else
    EXPECT_EQ(refusal, std::nullopt) << c.call.command;
}

// kv_fetch is not in the grant's command list yet is allowed from any window, while plugin
// commands need both a listed name and window "main"; an empty address is refused with the bare
// "Not allowed to open url " prefix.
INSTANTIATE_TEST_SUITE_P(
    Calls, Permission,
    testing::Values(CheckCase{{"plugin:window|title", "main", true, ""}, nullptr},
                    CheckCase{{"plugin:window|title", "other", true, ""},
                              "Command plugin:window|title not allowed by ACL"},
                    CheckCase{{"plugin:window|title", "main", false, ""},
                              "Command plugin:window|title not allowed by ACL"},
                    CheckCase{{"plugin:window|set_title", "main", true, ""},
                              "Command plugin:window|set_title not allowed by ACL"},
                    CheckCase{{"plugin:nothing|at_all", "main", true, ""},
                              "Command plugin:nothing|at_all not allowed by ACL"},
                    // the application's own commands: any local page, never a remote one
                    CheckCase{{"kv_fetch", "main", true, ""}, nullptr},
                    CheckCase{{"kv_fetch", "other", true, ""}, nullptr},
                    CheckCase{{"kv_fetch", "main", false, ""}, "Command kv_fetch not allowed by ACL"},
                    // the opener's scope: allow list, then deny list, over the whole address
                    CheckCase{{"plugin:opener|open_url", "main", true, "https://kelmora.example/"}, nullptr},
                    CheckCase{{"plugin:opener|open_url", "main", true, "mailto:team@kelmora.example"},
                              nullptr},
                    CheckCase{{"plugin:opener|open_url", "main", true, "https://blocked.example/x"},
                              "Not allowed to open url https://blocked.example/x"},
                    CheckCase{{"plugin:opener|open_url", "main", true, "file:///etc/passwd"},
                              "Not allowed to open url file:///etc/passwd"},
                    CheckCase{{"plugin:opener|open_url", "main", true, ""}, "Not allowed to open url "},
                    // the scope is checked only once the command itself is allowed
                    CheckCase{{"plugin:opener|open_url", "main", false, "file:///x"},
                              "Command plugin:opener|open_url not allowed by ACL"}));

}  // namespace
