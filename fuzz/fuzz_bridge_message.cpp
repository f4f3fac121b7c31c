// The bridge's message reader: any posted text is read or refused with one of the bridge's refusal
// texts, without a crash, and only a message that begins with the run's key is read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "zshell/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string run_key = "00112233445566778899aabbccddeeff";
  const std::string text(reinterpret_cast<const char *>(data), size);
  const auto read = zshell::bridge::parse(text, run_key);
  if (std::holds_alternative<zshell::bridge::Message>(read)) {
    if (!text.starts_with(run_key)) std::abort();
  } else {
    const auto &refusal = std::get<std::string>(read);
    if (refusal != zshell::bridge::not_a_call_text && refusal != zshell::bridge::too_large_text &&
        refusal != zshell::bridge::too_deep_text)
      std::abort();
  }
  return 0;
}
