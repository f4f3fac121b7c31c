// The bridge's message reader: any posted text is read or refused without a crash, and only a
// message with the run's key is read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zshell/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string run_key = "00112233445566778899aabbccddeeff";
  const std::string text(reinterpret_cast<const char *>(data), size);
  const auto message = zshell::bridge::parse(text, run_key);
  if (message && text.find(run_key) == std::string::npos) std::abort();
  return 0;
}
