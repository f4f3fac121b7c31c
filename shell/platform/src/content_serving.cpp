#include <array>

#include "zshell/content.h"

namespace zshell {

namespace {

constexpr std::string_view root_page = "/index.html";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes every "%" followed by two hex digits; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or of its maximal
// ill-formed prefix as a negative number (at least one byte), by Unicode's substitution practice.
int utf8_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  int taken = 1;
  while (taken < length && static_cast<std::size_t>(taken) < bytes.size()) {
    const auto next = static_cast<unsigned char>(bytes[taken]);
    if (next < low || next > high) break;
    low = 0x80;
    high = 0xBF;
    ++taken;
  }
  return taken == length ? length : -taken;
}

bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = utf8_sequence(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

// `bytes` as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const int length = utf8_sequence(bytes);
    if (length > 0)
      out.append(bytes.substr(0, length));
    else
      out.append(replacement_character);
    bytes.remove_prefix(length > 0 ? length : -length);
  }
  return out;
}

// The normalised request path: query and fragment cut, one trailing "/" dropped, escapes
// decoded, then "index.html" for an empty path, else one leading "/" dropped.
std::string normalised_path(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string p = utf8_lossy(percent_decode(path));
  if (p.empty()) return "index.html";
  if (p.starts_with('/')) p.erase(0, 1);
  return p;
}

// "/" and the components of `text` joined by "/"; components are split at "/" or "\", and
// empty ones and "." vanish.
std::string content_key(std::string_view text) {
  std::string key;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("/\\"), text.size());
    const std::string_view component = text.substr(0, end);
    if (!component.empty() && component != ".") (key += '/') += component;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return key.empty() ? "/" : key;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

ContentResponse not_found(std::string_view p, std::string_view app_origin) {
  return {500,
          {{"Access-Control-Allow-Origin", std::string(app_origin)}, {"Content-Type", "text/plain"}},
          bytes_of(std::string("asset not found: ").append(p))};
}

}  // namespace

ContentResponse serve_content(const ContentTable &table, std::string_view request_path,
                              std::string_view app_origin) {
  const std::string p = normalised_path(request_path);
  const std::array<std::string, 4> candidates = {content_key(p), content_key(p + ".html"),
                                                 content_key(p + "/index.html"), std::string(root_page)};
  for (const std::string &key : candidates) {
    std::optional<std::vector<std::uint8_t>> bytes = table.get(key);
    if (!bytes) continue;
    const std::string_view text(reinterpret_cast<const char *>(bytes->data()), bytes->size());
    if (key.ends_with(".html") && !is_utf8(text)) *bytes = bytes_of(utf8_lossy(text));
    return {200,
            {{"Access-Control-Allow-Origin", std::string(app_origin)},
             {"Content-Type", std::string(content_type_for(p, *bytes))}},
            std::move(*bytes)};
  }
  return not_found(p, app_origin);
}

}  // namespace zshell
