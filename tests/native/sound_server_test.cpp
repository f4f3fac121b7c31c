#include "zshell/sound_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace zshell {

void PrintTo(const SoundServerAccess &access, std::ostream *out) {
  *out << access.path << (access.watched_name ? ", watched for " + *access.watched_name : ", alone")
       << (access.make_folder ? ", made if missing" : "");
}

}  // namespace zshell

namespace {

namespace fs = std::filesystem;
using zshell::resolved_path;
using zshell::sound_server_access;
using zshell::sound_server_socket;
using zshell::SoundServerAccess;
using zshell::SoundServerEnvironment;

struct SocketCase {
  SoundServerEnvironment environment;
  std::optional<std::string> socket;
};

class SoundServerSocket : public testing::TestWithParam<SocketCase> {};

TEST_P(SoundServerSocket, IsFoundAsTheClientLibraryFindsIt) {
  EXPECT_EQ(sound_server_socket(GetParam().environment), GetParam().socket);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SoundServerSocket,
    testing::Values(
        // The user's runtime folder, as on a desktop where nothing else is set.
        SocketCase{{"", "", "/run/user/1000"}, "/run/user/1000/pulse/native"},
        SocketCase{{"", "/tmp/pulse-x", "/run/user/1000"}, "/tmp/pulse-x/native"},
        SocketCase{{"unix:/tmp/s/native", "/tmp/pulse-x", "/run/user/1000"}, "/tmp/s/native"},
        SocketCase{{"/tmp/s/native", "", ""}, "/tmp/s/native"},
        SocketCase{{"{4f1c}unix:/run/pulse/native", "", ""}, "/run/pulse/native"},
        // The first local entry of a list; network servers are reached without the sandbox's help.
        SocketCase{{"tcp:sound.example:4713 unix:/tmp/s/native", "", ""}, "/tmp/s/native"},
        SocketCase{{"tcp:sound.example:4713", "", "/run/user/1000"}, std::nullopt},
        SocketCase{{"sound.example", "", "/run/user/1000"}, std::nullopt},
        // Relative places, and none at all.
        SocketCase{{"unix:native", "", ""}, std::nullopt},
        SocketCase{{"", "pulse", "/run/user/1000"}, std::nullopt},
        SocketCase{{"", "", "run/user"}, std::nullopt}, SocketCase{{"", "", ""}, std::nullopt},
        SocketCase{{"unix:/", "", ""}, std::nullopt}, SocketCase{{"unix:///./", "", ""}, std::nullopt},
        // Other spellings of the same places: a trailing "/", "//", "/./" are left out, while ".."
        // stays as written, since the client's path goes through the folder before it.
        SocketCase{{"", "", "/run/user/1000/"}, "/run/user/1000/pulse/native"},
        SocketCase{{"", "", "//run//user/1000"}, "/run/user/1000/pulse/native"},
        SocketCase{{"", "/tmp/./pulse-x/.", ""}, "/tmp/pulse-x/native"},
        SocketCase{{"unix:/tmp/./s//native", "", ""}, "/tmp/s/native"},
        SocketCase{{"{4f1c}/tmp/s/../s/native", "", ""}, "/tmp/s/../s/native"}));

struct AccessCase {
  SoundServerEnvironment environment;
  std::optional<SoundServerAccess> access;
};

class SandboxAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(SandboxAccess, IsTheServersOwnFolderOrTheSocketAlone) {
  EXPECT_EQ(sound_server_access(GetParam().environment), GetParam().access);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SandboxAccess,
    testing::Values(
        // The server's own folder, made when the server has not run yet if it is the default one.
        AccessCase{{"", "", "/run/user/1000"}, SoundServerAccess{"/run/user/1000/pulse", "native", true}},
        AccessCase{{"", "", "/run/user//1000/"}, SoundServerAccess{"/run/user/1000/pulse", "native", true}},
        AccessCase{{"", "/tmp/pulse-x//", "/run/user/1000"},
                   SoundServerAccess{"/tmp/pulse-x", "native", false}},
        // A socket named by the server list in the server's own folder, however spelled.
        AccessCase{{"unix:/run/user/1000/pulse/native", "", "/run/user/1000"},
                   SoundServerAccess{"/run/user/1000/pulse", "native", true}},
        AccessCase{{"unix:/run/user/1000/./pulse//native", "", "/run/user/1000/"},
                   SoundServerAccess{"/run/user/1000/pulse", "native", true}},
        AccessCase{{"unix:/run/user/1000/x/../pulse/native", "", "/run/user/1000"},
                   SoundServerAccess{"/run/user/1000/x/../pulse", "native", true}},
        AccessCase{{"unix:/tmp/pulse-x/./native", "/tmp/pulse-x", "/run/user/1000"},
                   SoundServerAccess{"/tmp/pulse-x", "native", false}},
        AccessCase{{"/tmp/pulse-x/other", "/tmp/pulse-x/", ""},
                   SoundServerAccess{"/tmp/pulse-x", "other", false}},
        // A socket in any other folder goes alone: not the rest of /tmp, nor the runtime folder's
        // other sockets, nor "pulse" of the runtime folder when the server keeps its folder elsewhere.
        AccessCase{{"unix:/tmp/x.sock", "", "/run/user/1000"},
                   SoundServerAccess{"/tmp/x.sock", std::nullopt, false}},
        AccessCase{{"unix:/run/user/1000/pulse-native", "", "/run/user/1000"},
                   SoundServerAccess{"/run/user/1000/pulse-native", std::nullopt, false}},
        AccessCase{{"unix:/run/user/1000/pulse/sub/native", "", "/run/user/1000"},
                   SoundServerAccess{"/run/user/1000/pulse/sub/native", std::nullopt, false}},
        AccessCase{{"unix:/run/user/1000/pulse/native", "/tmp/pulse-x", "/run/user/1000"},
                   SoundServerAccess{"/run/user/1000/pulse/native", std::nullopt, false}},
        AccessCase{{"unix:/native", "", ""}, SoundServerAccess{"/native", std::nullopt, false}},
        // No local socket, nothing given.
        AccessCase{{"tcp:sound.example:4713", "", "/run/user/1000"}, std::nullopt},
        AccessCase{{"", "", ""}, std::nullopt}));

// A folder reached through a symbolic link: "link" stands for "real/inner".
class LinkedFolder : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(testing::TempDir()) / ("sound-server-" + std::to_string(getpid()));
    fs::create_directories(root_ / "real/inner");
    fs::create_directory_symlink(root_ / "real/inner", root_ / "link");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string at(const std::string &relative) const { return root_.string() + '/' + relative; }

  fs::path root_;
};

TEST_F(LinkedFolder, EverySpellingResolvesToOnePlace) {
  EXPECT_EQ(resolved_path(at("link")), at("real/inner"));
  EXPECT_EQ(resolved_path(at("link/")), at("real/inner"));
  EXPECT_EQ(resolved_path(at("./link//pulse/")), at("real/inner/pulse"));
  // ".." after a link leads out of the folder the link stands for, not back to the link's own.
  EXPECT_EQ(resolved_path(at("link/../x")), at("real/x"));
  EXPECT_EQ(resolved_path(at("link/../inner/pulse/..")), at("real/inner"));
  // Past what exists, the rest is taken as written.
  EXPECT_EQ(resolved_path(at("link/missing/../pulse")), at("real/inner/pulse"));
}

TEST_F(LinkedFolder, TheServersOwnFolderIsKnownThroughTheLink) {
  // The runtime folder named through the link, the socket by its real path, "pulse" not made yet.
  EXPECT_EQ(sound_server_access({"unix:" + at("real/inner/pulse/native"), "", at("link")}),
            (SoundServerAccess{at("real/inner/pulse"), "native", true}));
  // ".." after the link: lexically "<root>/other", on the file system "<root>/real/other".
  fs::create_directory(root_ / "real/other");
  EXPECT_EQ(sound_server_access({"unix:" + at("link/../other/native"), at("real/other"), ""}),
            (SoundServerAccess{at("link/../other"), "native", false}));
  EXPECT_EQ(sound_server_access({"unix:" + at("link/../other/native"), at("other"), ""}),
            (SoundServerAccess{at("link/../other/native"), std::nullopt, false}));
}

}  // namespace
