// The resolver of a page command settles exactly once, and never leaves a page waiting.
#include "zshell/invoke.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace zshell {
namespace {

using zorvek::testkit::SettlementLog;

TEST(Resolver, OnlyTheFirstSettlementCounts) {
  SettlementLog log;
  {
    // The first call settles the resolver, so the reject and resolve_json after it change nothing,
    // and leaving the block adds no second entry.
    auto resolver = log.resolver();
    resolver.resolve(Json{{"a", 1}, {"b", "x"}});
    resolver.reject(Json("late"));
    resolver.resolve_json("{}");
    EXPECT_TRUE(resolver.settled());
  }
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].settlement.resolved);
  // The resolved value is logged as compact JSON, with no spaces after colons or commas.
  EXPECT_EQ(entries[0].settlement.json, R"({"a":1,"b":"x"})");
}

TEST(Resolver, RejectionReasonIsAJsonValue) {
  SettlementLog log;
  log.resolver().reject(Json("nicht erlaubt"));
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].settlement.resolved);
  EXPECT_EQ(entries[0].settlement.json, "\"nicht erlaubt\"");
}

TEST(Resolver, DroppedUnsettledRejects) {
  SettlementLog log;
  { auto resolver = log.resolver(); }
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].settlement.resolved);
  EXPECT_EQ(entries[0].settlement.json, Json(unanswered_command_text).dump());
}

TEST(Resolver, MovingHandsOverTheDutyToSettle) {
  SettlementLog log;
  auto first = log.resolver("first");
  Resolver moved(std::move(first));
  // A moved-from resolver reports itself settled, so its destruction logs nothing; the duty to
  // settle now rests with `moved` alone.
  EXPECT_TRUE(first.settled());
  EXPECT_TRUE(log.entries().empty());
  // Assigning over a resolver that still owes an answer settles the old command first, which is
  // why the log gains the "first" entry here.
  moved = log.resolver("second");  // the first command is dropped unanswered
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].tag, "first");
  moved.resolve_json("1");
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[1].tag, "second");
  EXPECT_TRUE(log.entries()[1].settlement.resolved);
}

}  // namespace
}  // namespace zshell
