// The kv_fetch argument reader: any JSON payload a page may send is read or refused with an
// argument error, without a crash. The input's first byte chooses a bytes payload instead.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv_fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
  zshell::InvokeMessage message{"kv_fetch", {}, "main", "http://zorvekpodcast.localhost:47413"};
  if (data[0] == 'B') {
    message.payload = zshell::Bytes(text.begin(), text.end());
  } else {
    auto json = zshell::Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    message.payload = std::move(json);
  }
  const auto request = zorvek::read_kv_fetch_request(message);
  if (!request && !request.error().starts_with("invalid args")) std::abort();
  return 0;
}
