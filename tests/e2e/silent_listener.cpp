// A socket that listens but never takes a connection, as a sound server that hangs before it
// accepts: bound at the path given, with its backlog filled by connections of its own, so that a
// further connection can neither be taken nor queued. Prints "ready" once the backlog is full; when
// its standard input ends it removes the socket and ends.
// Usage: zorvek_silent_listener <socket path>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

sockaddr_un address_of(const char *path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  return address;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  const sockaddr_un address = address_of(argv[1]);
  const auto *name = reinterpret_cast<const sockaddr *>(&address);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || bind(listener, name, sizeof address) != 0 || listen(listener, 0) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<int> queued;
  for (;;) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(client, name, sizeof address) != 0) {
      if (errno != EAGAIN) std::perror("connect");
      close(client);
      break;
    }
    queued.push_back(client);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (char c; read(STDIN_FILENO, &c, 1) > 0;) {
  }
  unlink(argv[1]);
  return 0;
}
