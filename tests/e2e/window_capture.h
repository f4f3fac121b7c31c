// What the window harness reads of the whole window, whatever it holds (the web view, or the
// message that replaces it): the window's image as the X server has it, and the texts of its labels.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace harness {

// Writes the program's window, frame excluded, as a PNG; false when there is none or it fails.
bool save_window_image(const std::string &file);

// The texts of the labels in the program's window.
nlohmann::json window_label_texts();

}  // namespace harness
