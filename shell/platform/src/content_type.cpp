/*
 * Picks the Content-Type of served content. A signature in the bytes decides when one matches;
 * otherwise the path's extension does, and .svg paths always go by extension. Signatures are tried
 * in table order, so a specific form sharing leading bytes with a general one must sit above it.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "zshell/content.h"

namespace zshell {

namespace {

using namespace std::string_view_literals;
using Bytes = std::span<const std::uint8_t>;

bool has_at(Bytes bytes, std::size_t offset, std::string_view magic) {
  // False when the bytes end before the magic would; each magic char is compared as an unsigned
  // byte, so high escapes in the literal match.
  return bytes.size() >= offset + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool has_within(Bytes bytes, std::size_t limit, std::string_view magic) {
  // Tries every offset that lets the magic end within the first limit bytes: with limit 64, "webm"
  // is tried at offsets 0 to 60.
  for (std::size_t offset = 0; offset + magic.size() <= limit; ++offset)
    if (has_at(bytes, offset, magic)) return true;
  return false;
}

std::uint32_t le32_at(Bytes bytes, std::size_t offset) {
  // Little-endian: bytes 28 00 00 00 read as 40. The top byte is widened before its 24-bit shift
  // so it cannot reach an int's sign bit; callers check the length first.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         std::uint32_t{bytes[offset + 3]} << 24;
}

bool riff_of(Bytes bytes, std::string_view form) {
  // The form name is read at byte 8, e.g. "WAVE" or "AVI ".
  return has_at(bytes, 0, "RIFF") && has_at(bytes, 8, form);
}

// An ISO media file ("ftyp" box first) whose major brand is one of `brands`.
bool ftyp_brand(Bytes bytes, std::initializer_list<std::string_view> brands) {
  // The brand is read at byte 8, right after "ftyp" at byte 4; only this major brand is looked at.
  return has_at(bytes, 4, "ftyp") && std::any_of(brands.begin(), brands.end(), [&](std::string_view brand) {
           return has_at(bytes, 8, brand);
         });
}

bool is_bmp(Bytes bytes) {
  // A "BM" start alone is not enough: the 32-bit value at byte 14 must be one of the listed sizes,
  // e.g. 40.
  static constexpr std::array<std::uint32_t, 7> dib_header_sizes = {12, 40, 52, 56, 64, 108, 124};
  return has_at(bytes, 0, "BM") && bytes.size() >= 18 &&
         std::find(dib_header_sizes.begin(), dib_header_sizes.end(), le32_at(bytes, 14)) !=
             dib_header_sizes.end();
}

bool is_ico(Bytes bytes) {
  // The two bytes at offset 4 must not both be zero.
  return has_at(bytes, 0, "\0\0\1\0"sv) && bytes.size() >= 6 && (bytes[4] | bytes[5]) != 0;
}

bool is_mp3(Bytes bytes) {
  return has_at(bytes, 0, "ID3") || (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF2);
}

bool is_woff(Bytes bytes) {
  // After the "wOFF" start, the next four bytes must also be one of three listed values.
  return has_at(bytes, 0, "wOFF") &&
         (has_at(bytes, 4, "\0\1\0\0"sv) || has_at(bytes, 4, "OTTO") || has_at(bytes, 4, "true"));
}

bool is_whitespace(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

Bytes without_leading_whitespace(Bytes bytes) {
  // Skips blanks from the set above, which leaves out the vertical tab.
  return bytes.subspan(
      static_cast<std::size_t>(std::find_if_not(bytes.begin(), bytes.end(), is_whitespace) - bytes.begin()));
}

// The markup that opens an HTML document: a tag, case-insensitive, ended by a blank or ">".
bool is_html(Bytes bytes) {
  static constexpr std::array<std::string_view, 17> openings = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  const Bytes text = without_leading_whitespace(bytes);
  return std::any_of(openings.begin(), openings.end(), [&](std::string_view opening) {
    // The text must be longer than the opening, because the byte after it must be a blank or ">":
    // "<a>" matches "<A", while "<abbr>" matches no opening.
    if (text.size() <= opening.size()) return false;
    for (std::size_t i = 0; i < opening.size(); ++i)
      if (std::toupper(text[i]) != static_cast<unsigned char>(opening[i])) return false;
    return text[opening.size()] == ' ' || text[opening.size()] == '>';
  });
}

// matches is a plain function pointer, so each lambda in the table must capture nothing.
struct Signature {
  std::string_view type;
  bool (*matches)(Bytes);
};

// Tried in this order, family by family; the first match wins. No signature answers "text/plain":
// plain text is left to the file's extension.
constexpr Signature signatures[] = {
    // programs
    {"application/wasm", [](Bytes b) { return has_at(b, 0, "\0asm"sv); }},
    {"application/x-executable",
     [](Bytes b) {
       // The literal is split so the hex escape cannot take the "E" and "F" that follow as digits.
       return has_at(b, 0,
                     "\x7F"
                     "ELF");
     }},
    // e-books
    {"application/epub+zip",
     [](Bytes b) { return has_at(b, 0, "PK\3\4") && has_at(b, 30, "mimetypeapplication/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes b) { return has_at(b, 60, "BOOKMOBI"); }},
    // images
    {"image/jpeg", [](Bytes b) { return has_at(b, 0, "\xFF\xD8\xFF"); }},
    {"image/png", [](Bytes b) { return has_at(b, 0, "\x89PNG\r\n\x1A\n"); }},
    {"image/gif", [](Bytes b) { return has_at(b, 0, "GIF87a") || has_at(b, 0, "GIF89a"); }},
    {"image/webp", [](Bytes b) { return riff_of(b, "WEBP"); }},
    {"image/avif",
     [](Bytes b) {
       // The brand sets of the ISO media rows do not overlap, so one ftyp file matches at most one
       // of them.
       return ftyp_brand(b, {"avif", "avis"});
     }},
    {"image/bmp", is_bmp},
    {"image/vnd.microsoft.icon", is_ico},
    {"image/tiff", [](Bytes b) { return has_at(b, 0, "II*\0"sv) || has_at(b, 0, "MM\0*"sv); }},
    // video
    {"video/mp4",
     [](Bytes b) {
       // Files whose major brand is missing from this list are not detected as MP4 here.
       return ftyp_brand(b, {"isom", "iso2", "mp41", "mp42", "avc1", "dash", "M4V ", "mmp4"});
     }},
    {"video/quicktime", [](Bytes b) { return ftyp_brand(b, {"qt  "}); }},
    {"video/webm", [](Bytes b) { return has_at(b, 0, "\x1A\x45\xDF\xA3") && has_within(b, 64, "webm"); }},
    {"video/x-matroska", [](Bytes b) { return has_at(b, 0, "\x1A\x45\xDF\xA3"); }},
    {"video/x-msvideo", [](Bytes b) { return riff_of(b, "AVI "); }},
    // audio
    {"audio/mpeg", is_mp3},
    {"audio/ogg", [](Bytes b) { return has_at(b, 0, "OggS"); }},
    {"audio/x-flac", [](Bytes b) { return has_at(b, 0, "fLaC"); }},
    {"audio/x-wav", [](Bytes b) { return riff_of(b, "WAVE"); }},
    {"audio/mp4", [](Bytes b) { return ftyp_brand(b, {"M4A "}); }},
    {"audio/midi", [](Bytes b) { return has_at(b, 0, "MThd"); }},
    // fonts
    {"application/font-woff", is_woff},
    {"font/woff2", [](Bytes b) { return has_at(b, 0, "wOF2"); }},
    {"application/font-sfnt", [](Bytes b) { return has_at(b, 0, "\0\1\0\0\0"sv) || has_at(b, 0, "OTTO"); }},
    // office documents
    {"application/pdf", [](Bytes b) { return has_at(b, 0, "%PDF-"); }},
    {"application/rtf", [](Bytes b) { return has_at(b, 0, "{\\rtf"); }},
    {"application/x-ole-storage", [](Bytes b) { return has_at(b, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }},
    // archives
    {"application/zip",
     [](Bytes b) { return has_at(b, 0, "PK\3\4") || has_at(b, 0, "PK\5\6") || has_at(b, 0, "PK\7\x08"); }},
    {"application/gzip", [](Bytes b) { return has_at(b, 0, "\x1F\x8B\x08"); }},
    {"application/x-bzip2", [](Bytes b) { return has_at(b, 0, "BZh"); }},
    {"application/x-xz",
     [](Bytes b) {
       // Split so the escape does not take the "7" as a digit; the sv suffix keeps the trailing
       // NUL as part of the magic.
       return has_at(b, 0,
                     "\xFD"
                     "7zXZ\0"sv);
     }},
    {"application/x-7z-compressed", [](Bytes b) { return has_at(b, 0, "7z\xBC\xAF\x27\x1C"); }},
    {"application/zstd", [](Bytes b) { return has_at(b, 0, "\x28\xB5\x2F\xFD"); }},
    {"application/vnd.rar", [](Bytes b) { return has_at(b, 0, "Rar!\x1A\x07"); }},
    {"application/x-tar", [](Bytes b) { return has_at(b, 257, "ustar"); }},
    // text
    {"text/html", is_html},
    {"text/xml", [](Bytes b) { return has_at(without_leading_whitespace(b), 0, "<?xml"); }},
    {"text/x-shellscript", [](Bytes b) { return has_at(b, 0, "#!"); }},
};

// The first match wins, so an EPUB is never reported as zip and a WebM file never as Matroska,
// even though each shares its leading bytes with the general form listed after it.
std::optional<std::string_view> detect_type(Bytes bytes) {
  for (const Signature &signature : signatures)
    if (signature.matches(bytes)) return signature.type;
  return std::nullopt;
}

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Extensions are compared exactly, case included: "CSS" finds no row.
constexpr ExtensionType extension_types[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

std::string_view type_by_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // Without a dot the whole path serves as the extension, so a bare "css" maps to text/css; in
  // "a.b/file" the last dot gives "b/file", which matches no row.
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const ExtensionType &row : extension_types)
    if (row.extension == extension) return row.type;
  // Any extension without a row is served as text/html.
  return "text/html";
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  // An SVG is XML text that may start with "<?xml" and be sniffed as text/xml, so .svg paths go
  // straight to their extension.
  if (!path.ends_with(".svg"))
    if (const auto detected = detect_type(bytes)) return *detected;
  // E.g. "app.js" whose bytes match no signature gives text/javascript, while a "logo.png" holding
  // JPEG bytes gives image/jpeg.
  return type_by_extension(path);
}

}  // namespace zshell
