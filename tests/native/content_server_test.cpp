// The content server holds its port on both loopback addresses: the web view reaches the content
// host at ::1 first, and no other program may answer there for the application's origin.
#include "zshell/content_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// A listening TCP socket on the loopback address of `family` at `port`; -1 (with errno) when the
// system refuses it.
int listen_on_loopback(int family, uint16_t port) {
  const int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET6) {
    auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    size = sizeof v6;
  } else {
    auto &v4 = reinterpret_cast<sockaddr_in &>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof v4;
  }
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(fd, 1) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool has_ipv6_loopback() {
  const int fd = listen_on_loopback(AF_INET6, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A seed of this test run alone, so that its ports are not those of the program or other tests.
std::string seed_for(const char *name) {
  return std::string("content-server-test-") + name + "-" + std::to_string(getpid());
}

std::unique_ptr<zshell::ContentServer> start_server(const std::string &seed) {
  auto started = zshell::ContentServer::start("test.localhost", seed,
                                              [](const std::string &) { return zshell::HttpAnswer{}; });
  if (auto *error = std::get_if<std::string>(&started)) ADD_FAILURE() << *error;
  auto *server = std::get_if<std::unique_ptr<zshell::ContentServer>>(&started);
  return server ? std::move(*server) : nullptr;
}

uint16_t port_of(const zshell::ContentServer &server) {
  return static_cast<uint16_t>(std::stoi(server.origin().substr(server.origin().rfind(':') + 1)));
}

TEST(ContentServer, HoldsItsPortOnBothLoopbackAddresses) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "this system has no IPv6 loopback";
  const std::string seed = seed_for("both");
  const auto server = start_server(seed);
  ASSERT_TRUE(server);
  EXPECT_EQ(port_of(*server), zshell::content_port_candidates(seed).front());
  for (int family : {AF_INET, AF_INET6}) {
    const int other = listen_on_loopback(family, port_of(*server));
    EXPECT_EQ(other, -1) << family;
    EXPECT_EQ(errno, EADDRINUSE) << family;
    if (other >= 0) close(other);
  }
}

TEST(ContentServer, PassesOverAPortThatAnotherProgramHoldsAtIpv6Loopback) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "this system has no IPv6 loopback";
  const std::string seed = seed_for("squatted");
  const auto candidates = zshell::content_port_candidates(seed);
  const int squatter = listen_on_loopback(AF_INET6, candidates[0]);
  ASSERT_GE(squatter, 0);
  const auto server = start_server(seed);
  ASSERT_TRUE(server);
  EXPECT_EQ(port_of(*server), candidates[1]);
  // The first port's 127.0.0.1 side was given up again.
  const int released = listen_on_loopback(AF_INET, candidates[0]);
  EXPECT_GE(released, 0);
  if (released >= 0) close(released);
  close(squatter);
}

}  // namespace
