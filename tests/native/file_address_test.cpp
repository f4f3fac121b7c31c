// The local path of a file address: only addresses that name this machine give one, read as the
// web view reads an address (escapes decoded, dot segments resolved).
#include "zshell/file_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using zshell::local_file_path;

// The name handed in as this machine's own. The cases expect it to match in any letter case
// ("studio-pc"), but not with a domain added ("studio-pc.example").
constexpr char this_host[] = "Studio-PC";

// An empty path means the address gives no local file at all, not an empty path.
struct LocalPathCase {
  std::string address;
  std::optional<std::string> path;
};

class LocalFilePath : public testing::TestWithParam<LocalPathCase> {};

TEST_P(LocalFilePath, NamesAFileOnThisMachineOrNone) {
  // The address is streamed into the failure message so a failing instance names its own case.
  EXPECT_EQ(local_file_path(GetParam().address, this_host), GetParam().path) << GetParam().address;
}

// A path comes back for an empty host, for "localhost" in any case or written with an escape, and
// for the given name. No path comes back for loopback IP literals, a trailing dot with an empty
// port, user info, or a port, even when the host would otherwise count.
INSTANTIATE_TEST_SUITE_P(Hosts, LocalFilePath,
                         testing::Values(LocalPathCase{"file:///home/a/x.wav", "/home/a/x.wav"},
                                         LocalPathCase{"file:/home/a/x.wav", "/home/a/x.wav"},
                                         LocalPathCase{"file://localhost/home/a/x.wav", "/home/a/x.wav"},
                                         LocalPathCase{"file://LocalHost/home/a/x.wav", "/home/a/x.wav"},
                                         LocalPathCase{"file://local%68ost/home/a/x.wav", "/home/a/x.wav"},
                                         LocalPathCase{"file://Studio-PC/home/a/x.wav", "/home/a/x.wav"},
                                         LocalPathCase{"file://studio-pc/home/a/x.wav", "/home/a/x.wav"},
                                         // another machine's file is not the file of the same path here
                                         LocalPathCase{"file://elsewhere.example/home/a/x.wav", std::nullopt},
                                         LocalPathCase{"file://studio-pc.example/home/a/x.wav", std::nullopt},
                                         LocalPathCase{"file://127.0.0.1/home/a/x.wav", std::nullopt},
                                         LocalPathCase{"file://[::1]/home/a/x.wav", std::nullopt},
                                         LocalPathCase{"file://localhost.:/home/a/x.wav", std::nullopt},
                                         LocalPathCase{"file://user@localhost/home/a/x.wav", std::nullopt},
                                         LocalPathCase{"file://localhost:8080/home/a/x.wav", std::nullopt}));

// Escapes are decoded before dot segments are resolved, so "%2E%2E" climbs a level. Tracing
// "/home/a/b/../../c/./x.wav": the first ".." leaves "/home/a", the second leaves "/home", then
// "c" is added and "." dropped, giving "/home/c/x.wav". A ".." at the root stays at "/". An
// escaped slash, an escaped NUL and a malformed escape each reject the address.
INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalFilePath,
    testing::Values(
        LocalPathCase{"FILE:///home/a/x.wav", "/home/a/x.wav"},
        LocalPathCase{"File://LOCALHOST/home/a/x.wav", "/home/a/x.wav"},
        // escapes, also of dots and of what is no escape in a file name
        LocalPathCase{"file:///home/a/Gespr%C3%A4ch%20am%20Tisch.wav", "/home/a/Gespräch am Tisch.wav"},
        LocalPathCase{"file:///home/a/%78.wav", "/home/a/x.wav"},
        LocalPathCase{"file:///home/a/100%25%3F%23.wav", "/home/a/100%?#.wav"},
        LocalPathCase{"file:///home/a/%2E%2E/b/x.wav", "/home/b/x.wav"},
        LocalPathCase{"file:///home/a/%2e/x.wav", "/home/a/x.wav"},
        LocalPathCase{"file:///home/a/a%2Fb.wav", std::nullopt},
        LocalPathCase{"file:///home/a/a%00b.wav", std::nullopt},
        LocalPathCase{"file:///home/a/%zz.wav", std::nullopt},
        // dot segments
        LocalPathCase{"file:///home/a/./x.wav", "/home/a/x.wav"},
        LocalPathCase{"file:///home/a/../b/x.wav", "/home/b/x.wav"},
        LocalPathCase{"file:///home/a/b/../../c/./x.wav", "/home/c/x.wav"},
        LocalPathCase{"file:///../../x.wav", "/x.wav"}, LocalPathCase{"file:///home/a/..", "/home/"},
        LocalPathCase{"file:///home/a/.", "/home/a/"},
        LocalPathCase{"file:///home/a/..x/.x.wav", "/home/a/..x/.x.wav"}, LocalPathCase{"file:///", "/"},
        // not a plain absolute file address
        LocalPathCase{"file:home/a/x.wav", std::nullopt}, LocalPathCase{"file:", std::nullopt},
        LocalPathCase{"file:///home/a/x.wav?take=2", std::nullopt},
        LocalPathCase{"file:///home/a/x.wav#t=1", std::nullopt},
        LocalPathCase{"http://localhost/home/a/x.wav", std::nullopt},
        LocalPathCase{"filex:///home/a/x.wav", std::nullopt}, LocalPathCase{"/home/a/x.wav", std::nullopt},
        LocalPathCase{"", std::nullopt},
        LocalPathCase{std::string("file:///home/a/x.wav\0/y", 24), std::nullopt}));

// With an empty name only "localhost" and the empty host count, so the name that matched above no
// longer does.
TEST(LocalFilePath, KnowsThisMachineOnlyByTheNameItIsGiven) {
  EXPECT_EQ(local_file_path("file://studio-pc/x.wav", ""), std::nullopt);
  EXPECT_EQ(local_file_path("file://localhost/x.wav", ""), "/x.wav");
  EXPECT_EQ(local_file_path("file:///x.wav", ""), "/x.wav");
}

// Only the "file:" scheme is checked, in any case. "file:" alone passes here even though
// local_file_path rejects it. A leading blank, a longer scheme, or "file" without a colon fails.
TEST(FileAddress, IsKnownByItsSchemeInAnyCase) {
  for (const char *address : {"file:///x", "FILE:x", "File://elsewhere/x", "file:"})
    EXPECT_TRUE(zshell::is_file_address(address)) << address;
  for (const char *address : {"", "file", "files:///x", "http://file/x", " file:///x", "fil:///x"})
    EXPECT_FALSE(zshell::is_file_address(address)) << address;
}

}  // namespace
