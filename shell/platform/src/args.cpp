/*
 * Reads typed arguments from an IPC call's payload and words the failures. Each getter goes
 * through lookup, which fails for a bytes payload and gives a null pointer when the key is absent
 * or the payload is not an object. The getter then turns absence, JSON null and wrong types into
 * its own answer or into a Failure naming the key and the command.
 */
#include "zshell/args.h"

namespace zshell {

namespace {

// How a JSON value is named in type errors: its kind, and for scalars the value itself.
std::string describe(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number " + value.dump();
    case Json::value_t::string:
      // Invalid UTF-8 in the string is replaced during dumping rather than raising an error, so
      // any string can be named in a message.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      // Any other kind, binary among them, is named "binary data".
      return "binary data";
  }
}

constexpr std::string_view expected_string = "a string";
constexpr std::string_view expected_optional_string = "a string or null";
constexpr std::string_view expected_string_map = "an object of strings or null";

}  // namespace

std::string invalid_type_text(const Json &found, std::string_view expected) {
  // E.g. found 5 where "a string" is expected gives "invalid type: number 5, expected a string".
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

ArgReader::ArgReader(const InvokeMessage &message) : message_(message) {}

Failure ArgReader::failure(std::string_view key, std::string_view reason) const {
  return Failure{"invalid args '" + std::string(key) + "' for command '" + message_.command +
                 "': " + std::string(reason)};
}

Result<const Json *> ArgReader::lookup(std::string_view key) const {
  const auto *args = std::get_if<Json>(&message_.payload);
  if (!args) {
    return failure(key, "command " + message_.command + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  // A payload that is not an object holds no keys: every key reads as absent instead of failing.
  if (!args->is_object()) return static_cast<const Json *>(nullptr);
  const auto found = args->find(key);
  return found == args->end() ? nullptr : &*found;
}

Result<std::string> ArgReader::required_string(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return Failure{value.error()};
  // A null pointer means the key is absent; a JSON null that is present goes on to the type check
  // and fails as not a string.
  if (!*value)
    return failure(key, "command " + message_.command + " missing required key " + std::string(key));
  if (!(*value)->is_string()) return failure(key, invalid_type_text(**value, expected_string));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return Failure{value.error()};
  // Absent and JSON null both read as no value.
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return failure(key, invalid_type_text(**value, expected_optional_string));
  return std::optional((*value)->get<std::string>());
}

Result<std::optional<StringMap>> ArgReader::optional_string_map(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return Failure{value.error()};
  if (!*value || (*value)->is_null()) return std::optional<StringMap>();
  if (!(*value)->is_object()) return failure(key, invalid_type_text(**value, expected_string_map));
  StringMap map;
  for (const auto &[name, entry] : (*value)->items()) {
    // A single non-string entry fails the whole map; the failure names the map's key, with "a
    // string" as the expected text.
    if (!entry.is_string()) return failure(key, invalid_type_text(entry, expected_string));
    map.emplace(name, entry.get<std::string>());
  }
  return std::optional(std::move(map));
}

}  // namespace zshell
