#include "posted_message_gtk.h"

#include <glib.h>

#include <memory>
#include <string_view>

namespace zshell::gtk {

namespace {

struct BytesUnref {
  void operator()(GBytes *bytes) const { g_bytes_unref(bytes); }
};
using OwnedBytes = std::unique_ptr<GBytes, BytesUnref>;

// The text `value` as UTF-8, read by its length: a NUL inside is part of it.
OwnedBytes utf8_of(JSCValue *value) { return OwnedBytes(jsc_value_to_string_as_bytes(value)); }

std::string_view view_of(const OwnedBytes &bytes) {
  gsize size = 0;
  const auto *data = static_cast<const char *>(g_bytes_get_data(bytes.get(), &size));
  return data ? std::string_view(data, size) : std::string_view();
}

// The first `count` characters of the text `value`, copied out alone.
std::string head_of(JSCValue *value, gsize count) {
  JSCValue *head = jsc_value_object_invoke_method(value, "slice", G_TYPE_UINT, 0u, G_TYPE_UINT,
                                                  static_cast<guint>(count), G_TYPE_NONE);
  std::string result = head && jsc_value_is_string(head) ? std::string(view_of(utf8_of(head))) : "";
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
  return bridge::parse(view_of(utf8_of(value)), run_key);
}

}  // namespace zshell::gtk
