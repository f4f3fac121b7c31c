/*
 * Builds the remote base address once, on first use, from build settings.
 */
#include "remote.h"

#include "build_settings.h"

namespace zorvek {

const std::string &remote_base_url() {
  static const std::string url = std::string("https://") + build::remote_host + "/";
  return url;
}

}  // namespace zorvek
