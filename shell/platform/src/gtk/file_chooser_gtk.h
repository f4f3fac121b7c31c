// Answers to a web view's file-chooser requests. The web view reads every path it is handed in an
// answer as an address text and decodes its %-escapes: a file named "folge%20eins.wav" would be
// taken for "folge eins.wav". The paths are therefore handed over in the form that the web view
// reads back as the same file, both for the dialog and for the files of a drop.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace zshell::gtk {

// The text that the web view's file-chooser answer reads as `path`: every "%" written as "%25".
std::string chooser_answer_path(std::string_view path);

// Answers `request` with the files at `paths`.
void choose_files(WebKitFileChooserRequest *request, const std::vector<std::string> &paths);

// Answers every file-chooser request of `view` that no earlier handler took with the file dialog,
// shown as the web view's own: its title, the request's type filter and multiple choice, the
// previous choice selected.
void install_file_dialog(WebKitWebView *view);

}  // namespace zshell::gtk
