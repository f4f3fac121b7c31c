// Small helpers shared by the native tests: byte codecs and watching a command's resolver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zshell/invoke.h"

namespace zorvek::testkit {

std::string base64_decode(std::string_view text);
std::string gzip_compress(std::string_view bytes);

// Collects the settlements of resolvers it made, in the order they arrive.
class SettlementLog {
 public:
  struct Entry {
    std::string tag;
    zshell::Settlement settlement;
  };

  SettlementLog() : state_(std::make_shared<State>()) {}

  // A resolver whose settlements are logged under `tag`.
  zshell::Resolver resolver(std::string tag = {});
  // Waits until `count` settlements have arrived; false on timeout.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::vector<Entry> entries() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Entry> entries;
  };
  std::shared_ptr<State> state_;
};

// An invoke of `command` with JSON arguments whose settlement goes to `log`.
zshell::Invoke make_invoke(std::string command, zshell::Json args, SettlementLog &log, std::string tag = {});

// The JSON text of a string: how a rejection with that text reaches the page.
std::string json_string(std::string_view text);

}  // namespace zorvek::testkit
