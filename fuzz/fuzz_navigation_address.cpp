// The navigation policy's reading of an address: any text the web view may hand over is parsed,
// normalised and decided without a crash, and only web addresses reach the opener.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "navigation.h"

namespace {

class CheckingOpener : public zshell::Opener {
 public:
  std::optional<std::string> open_url(std::string_view url) override {
    if (!url.starts_with("http://") && !url.starts_with("https://")) std::abort();
    return std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CheckingOpener opener;
  zorvek::allow_navigation(opener, text);
  return 0;
}
