// The content serving of a request path against the compiled-in content: every path gets an
// answer with a status, and a successful answer carries a body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto response =
      zshell::serve_content(zorvek::embedded_content(), {reinterpret_cast<const char *>(data), size},
                            "http://zorvekpodcast.localhost:47413");
  if (response.status == 200 && response.body.empty()) std::abort();
  return 0;
}
