// Messages posted to the shell's channels as the script engine hands them over: the key at their
// start and their length are read before the whole text is copied out.
#include <gtest/gtest.h>

#include <string>

#include "posted_message_gtk.h"

namespace {

using zshell::bridge::Message;

constexpr char key[] = "0123456789abcdef0123456789abcdef";

class PostedMessage : public ::testing::Test {
 protected:
  ~PostedMessage() override {
    for (JSCValue *value : values_) g_object_unref(value);
    g_object_unref(context_);
  }
  // A text of the script engine holding every byte of `text`, NULs included.
  JSCValue *text(const std::string &text) {
    GBytes *bytes = g_bytes_new(text.data(), text.size());
    JSCValue *value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    return keep(value);
  }
  JSCValue *number() { return keep(jsc_value_new_number(context_, 7)); }
  // The refusal of `value`, or "read" when it is read as a call.
  std::string refusal_of(JSCValue *value) {
    auto read = zshell::gtk::read_bridge_call(value, key);
    return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "read";
  }

 private:
  JSCValue *keep(JSCValue *value) {
    values_.push_back(value);
    return value;
  }
  JSCContext *context_ = jsc_context_new();
  std::vector<JSCValue *> values_;
};

TEST_F(PostedMessage, ReadsTheKeyAtTheStartOfATextOnly) {
  EXPECT_TRUE(zshell::gtk::posted_with_key(text(key), key));
  EXPECT_TRUE(zshell::gtk::posted_with_key(text(std::string(key) + "{}"), key));
  EXPECT_FALSE(zshell::gtk::posted_with_key(text(std::string(key).substr(1)), key));
  EXPECT_FALSE(zshell::gtk::posted_with_key(text("x" + std::string(key)), key));
  EXPECT_FALSE(zshell::gtk::posted_with_key(number(), key));
}

TEST_F(PostedMessage, ReadsBridgeCallsAndRefusesTheRestWithTheBridgesTexts) {
  auto read = zshell::gtk::read_bridge_call(text(std::string(key) + R"({"cmd":"c","args":{"ü":1}})"), key);
  ASSERT_TRUE(std::holds_alternative<Message>(read));
  EXPECT_EQ(std::get<nlohmann::json>(std::get<Message>(read).payload), nlohmann::json({{"ü", 1}}));

  EXPECT_EQ(refusal_of(number()), zshell::bridge::not_a_call_text);
  EXPECT_EQ(refusal_of(text(std::string(20 << 20, '['))), zshell::bridge::not_a_call_text);
  EXPECT_EQ(refusal_of(text(key + std::string(zshell::bridge::max_message_bytes, '['))),
            zshell::bridge::too_large_text);
  // Fewer characters than the limit, but more bytes once written as UTF-8.
  std::string wide = std::string(key) + R"({"cmd":"c","args":")";
  while (wide.size() < zshell::bridge::max_message_bytes) wide += "ü";
  EXPECT_EQ(refusal_of(text(wide + "\"}")), zshell::bridge::too_large_text);
  EXPECT_EQ(refusal_of(text(key + std::string(R"({"cmd":"c","args":)") + std::string(200, '[') +
                            std::string(200, ']') + "}")),
            zshell::bridge::too_deep_text);
}

TEST_F(PostedMessage, ReadsTheWholeTextPastANul) {
  const std::string call = std::string(key) + R"({"cmd":"c","args":{}})";
  ASSERT_EQ(refusal_of(text(call)), "read");
  EXPECT_EQ(refusal_of(text(call + std::string(1, '\0'))), zshell::bridge::not_a_call_text);
  EXPECT_EQ(refusal_of(text(call + std::string("\0{\"cmd\":\"d\"}", 12))), zshell::bridge::not_a_call_text);
  // Past the key, a NUL in the first call's place does not cut the text short either.
  EXPECT_EQ(refusal_of(text(std::string(key) + std::string(1, '\0') + R"({"cmd":"c","args":{}})")),
            zshell::bridge::not_a_call_text);
}

}  // namespace
