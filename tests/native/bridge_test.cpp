// The page-to-shell bridge's message reading and the content server's port choice.
#include "zshell/bridge.h"

#include <gtest/gtest.h>

#include <set>

#include "zshell/content_server.h"

namespace {

using zshell::bridge::Message;
using zshell::bridge::parse;

// 32 hex characters, the length make_run_key produces; parse only reads a call that begins with
// it.
constexpr char key[] = "0123456789abcdef0123456789abcdef";

// The call read from `text`, which must be one.
Message call_of(const std::string &text) {
  auto read = parse(text, key);
  EXPECT_TRUE(std::holds_alternative<Message>(read)) << text.substr(0, 200);
  return std::holds_alternative<Message>(read) ? std::get<Message>(std::move(read)) : Message{};
}

// The refusal of `text`, or "read" when it is read as a call.
std::string refusal_of(std::string_view text) {
  auto read = parse(text, key);
  // "read" stands for no refusal, so a text that parses as a call fails the refusal checks.
  return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "read";
}

// Balanced brackets levels deep, e.g. nested(3, "x") is "[[[x]]]".
std::string nested(int levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(Bridge, ReadsCallsWithTheRunKeyInFront) {
  // The key sits directly before the JSON object with no separator, and args becomes the JSON
  // payload.
  const auto call = call_of(key + std::string(R"({"cmd":"kv_fetch","args":{"url":"u"}})"));
  EXPECT_EQ(call.command, "kv_fetch");
  EXPECT_EQ(std::get<nlohmann::json>(call.payload), nlohmann::json({{"url", "u"}}));

  // A "bytes" array becomes a byte vector payload instead of JSON.
  const auto bytes = call_of(key + std::string(R"({"cmd":"c","bytes":[0,127,255]})"));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(bytes.payload), (std::vector<uint8_t>{0, 127, 255}));

  // Without args the payload is an empty object.
  const auto bare = call_of(key + std::string(R"({"cmd":"c"})"));
  EXPECT_EQ(std::get<nlohmann::json>(bare.payload), nlohmann::json::object());
}

TEST(Bridge, RefusesMalformedCallsAndOtherKeys) {
  const std::string k = key;
  // Every malformed form gets the one not_a_call_text: no key, key alone or before a non-object,
  // the key as a JSON field, 31 of its characters, one character changed, a leading space, no or
  // non-string cmd, and bytes outside 0 to 255 or given as text.
  for (const std::string &text : {
           std::string(),
           std::string("not json"),
           k,
           k + "[]",
           k + "not json",
           std::string(R"({"cmd":"kv_fetch","args":{}})"),
           R"({"key":")" + k + R"(","cmd":"kv_fetch","args":{}})",
           k.substr(0, 31) + R"({"cmd":"kv_fetch","args":{}})",
           "1" + k.substr(1) + R"({"cmd":"kv_fetch","args":{}})",
           k.substr(0, 31) + "F" + R"({"cmd":"kv_fetch","args":{}})",
           " " + k + R"({"cmd":"kv_fetch","args":{}})",
           k + R"({"args":{}})",
           k + R"({"cmd":5})",
           k + R"({"cmd":"c","bytes":[256]})",
           k + R"({"cmd":"c","bytes":[-1]})",
           k + R"({"cmd":"c","bytes":"AAE="})",
           // a NUL is no character of JSON text, after the call or inside it
           k + R"({"cmd":"c"})" + std::string("\0{}", 3),
           k + R"({"cmd":"c"})" + std::string(1, '\0'),
           k + R"({"cmd":"c","args":"a)" + std::string(1, '\0') + R"(b"})",
       }) {
    EXPECT_EQ(refusal_of(text), zshell::bridge::not_a_call_text) << text;
  }
}

TEST(Bridge, ComparesTheKeyPrefixWholeAndNothingElse) {
  using zshell::bridge::starts_with_key;
  EXPECT_TRUE(starts_with_key(std::string(key) + "{}", key));
  EXPECT_TRUE(starts_with_key(key, key));
  EXPECT_FALSE(starts_with_key(std::string(key).substr(0, 31), key));
  EXPECT_FALSE(starts_with_key("", key));
  // An empty key matches no text.
  EXPECT_FALSE(starts_with_key("anything", ""));
  // Flipping the low bit of each position in turn; one differing character anywhere refuses.
  for (std::size_t at = 0; at < 32; ++at) {
    std::string other = key;
    other[at] ^= 1;
    EXPECT_FALSE(starts_with_key(other, key)) << at;
  }
}

TEST(Bridge, RefusesAMessageLargerThanTheLargestCallBeforeReadingIt) {
  using zshell::bridge::max_message_bytes;
  const std::string head = key + std::string(R"({"cmd":"kv_fetch","args":{"body":")");
  const std::string tail = R"("}})";
  // The body is padded so the whole message is exactly max_message_bytes, the largest that is
  // read.
  std::string largest = head + std::string(max_message_bytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(largest.size(), max_message_bytes);
  EXPECT_EQ(std::get<nlohmann::json>(call_of(largest).payload)["body"].get_ref<const std::string &>().size(),
            max_message_bytes - head.size() - tail.size());
  // One byte more is refused, even when it is no JSON at all: it is not parsed.
  EXPECT_EQ(refusal_of(largest + "x"), zshell::bridge::too_large_text);
  // The key plus max_message_bytes brackets is too large before it is too deep: the size refusal
  // comes first.
  EXPECT_EQ(refusal_of(key + std::string(max_message_bytes, '[')), zshell::bridge::too_large_text);
  // Without the key the size does not matter: the message is not a call.
  EXPECT_EQ(refusal_of(std::string(max_message_bytes + 1, '[')), zshell::bridge::not_a_call_text);
}

TEST(Bridge, RefusesArgumentsNestedDeeperThanTheLimit) {
  using zshell::bridge::max_nesting;
  const auto call_with_args = [](const std::string &args) {
    return key + std::string(R"({"cmd":"zz","args":)") + args + "}";
  };
  // max_nesting levels still read: the outer array holds its one inner array.
  EXPECT_EQ(std::get<nlohmann::json>(call_of(call_with_args(nested(max_nesting))).payload).size(), 1u);
  EXPECT_EQ(refusal_of(call_with_args(nested(max_nesting + 1))), zshell::bridge::too_deep_text);
  EXPECT_EQ(refusal_of(call_with_args(nested(90000))), zshell::bridge::too_deep_text);
  // Objects count as arrays do; brackets inside strings do not count.
  std::string objects;
  // max_nesting + 1 object levels, each closed by one brace after the 1.
  for (int i = 0; i <= max_nesting; ++i) objects += R"({"a":)";
  objects += "1" + std::string(max_nesting + 1, '}');
  EXPECT_EQ(refusal_of(call_with_args(objects)), zshell::bridge::too_deep_text);
  // A string of 1000 '[', an escaped quote and 1000 '{': the escape does not end the string, and
  // its 2001 decoded characters add no depth.
  const std::string brackets_in_text =
      "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  const auto read = std::get<nlohmann::json>(call_of(call_with_args(brackets_in_text)).payload);
  EXPECT_EQ(read[0].get_ref<const std::string &>().size(), 2001u);
}

TEST(Bridge, ReadsNestingWithoutParsing) {
  using zshell::bridge::nested_deeper_than;
  const struct {
    std::string json;
    int levels;
    bool deeper;
  } cases[] = {
      {"", 0, false},
      {"1", 0, false},
      {"[]", 0, true},
      {"[]", 1, false},
      {"[[],{}]", 1, true},
      {"[[],{}]", 2, false},
      {R"({"a":[{"b":[]}]})", 3, true},
      {R"({"a":[{"b":[]}]})", 4, false},
      {R"(["[[[[", "\\", "\"[[[["])", 1, false},
      {R"(["\\"][[)", 1, true},
      {nested(90000), 128, true},
  };
  // True when the depth exceeds levels: "[]" has depth 1, the object case 4. In ["\\"][[ the
  // escaped backslash leaves the next quote to end the string, so the trailing "[[" gives depth 2.
  for (const auto &c : cases) EXPECT_EQ(nested_deeper_than(c.json, c.levels), c.deeper) << c.json;
}

// Two keys in a row differ; each is 32 lowercase hex characters.
TEST(Bridge, RunKeysAreFreshAndHex) {
  const auto first = zshell::bridge::make_run_key();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, zshell::bridge::make_run_key());
}

// The answer text is placed unchanged as the value of "ok" or "err".
TEST(Bridge, EnvelopesKeepTheAnswerTextAsItIs) {
  EXPECT_EQ(zshell::bridge::resolve_envelope(R"({"status":200,"headers":{},"body":""})"),
            R"({"ok":{"status":200,"headers":{},"body":""}})");
  EXPECT_EQ(zshell::bridge::reject_envelope(R"("nicht erlaubt")"), R"({"err":"nicht erlaubt"})");
}

TEST(ContentPort, StaysTheSameForAnIdentifierAndHasDistinctFallbacks) {
  // Candidates are the same for the same identifier, free of repeats and within 20000 to 31999;
  // here two identifiers get different first ports.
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
