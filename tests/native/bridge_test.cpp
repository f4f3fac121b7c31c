// The page-to-shell bridge's message reading and the content server's port choice.
#include "zshell/bridge.h"

#include <gtest/gtest.h>

#include <set>

#include "zshell/content_server.h"

namespace {

using zshell::bridge::parse;

constexpr char key[] = "0123456789abcdef0123456789abcdef";

TEST(Bridge, ReadsCallsWithTheRunKey) {
  const auto call =
      parse(R"({"key":"0123456789abcdef0123456789abcdef","cmd":"kv_fetch","args":{"url":"u"}})", key);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "kv_fetch");
  EXPECT_EQ(std::get<nlohmann::json>(call->payload), nlohmann::json({{"url", "u"}}));

  const auto bytes =
      parse(R"({"key":"0123456789abcdef0123456789abcdef","cmd":"c","bytes":[0,127,255]})", key);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes->payload), (std::vector<uint8_t>{0, 127, 255}));

  const auto bare = parse(R"({"key":"0123456789abcdef0123456789abcdef","cmd":"c"})", key);
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<nlohmann::json>(bare->payload), nlohmann::json::object());
}

TEST(Bridge, RefusesMalformedCallsAndOtherKeys) {
  for (const char *text : {
           "",
           "not json",
           "[]",
           R"({"cmd":"kv_fetch","args":{}})",
           R"({"key":"wrong","cmd":"kv_fetch","args":{}})",
           R"({"key":"0123456789abcdef0123456789abcdef","args":{}})",
           R"({"key":"0123456789abcdef0123456789abcdef","cmd":5})",
           R"({"key":"0123456789abcdef0123456789abcdef","cmd":"c","bytes":[256]})",
           R"({"key":"0123456789abcdef0123456789abcdef","cmd":"c","bytes":[-1]})",
           R"({"key":"0123456789abcdef0123456789abcdef","cmd":"c","bytes":"AAE="})",
       }) {
    EXPECT_FALSE(parse(text, key)) << text;
  }
}

TEST(Bridge, RunKeysAreFreshAndHex) {
  const auto first = zshell::bridge::make_run_key();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, zshell::bridge::make_run_key());
}

TEST(Bridge, EnvelopesKeepTheAnswerTextAsItIs) {
  EXPECT_EQ(zshell::bridge::resolve_envelope(R"({"status":200,"headers":{},"body":""})"),
            R"({"ok":{"status":200,"headers":{},"body":""}})");
  EXPECT_EQ(zshell::bridge::reject_envelope(R"("nicht erlaubt")"), R"({"err":"nicht erlaubt"})");
}

TEST(ContentPort, StaysTheSameForAnIdentifierAndHasDistinctFallbacks) {
  const auto ports = zshell::content_port_candidates("de.kelmora.zorvekpodcast");
  EXPECT_EQ(ports, zshell::content_port_candidates("de.kelmora.zorvekpodcast"));
  EXPECT_EQ(std::set<uint16_t>(ports.begin(), ports.end()).size(), ports.size());
  for (auto port : ports) {
    EXPECT_GE(port, 20000);
    EXPECT_LT(port, 32000);
  }
  EXPECT_NE(ports.front(), zshell::content_port_candidates("de.kelmora.other").front());
}

}  // namespace
