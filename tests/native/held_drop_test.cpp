// A drop's files are held for that drop alone: once, only within the lifetime, and only the last drop's.
#include "zshell/held_drop.h"

#include <gtest/gtest.h>

namespace {

using zshell::HeldDrop;
using namespace std::chrono_literals;
using Files = std::vector<std::string>;

const HeldDrop::Clock::time_point start = HeldDrop::Clock::time_point{} + 1h;

TEST(HeldDrop, HandsTheFilesOfADropOutOnceRightAfterIt) {
  HeldDrop held(5s);
  EXPECT_EQ(held.take(start), Files{});
  held.hold({"file:///a.wav", "file:///b.wav"}, start);
  EXPECT_EQ(held.take(start + 100ms), (Files{"file:///a.wav", "file:///b.wav"}));
  EXPECT_EQ(held.take(start + 200ms), Files{});
}

TEST(HeldDrop, NeverHandsOutFilesNotTakenInTime) {
  HeldDrop held(5s);
  held.hold({"file:///a.wav"}, start);
  EXPECT_EQ(held.take(start + 5s), Files{"file:///a.wav"});
  held.hold({"file:///a.wav"}, start);
  EXPECT_EQ(held.take(start + 5s + 1ms), Files{});
  EXPECT_EQ(held.take(start + 5s + 2ms), Files{});
  // A clock that reads earlier than the drop is no reason to hand it out.
  held.hold({"file:///a.wav"}, start);
  EXPECT_EQ(held.take(start - 1ms), Files{});
}

TEST(HeldDrop, KeepsOnlyTheLastDrop) {
  HeldDrop held(5s);
  held.hold({"file:///a.wav"}, start);
  held.hold({"file:///b.wav"}, start + 10s);
  EXPECT_EQ(held.take(start + 11s), Files{"file:///b.wav"});
  held.hold({"file:///c.wav"}, start + 20s);
  held.hold({}, start + 21s);
  EXPECT_EQ(held.take(start + 21s), Files{});
}

}  // namespace
