#include "zshell/sound_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using zshell::sound_server_socket;
using zshell::SoundServerEnvironment;

struct Case {
  SoundServerEnvironment environment;
  std::optional<std::string> socket;
};

class SoundServerSocket : public testing::TestWithParam<Case> {};

TEST_P(SoundServerSocket, IsFoundAsTheClientLibraryFindsIt) {
  EXPECT_EQ(sound_server_socket(GetParam().environment), GetParam().socket);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SoundServerSocket,
    testing::Values(
        // The user's runtime folder, as on a desktop where nothing else is set.
        Case{{"", "", "/run/user/1000"}, "/run/user/1000/pulse/native"},
        Case{{"", "/tmp/pulse-x", "/run/user/1000"}, "/tmp/pulse-x/native"},
        Case{{"unix:/tmp/s/native", "/tmp/pulse-x", "/run/user/1000"}, "/tmp/s/native"},
        Case{{"/tmp/s/native", "", ""}, "/tmp/s/native"},
        Case{{"{4f1c}unix:/run/pulse/native", "", ""}, "/run/pulse/native"},
        // The first local entry of a list; network servers are reached without the sandbox's help.
        Case{{"tcp:sound.example:4713 unix:/tmp/s/native", "", ""}, "/tmp/s/native"},
        Case{{"tcp:sound.example:4713", "", "/run/user/1000"}, std::nullopt},
        Case{{"sound.example", "", "/run/user/1000"}, std::nullopt},
        // Relative places, and none at all.
        Case{{"unix:native", "", ""}, std::nullopt}, Case{{"", "pulse", "/run/user/1000"}, std::nullopt},
        Case{{"", "", "run/user"}, std::nullopt}, Case{{"", "", ""}, std::nullopt}));

}  // namespace
