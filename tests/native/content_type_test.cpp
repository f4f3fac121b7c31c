// Content types: a file signature wins over the extension, families in their fixed order;
// ".svg" is never sniffed; the extension table's fallback is "text/html".
#include <gtest/gtest.h>

#include "zshell/content.h"

namespace {

struct TypeCase {
  const char *path;
  std::string bytes;
  const char *type;
};

class ContentType : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, IsDetected) {
  const TypeCase &c = GetParam();
  const auto *data = reinterpret_cast<const std::uint8_t *>(c.bytes.data());
  EXPECT_EQ(zshell::content_type_for(c.path, {data, c.bytes.size()}), c.type) << c.path;
}

std::string with_nuls(const char *text, std::size_t size) { return {text, size}; }

INSTANTIATE_TEST_SUITE_P(
    Signatures, ContentType,
    testing::Values(
        TypeCase{"a.html", with_nuls("\x89PNG\r\n\x1A\n\0", 9), "image/png"},
        TypeCase{"a", "\xFF\xD8\xFF\xE0", "image/jpeg"}, TypeCase{"a.txt", "GIF89a....", "image/gif"},
        TypeCase{"a", with_nuls("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        TypeCase{"a", with_nuls("RIFF\0\0\0\0WAVEfmt ", 16), "audio/x-wav"},
        TypeCase{"a",
                 with_nuls("\0\0\0\x18"
                           "ftypisom",
                           12),
                 "video/mp4"},
        TypeCase{"a",
                 with_nuls("\0\0\0\x18"
                           "ftypM4A ",
                           12),
                 "audio/mp4"},
        TypeCase{"a.js", with_nuls("wOFF\0\1\0\0", 8), "application/font-woff"},
        TypeCase{"a", "wOFFnope", "text/html"}, TypeCase{"a", "%PDF-1.7", "application/pdf"},
        TypeCase{"a", with_nuls("PK\3\4\0\0", 6), "application/zip"},
        // an e-book is a zip archive too; books come first
        TypeCase{"a", std::string("PK\3\4") + std::string(26, '\0') + "mimetypeapplication/epub+zip",
                 "application/epub+zip"},
        // "BM" alone is not a bitmap
        TypeCase{"a.txt", "BMW roadsters are fast", "text/plain"},
        // HTML: leading blanks skipped, case ignored, the tag must end
        TypeCase{"a.js", "<!DOCTYPE html><html>", "text/html"},
        TypeCase{"a.js", "\r\n\t <HtMl lang=de>", "text/html"},
        TypeCase{"a.js", "<!-- note -->", "text/html"}, TypeCase{"a.js", "<p>", "text/html"},
        TypeCase{"a.js", "<pre>", "text/javascript"}, TypeCase{"a.js", "<html", "text/javascript"},
        TypeCase{"a.txt", "<?xml version=\"1.0\"?>", "text/xml"},
        TypeCase{"a.txt", "#!/bin/sh\n", "text/x-shellscript"},
        // ".svg" is never sniffed
        TypeCase{"a.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
        TypeCase{"a.svg", "<html>", "image/svg+xml"}, TypeCase{"a.svgz", "<html>", "text/html"}));

INSTANTIATE_TEST_SUITE_P(
    Extensions, ContentType,
    testing::Values(TypeCase{"a.css", "body{}", "text/css"}, TypeCase{"a.less", "x", "text/css"},
                    TypeCase{"a.csv", "1,2", "text/csv"}, TypeCase{"a.ico", "", "image/vnd.microsoft.icon"},
                    TypeCase{"dir/a.mjs", "export {}", "text/javascript"},
                    TypeCase{"a.json", "{}", "application/json"},
                    TypeCase{"a.jsonld", "{}", "application/ld+json"},
                    TypeCase{"a.bin", "x", "application/octet-stream"},
                    TypeCase{"a.txt", "words", "text/plain"}, TypeCase{"m.webmanifest", "{}", "text/html"},
                    // the text after the last ".", all of it when there is none; case matters
                    TypeCase{"a.tar.json", "{}", "application/json"}, TypeCase{"a.JS", "x", "text/html"},
                    TypeCase{"v1.2/js", "x", "text/html"}, TypeCase{"js", "x", "text/javascript"},
                    TypeCase{"", "", "text/html"}));

}  // namespace
