// The navigation policy keeps the window on local content and sends external web addresses,
// normalised, to the default program.
#include "navigation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingOpener : public zshell::Opener {
 public:
  explicit RecordingOpener(bool fails = false) : fails_(fails) {}
  std::optional<std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    if (fails_) return "no default program";
    return std::nullopt;
  }
  std::vector<std::string> opened;

 private:
  bool fails_;
};

struct NavigationCase {
  const char *address;
  bool allowed;
  const char *opened;  // the address handed to the opener, or null for none
};

void expect_opened(const RecordingOpener &opener, const NavigationCase &c) {
  EXPECT_EQ(opener.opened, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{})
      << c.address;
}

class Navigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, FollowsTheRules) {
  const NavigationCase &c = GetParam();
  const auto url = zshell::parse_url(c.address);
  ASSERT_TRUE(url.has_value()) << c.address;
  RecordingOpener opener;
  EXPECT_EQ(zorvek::handle_navigation(opener, *url), c.allowed) << c.address;
  expect_opened(opener, c);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Navigation,
    testing::Values(
        // local schemes
        NavigationCase{"about:blank", true, nullptr},
        NavigationCase{"data:text/html,<p>hi</p>", true, nullptr},
        NavigationCase{"blob:http://zorvek.localhost:47413/5c1a-44", true, nullptr},
        // no host
        NavigationCase{"mailto:team@kelmora.example", true, nullptr},
        NavigationCase{"javascript:void(0)", true, nullptr},
        NavigationCase{"file:///tmp/x.wav", true, nullptr},
        // local hosts, any port, either scheme
        NavigationCase{"http://zorvek.localhost:47413/zorvek-podcast/index.html", true, nullptr},
        NavigationCase{"http://localhost/", true, nullptr},
        NavigationCase{"https://localhost:8443/x", true, nullptr},
        NavigationCase{"https://a.b.localhost/", true, nullptr},
        NavigationCase{"HTTP://Zorvek.LOCALHOST:47413/", true, nullptr},
        // look-alikes and loopback addresses are external
        NavigationCase{"http://notlocalhost/", false, "http://notlocalhost/"},
        NavigationCase{"https://localhost.example/page", false, "https://localhost.example/page"},
        NavigationCase{"http://localhostx:8080/", false, "http://localhostx:8080/"},
        NavigationCase{"http://127.0.0.1:47413/", false, "http://127.0.0.1:47413/"},
        NavigationCase{"http://[::1]/x", false, "http://[::1]/x"},
        // the opener gets the normalised address: lower-case scheme and host, no default port
        NavigationCase{"HTTPS://KELMORA.Example:443/Shop?q=A#Top", false,
                       "https://kelmora.example/Shop?q=A#Top"},
        NavigationCase{"http://kelmora.example:80", false, "http://kelmora.example/"},
        NavigationCase{"http://kelmora.example:443/", false, "http://kelmora.example:443/"},
        NavigationCase{"https://kelmora.example/a/../b/./c", false, "https://kelmora.example/b/c"},
        // other schemes with a host stay in the web view
        NavigationCase{"ftp://files.example/x", true, nullptr},
        NavigationCase{"ws://live.example/socket", true, nullptr}));

TEST(Navigation, FailedOpenerStillRefuses) {
  RecordingOpener opener(true);
  EXPECT_FALSE(zorvek::handle_navigation(opener, *zshell::parse_url("https://kelmora.example/")));
  EXPECT_EQ(opener.opened.size(), 1u);
}

// Addresses a page can hand over that are malformed in one way or another: each is read as the
// web view reads it and never ends the program. External ones reach the opener once, as written;
// the rest stay in the web view or, when unreadable, are refused.
class HandedOver : public testing::TestWithParam<NavigationCase> {};

TEST_P(HandedOver, IsDecidedWithoutEndingTheProgram) {
  const NavigationCase &c = GetParam();
  RecordingOpener opener;
  EXPECT_EQ(zorvek::allow_navigation(opener, c.address), c.allowed) << c.address;
  expect_opened(opener, c);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, HandedOver,
    testing::Values(
        // stray "%" that starts no escape, as the web view keeps it
        NavigationCase{"http://127.0.0.1:8080/page?q=%", false, "http://127.0.0.1:8080/page?q=%"},
        NavigationCase{"http://127.0.0.1:8080/page#%zz", false, "http://127.0.0.1:8080/page#%zz"},
        NavigationCase{"http://127.0.0.1:8080/pa%ge", false, "http://127.0.0.1:8080/pa%ge"},
        NavigationCase{"https://kelmora.example/%E4%", false, "https://kelmora.example/%E4%"},
        NavigationCase{"http://user:p%ss@kelmora.example/", false, "http://user:p%ss@kelmora.example/"},
        NavigationCase{"http://zorvek.localhost:8080/a%zz?b=%", true, nullptr},
        // brackets, bars and spaces
        NavigationCase{"https://kelmora.example/[x]?a=[1]", false, "https://kelmora.example/[x]?a=[1]"},
        NavigationCase{"https://kelmora.example/a|b^c", false, "https://kelmora.example/a|b^c"},
        NavigationCase{"https://kelmora.example/a b", false, "https://kelmora.example/a%20b"},
        // a normalised path that starts with "//" but no host: GLib cannot write it back
        NavigationCase{"foo:/.//x", false, nullptr}, NavigationCase{"http:x/..//l./", false, nullptr},
        NavigationCase{"mailto:/..//x", false, nullptr},
        // unreadable: no absolute address, a broken IPv6 literal, a port out of range; a host with a
        // stray "%" is read as it stands and is external
        NavigationCase{"", false, nullptr}, NavigationCase{"zorvek-podcast/index.html", false, nullptr},
        NavigationCase{"http://[::1/x", false, nullptr}, NavigationCase{"http://[::1]]/x", false, nullptr},
        NavigationCase{"https://kelmora.example:99999/", false, nullptr},
        NavigationCase{"http://a%zz.example/", false, "http://a%zz.example/"}));

TEST(Navigation, TextsThatAreNoAbsoluteAddressDoNotParse) {
  for (const char *text : {"", "zorvek-podcast/index.html", "://x"})
    EXPECT_FALSE(zshell::parse_url(text).has_value()) << text;
  EXPECT_FALSE(zshell::parse_url(std::string_view("http://a\0b/", 11)).has_value());
}

}  // namespace
