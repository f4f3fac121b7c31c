#include "posted_message_gtk.h"

#include <glib.h>

namespace zshell::gtk {

namespace {

// The first `count` characters of the text `value`, copied out alone.
std::string head_of(JSCValue *value, gsize count) {
  JSCValue *head = jsc_value_object_invoke_method(value, "slice", G_TYPE_UINT, 0u, G_TYPE_UINT,
                                                  static_cast<guint>(count), G_TYPE_NONE);
  char *text = head && jsc_value_is_string(head) ? jsc_value_to_string(head) : nullptr;
  std::string result(text ? text : "");
  g_free(text);
  if (head) g_object_unref(head);
  return result;
}

// The length of the text `value` in UTF-16 code units; its UTF-8 form has at least as many bytes.
double length_of(JSCValue *value) {
  JSCValue *length = jsc_value_object_get_property(value, "length");
  const double result = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  if (length) g_object_unref(length);
  return result;
}

}  // namespace

bool posted_with_key(JSCValue *value, const std::string &run_key) {
  return jsc_value_is_string(value) && bridge::starts_with_key(head_of(value, run_key.size()), run_key);
}

std::variant<bridge::Message, std::string> read_bridge_call(JSCValue *value, const std::string &run_key) {
  if (!posted_with_key(value, run_key)) return std::string(bridge::not_a_call_text);
  if (length_of(value) > bridge::max_message_bytes) return std::string(bridge::too_large_text);
  char *text = jsc_value_to_string(value);
  auto call = bridge::parse(text, run_key);
  g_free(text);
  return call;
}

}  // namespace zshell::gtk
