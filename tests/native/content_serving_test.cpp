// The serving rules: which entry answers a request path, with which Content-Type, and the
// answer when nothing does.
#include <gtest/gtest.h>

#include "content_fixture.h"
#include "content_table.h"

namespace {

using testing_content::FixtureTable;

// The origin passed to serve_content, expected back unchanged in the Access-Control-Allow-Origin
// header.
constexpr std::string_view origin = "http://zorvek.localhost:47413";
const std::string root_page =
    "<!DOCTYPE html>\n<html><script>location.replace('zorvek-podcast/index.html')</script>";
const std::string podcast_page =
    "<!doctype html>\n<html lang=\"de\"><title>Zorvek Podcast \u2013 Kelmora Works</title>";
// The length is given explicitly so the embedded zero bytes stay in the string; it holds the PNG
// signature and the start of a header chunk, which is enough for the type to be read from the
// signature.
const std::string png_image = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
// Also sized explicitly because of its zero bytes; its first four bytes are the WOFF signature.
const std::string woff_font = std::string("wOFF\0\1\0\0", 8) + "tables";

std::string header(const zshell::ContentResponse &response, std::string_view name) {
  for (const auto &[key, value] : response.headers)
    if (key == name) return value;
  // A sentinel that no real header value has, so an absent header shows up plainly in a failure
  // message.
  return "<none>";
}

std::string body(const zshell::ContentResponse &response) {
  return {response.body.begin(), response.body.end()};
}

// Built once on first use and shared by every case; FixtureTable cannot be copied, so a reference
// is returned.
const FixtureTable &site() {
  static const FixtureTable table(
      {
          {"/index.html", root_page},
          {"/zorvek-podcast/index.html", podcast_page},
          {"/zorvek-podcast/manifest.webmanifest", R"({"name":"Zorvek Podcast"})"},
          {"/assets/kw-zoomhud.js", "(function () { 'use strict'; })();"},
          {"/assets/logo-mark-white.png", png_image},
          {"/assets/benzin-400.woff", woff_font},
          {"/notes.txt", "plain words"},
          {"/logo.svg", "<?xml version=\"1.0\"?><svg/>"},
          {"/app.js/index.html", "console.log('a script at an HTML key');"},
          {"/broken.html", "the next candidate"},
      },
      {{"/broken", testing_content::bytes_of("not brotli")}});
  // The stream for "/broken" is replaced by bytes that are not brotli, so that entry fails to
  // decompress while "/broken.html" stays intact.
  return table;
}

struct ServeCase {
  const char *request;
  std::string served;
  const char *content_type;
};

class Serving : public testing::TestWithParam<ServeCase> {};

// Every hit answers 200 with exactly two headers: Content-Type and Access-Control-Allow-Origin.
TEST_P(Serving, AnswersWithTheEntryAndItsType) {
  const ServeCase &c = GetParam();
  const zshell::ContentResponse response = zshell::serve_content(site().table(), c.request, origin);
  EXPECT_EQ(response.status, 200) << c.request;
  EXPECT_EQ(body(response), c.served) << c.request;
  EXPECT_EQ(header(response, "Content-Type"), c.content_type) << c.request;
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), origin) << c.request;
  EXPECT_EQ(response.headers.size(), 2u) << c.request;
}

// Once the query and fragment are cut off, the candidates for a path are the path itself, then the
// path with ".html", then with "/index.html", and after three misses the root page. "/notes"
// misses all three and gets the root page; "/app.js" finds "/app.js/index.html" on the third try,
// yet it is typed text/javascript from its own path. The manifest has no signature and comes back
// as text/html.
INSTANTIATE_TEST_SUITE_P(
    Paths, Serving,
    testing::Values(
        // the root page for the empty path and "/"
        ServeCase{"", root_page, "text/html"}, ServeCase{"/", root_page, "text/html"},
        ServeCase{"/index.html", root_page, "text/html"},
        // a folder gives its index page through the third candidate
        ServeCase{"/zorvek-podcast", podcast_page, "text/html"},
        ServeCase{"/zorvek-podcast/", podcast_page, "text/html"},
        ServeCase{"/zorvek-podcast/index.html?x=1#top", podcast_page, "text/html"},
        ServeCase{"/zorvek-podcast/?next=/a/b", podcast_page, "text/html"},
        ServeCase{"/zorvek-podcast#frag/x", podcast_page, "text/html"},
        // ".html" is tried second
        ServeCase{"/index", root_page, "text/html"},
        // escapes are decoded; empty components, "." and backslashes are folded
        ServeCase{"/zorvek%2Dpodcast/index.html", podcast_page, "text/html"},
        ServeCase{"/zorvek-podcast//index.html", podcast_page, "text/html"},
        ServeCase{"/./zorvek-podcast/./index.html", podcast_page, "text/html"},
        ServeCase{"/zorvek-podcast\\index.html", podcast_page, "text/html"},
        ServeCase{"//zorvek-podcast/index.html", podcast_page, "text/html"},
        // case matters, ".." is a component of its own: three misses, then the root page
        ServeCase{"/Index.html", root_page, "text/html"},
        ServeCase{"/assets/../index.html", root_page, "text/html"},
        ServeCase{"/favicon.ico", root_page, "text/html"}, ServeCase{"/x/y", root_page, "text/html"},
        ServeCase{"/%zz/index.html", root_page, "text/html"},
        // types: signature first, then the extension of the requested path
        ServeCase{"/assets/kw-zoomhud.js", "(function () { 'use strict'; })();", "text/javascript"},
        ServeCase{"/zorvek-podcast/manifest.webmanifest", R"({"name":"Zorvek Podcast"})", "text/html"},
        ServeCase{"/assets/logo-mark-white.png", png_image, "image/png"},
        ServeCase{"/assets/benzin-400.woff", woff_font, "application/font-woff"},
        ServeCase{"/notes.txt", "plain words", "text/plain"},
        ServeCase{"/logo.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
        // the type follows the requested path, not the key that was hit
        ServeCase{"/app.js", "console.log('a script at an HTML key');", "text/javascript"},
        ServeCase{"/notes", root_page, "text/html"},
        // an entry that does not decompress is skipped for the next candidate
        ServeCase{"/broken", "the next candidate", "text/html"}));

// When even the root page is missing, the answer is 500 with text/plain: "asset not found: "
// followed by the decoded path without its query and outer slashes, or "index.html" for the empty
// path. Decoded bytes that are not valid UTF-8 become U+FFFD, with a single one for the cut
// sequence %E2%82.
TEST(Serving, WithoutAnyCandidateAnswers500WithTheNormalisedPath) {
  // With no "/index.html" key, no request can fall back to the root page.
  const FixtureTable no_root({{"/only.txt", "x"}});
  struct Case {
    const char *request;
    const char *body;
  };
  for (const Case &c :
       {Case{"/missing/page/?q=1", "asset not found: missing/page"}, Case{"", "asset not found: index.html"},
        Case{"/a%20b", "asset not found: a b"}, Case{"/bad%FFbyte", "asset not found: bad\uFFFDbyte"},
        Case{"/cut%E2%82", "asset not found: cut\uFFFD"}}) {
    const zshell::ContentResponse response = zshell::serve_content(no_root.table(), c.request, origin);
    EXPECT_EQ(response.status, 500) << c.request;
    EXPECT_EQ(body(response), c.body) << c.request;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain") << c.request;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), origin) << c.request;
  }
}

TEST(Serving, HtmlWithInvalidUtf8IsRepairedOtherFilesPassUnchanged) {
  // In the expected text: C3 before '(' gives one U+FFFD and keeps the '('; the cut E2 82 gives
  // one; the four-byte sequence stays as it is; ED A0 80 and C0 AF give one per byte.
  const std::string bad = "<p>ok \xC3\x28 \xE2\x82 \xF0\x9F\x98\x80 \xED\xA0\x80 \xC0\xAF end";
  const FixtureTable fixture({{"/index.html", bad}, {"/raw.bin", bad}});
  EXPECT_EQ(body(zshell::serve_content(fixture.table(), "/", origin)),
            "<p>ok \uFFFD( \uFFFD \xF0\x9F\x98\x80 \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD end");
  // The same bytes under a path that is not HTML come back untouched.
  EXPECT_EQ(body(zshell::serve_content(fixture.table(), "/raw.bin", origin)), bad);
}

// The files of shell/dist, served from the compiled-in table.
TEST(Serving, SystemFilesArriveWithTheirTypes) {
  // The real compiled-in table, not a fixture.
  const zshell::ContentTable &table = zorvek::embedded_content();
  struct Case {
    const char *request;
    const char *content_type;
  };
  for (const Case &c : {Case{"/", "text/html"}, Case{"/zorvek-podcast/", "text/html"},
                        Case{"/zorvek-podcast/manifest.webmanifest", "text/html"},
                        Case{"/assets/kw-zoomhud.js", "text/javascript"},
                        Case{"/assets/appicons/zorvek-podcast-512.png", "image/png"},
                        Case{"/assets/benzin-400.woff", "application/font-woff"}}) {
    const zshell::ContentResponse response = zshell::serve_content(table, c.request, origin);
    EXPECT_EQ(response.status, 200) << c.request;
    EXPECT_EQ(header(response, "Content-Type"), c.content_type) << c.request;
  }
  // A path that is not in dist falls back to the root page, so its body equals the stored
  // /index.html bytes.
  EXPECT_EQ(zshell::serve_content(table, "/favicon.ico", origin).body, table.get("/index.html"));
}

}  // namespace
