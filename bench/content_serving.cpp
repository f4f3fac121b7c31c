// Content serving, per request: `get` (decompression) and the serving rules for every file of the
// compiled-in table, through its exact path and, for index pages, through its folder.
// Goal: well under a millisecond for the podcast page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "content_table.h"

namespace {

constexpr auto time_per_request_path = std::chrono::milliseconds(300);
constexpr std::string_view origin = "http://zorvek.localhost:47413";

struct Timing {
  double median_us;
  double p99_us;
  std::size_t body_bytes;
};

Timing measure(const zshell::ContentTable &table, const std::string &request) {
  using clock = std::chrono::steady_clock;
  std::vector<double> samples;
  std::size_t body_bytes = 0;
  const auto end = clock::now() + time_per_request_path;
  while (clock::now() < end) {
    const auto start = clock::now();
    const zshell::ContentResponse response = zshell::serve_content(table, request, origin);
    samples.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    body_bytes = response.body.size();
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], body_bytes};
}

}  // namespace

int main() {
  const zshell::ContentTable &table = zorvek::embedded_content();
  std::vector<std::string> requests;
  for (const zshell::ContentEntry &entry : table.list_entries()) {
    requests.emplace_back(entry.path);
    if (entry.path.ends_with("/index.html"))
      requests.emplace_back(entry.path.substr(0, entry.path.size() - std::string_view("index.html").size()));
  }
  std::sort(requests.begin(), requests.end());
  std::printf("%-48s %10s %12s %10s\n", "request", "bytes", "median µs", "p99 µs");
  for (const std::string &request : requests) {
    const Timing timing = measure(table, request);
    std::printf("%-48s %10zu %12.1f %10.1f\n", request.c_str(), timing.body_bytes, timing.median_us,
                timing.p99_us);
  }
}
