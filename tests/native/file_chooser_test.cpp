// The paths handed to the web view's file-chooser answer: the web view decodes %-escapes in what
// it is handed (as g_uri_unescape_string does), and must read each path back as itself.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "file_chooser_gtk.h"

namespace {

using zshell::gtk::chooser_answer_path;

struct ChooserCase {
  std::string path;
  std::string answer;
};

class ChooserAnswerPath : public testing::TestWithParam<ChooserCase> {};

TEST_P(ChooserAnswerPath, IsReadBackAsTheSamePath) {
  const auto &[path, answer] = GetParam();
  EXPECT_EQ(chooser_answer_path(path), answer);
  char *read = g_uri_unescape_string(answer.c_str(), nullptr);
  ASSERT_NE(read, nullptr) << answer;
  EXPECT_EQ(std::string(read), path);
  g_free(read);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ChooserAnswerPath,
    testing::Values(ChooserCase{"/home/a/folge%20eins.wav", "/home/a/folge%2520eins.wav"},
                    ChooserCase{"/home/a/hundert%25.wav", "/home/a/hundert%2525.wav"},
                    ChooserCase{"/home/a/a%2Fb.wav", "/home/a/a%252Fb.wav"},
                    ChooserCase{"/home/a/x%C3%A4%00.wav", "/home/a/x%25C3%25A4%2500.wav"},
                    ChooserCase{"/home/a/100%.wav", "/home/a/100%25.wav"},
                    ChooserCase{"/home/a/pro%zent.wav", "/home/a/pro%25zent.wav"},
                    ChooserCase{"/home/%/%%", "/home/%25/%25%25"},
                    // nothing else is escaped: the answer is a path, not an address
                    ChooserCase{"/home/a/nr #1?.wav", "/home/a/nr #1?.wav"},
                    ChooserCase{"/home/a/back\\slash.wav", "/home/a/back\\slash.wav"},
                    ChooserCase{"/home/a/Größe ä.wav", "/home/a/Größe ä.wav"}));

}  // namespace
