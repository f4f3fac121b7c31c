// The one-time reply store: each text is handed out once, by its token, before its lifetime ends,
// and without a copy.
#include "zshell/reply_store.h"

#include <gtest/gtest.h>

namespace {

using zshell::ReplyStore;
using namespace std::chrono_literals;

const ReplyStore::Clock::time_point start{};

TEST(ReplyStore, HandsATextOutOnceByItsToken) {
  ReplyStore store(60s);
  std::string text(4096, 'x');
  const char *buffer = text.data();
  const auto token = store.put(std::move(text), start);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(store.take(token + "0", start + 1s));
  EXPECT_FALSE(store.take(token.substr(1), start + 1s));

  const auto taken = store.take(token, start + 1s);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, std::string(4096, 'x'));
  EXPECT_EQ(taken->data(), buffer);
  EXPECT_FALSE(store.take(token, start + 2s));
  EXPECT_TRUE(store.empty());
}

TEST(ReplyStore, GivesEveryTextATokenOfItsOwn) {
  ReplyStore store(60s);
  const auto first = store.put("first", start);
  const auto second = store.put("second", start);
  EXPECT_NE(first, second);
  EXPECT_EQ(store.take(second, start), "second");
  EXPECT_EQ(store.take(first, start), "first");
}

TEST(ReplyStore, ATextUnclaimedForItsLifetimeIsGone) {
  ReplyStore store(60s);
  const auto late = store.put("late", start);
  EXPECT_FALSE(store.take(late, start + 60s));
  EXPECT_TRUE(store.empty());

  const auto old = store.put("old", start);
  const auto young = store.put("young", start + 30s);
  store.drop_expired(start + 59s);
  EXPECT_FALSE(store.empty());
  store.drop_expired(start + 60s);
  EXPECT_FALSE(store.take(old, start + 60s));
  EXPECT_EQ(store.take(young, start + 60s), "young");
  store.put("dropped", start);
  store.drop_expired(start + 90s);
  EXPECT_TRUE(store.empty());
}

}  // namespace
