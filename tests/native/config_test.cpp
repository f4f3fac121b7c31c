// The compiled-in configuration: identity, the grant of the window "main", and the context built
// around the content table.
#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "content_table.h"

namespace {

// The parsed version must equal 1.0.0 with both trailing members empty, and printing it must give
// back exactly "1.0.0", so empty members add no text.
TEST(AppIdentity, VersionIsParsedAndReportsItsText) {
  const zshell::AppIdentity identity = zorvek::app_identity();
  EXPECT_EQ(identity.version, (zshell::SemanticVersion{1, 0, 0, {}, {}}));
  EXPECT_EQ(zshell::to_string(identity.version), "1.0.0");
}

// Comparing data() pointers, not contents, requires the settings to refer to the same entry
// storage as the table passed in; a copied table would hold equal entries at a different address
// and fail.
TEST(AppContext, CarriesTheContentUnchangedAndAnIcon) {
  const zshell::ContentTable &content = zorvek::embedded_content();
  const zshell::AppSettings settings = zorvek::build_app_context(content);
  EXPECT_EQ(settings.content.entries.data(), content.entries.data());
  EXPECT_EQ(settings.content.entries.size(), content.entries.size());
  EXPECT_EQ(settings.identity.name, settings.product_name);
  // The version text in the settings must parse back to the same value the identity holds, so the
  // two forms cannot drift apart.
  EXPECT_EQ(zshell::parse_semantic_version(settings.version), settings.identity.version);
  ASSERT_TRUE(settings.window_icon.has_value());
  // The largest image of the set: the shell makes the smaller sizes of the window's icon list.
  EXPECT_EQ(settings.window_icon->width, 256u);
  EXPECT_EQ(settings.window_icon->height, 256u);
  // Four bytes per pixel with no row padding: 256 × 256 × 4 = 262144 bytes.
  EXPECT_EQ(settings.window_icon->rgba.size(), 256u * 256u * 4u);
}

// The identifier names the web view's data folder: it must stay a valid reverse-domain name.
TEST(AppContext, IdentifierIsAReverseDomainName) {
  // An empty content table is enough here, since only the identifier is read.
  const std::string identifier = zorvek::build_app_context({}).identifier;
  // At least two dots means at least three labels, as in "a.b.c".
  EXPECT_GE(std::count(identifier.begin(), identifier.end(), '.'), 2);
  // Only lowercase ASCII letters, digits, dots and hyphens pass; a single uppercase letter or
  // underscore fails the test.
  EXPECT_TRUE(std::all_of(identifier.begin(), identifier.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  }));
  // A leading, trailing or doubled dot would leave an empty label.
  EXPECT_FALSE(identifier.starts_with('.') || identifier.ends_with('.') ||
               identifier.find("..") != std::string::npos);
}

// One parameter row: the call to judge and the exact refusal text expected for it.
struct GrantCase {
  zshell::CommandCall call;
  const char *refusal;  // null when the call may go ahead
};

class MainWindowGrant : public testing::TestWithParam<GrantCase> {};

TEST_P(MainWindowGrant, DecidesPageCalls) {
  const GrantCase &c = GetParam();
  // check_command gives an optional message: nullopt lets the call go ahead, otherwise the text
  // says why it was refused.
  const auto refusal = zshell::check_command(zorvek::main_window_grant(), c.call);
  // Both branches stream the command and URL, so a failing row can be told apart from the others.
  if (c.refusal)
    EXPECT_EQ(refusal, c.refusal) << c.call.command << ' ' << c.call.url;
  else
    EXPECT_EQ(refusal, std::nullopt) << c.call.command << ' ' << c.call.url;
}

// In the rows below, only this command carries a URL.
constexpr const char *open_url = "plugin:opener|open_url";

// Fields of each call, in order: command, window label, a flag, URL. Opening a URL is allowed for
// https, http, mailto and tel, and refused for file, javascript and ftp with "Not allowed to open
// url " followed by the whole URL. A window other than "main", or the flag set to false, turns
// even the https row into the ACL refusal. kv_fetch is allowed although the grant's command list
// holds only names starting with "plugin:"; with the flag false it is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Calls, MainWindowGrant,
    testing::Values(GrantCase{{open_url, "main", true, "https://kelmora.example/"}, nullptr},
                    GrantCase{{open_url, "main", true, "http://kelmora.example/a?b#c"}, nullptr},
                    GrantCase{{open_url, "main", true, "mailto:team@kelmora.example"}, nullptr},
                    GrantCase{{open_url, "main", true, "tel:+4930123456"}, nullptr},
                    GrantCase{{open_url, "main", true, "file:///etc/passwd"},
                              "Not allowed to open url file:///etc/passwd"},
                    GrantCase{{open_url, "main", true, "javascript:alert(1)"},
                              "Not allowed to open url javascript:alert(1)"},
                    GrantCase{{open_url, "main", true, "ftp://files.example/"},
                              "Not allowed to open url ftp://files.example/"},
                    GrantCase{{open_url, "main", false, "https://kelmora.example/"},
                              "Command plugin:opener|open_url not allowed by ACL"},
                    GrantCase{{open_url, "settings", true, "https://kelmora.example/"},
                              "Command plugin:opener|open_url not allowed by ACL"},
                    GrantCase{{"plugin:opener|reveal_item_in_dir", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:window|title", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:app|version", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:window|set_title", "main", true, ""},
                              "Command plugin:window|set_title not allowed by ACL"},
                    GrantCase{{"plugin:window|close", "main", true, ""},
                              "Command plugin:window|close not allowed by ACL"},
                    GrantCase{{"plugin:app|supports_multiple_windows", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:image|from_bytes", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:menu|set_as_app_menu", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:resources|close", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:tray|set_tooltip", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:window|scene_identifier", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:window|internal_toggle_maximize", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:webview|internal_toggle_devtools", "main", true, ""}, nullptr},
                    GrantCase{{"plugin:window|set_size", "main", true, ""},
                              "Command plugin:window|set_size not allowed by ACL"},
                    GrantCase{{"plugin:menu|new", "main", false, ""},
                              "Command plugin:menu|new not allowed by ACL"},
                    GrantCase{{"kv_fetch", "main", true, ""}, nullptr},
                    GrantCase{{"kv_fetch", "main", false, ""}, "Command kv_fetch not allowed by ACL"}));

// Ten groups of the shell's default command sets and the opener's: 94 names in all.
TEST(MainWindowGrant, GrantsTheDefaultSetsOfEachGroup) {
  // Per-group counts; they add up to 94, the total checked below.
  const std::map<std::string, size_t> expected = {
      {"app", 8},  {"event", 4},     {"image", 5}, {"menu", 22},   {"opener", 2},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
  std::map<std::string, size_t> counted;
  // Every listed name must have the form "plugin:<group>|<command>"; the assertion stops at the
  // first one that does not.
  for (const std::string &name : zorvek::main_window_grant().commands) {
    ASSERT_TRUE(name.starts_with("plugin:") && name.find('|') != std::string::npos) << name;
    // Seven is the length of "plugin:"; for "plugin:window|title", find('|') is 13, so the
    // substring of length 6 gives "window".
    ++counted[name.substr(7, name.find('|') - 7)];
  }
  EXPECT_EQ(counted, expected);
  EXPECT_EQ(zorvek::main_window_grant().commands.size(), 94u);
}

// No granted command may create, close, move, retitle or resize a window, or change a web view:
// toggling the maximized state is the one change a page can ask for, and the developer-tools
// toggle finds no developer tools to open.
TEST(MainWindowGrant, GrantsNoCommandThatChangesAWindow) {
  // Prefixes are matched at the start of the command part only: "set_title" hits "set_", while
  // "is_maximized" passes because it starts with "is_".
  constexpr std::string_view changing[] = {
      "set_",     "create", "close",  "destroy", "new",  "maximize", "minimize", "unmaximize", "toggle",
      "internal", "center", "start_", "show",    "hide", "move",     "resize",   "reparent",   "request_"};
  // These two are exempted by full name; every other internal_ or toggle command in the two groups
  // still fails on its prefix.
  constexpr std::string_view toggles[] = {"plugin:window|internal_toggle_maximize",
                                          "plugin:webview|internal_toggle_devtools"};
  for (const std::string &name : zorvek::main_window_grant().commands) {
    if (std::ranges::find(toggles, name) != std::end(toggles)) continue;
    // Only the window and webview groups are checked, so a name such as "plugin:menu|new" is not
    // judged here.
    if (!name.starts_with("plugin:window|") && !name.starts_with("plugin:webview|")) continue;
    // The command part begins after the first '|', giving "set_size" from
    // "plugin:window|set_size".
    const std::string_view command = std::string_view(name).substr(name.find('|') + 1);
    for (std::string_view word : changing) EXPECT_FALSE(command.starts_with(word)) << name;
  }
}

}  // namespace
