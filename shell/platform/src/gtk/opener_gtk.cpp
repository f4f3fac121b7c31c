/*
 * Opens addresses with the desktop's default handler through GIO, and supplies the page script
 * that sends qualifying link clicks to the opener's open_url command instead of the web view.
 */
#include <gio/gio.h>

#include "zshell/bridge.h"
#include "zshell/opener_plugin.h"

namespace zshell {

namespace {

class GioOpener final : public Opener {
 public:
  std::optional<std::string> open_url(std::string_view url) override {
    GError *error = nullptr;
    // On success there is no error text; on failure, GIO's message is copied before the error is
    // freed.
    if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) return std::nullopt;
    std::string text = error->message;
    g_error_free(error);
    return text;
  }
};

}  // namespace

std::shared_ptr<Opener> OpenerPlugin::system_opener() { return std::make_shared<GioOpener>(); }

// Only primary-button clicks on links that would open elsewhere are taken: target _blank, or a
// held Ctrl or Shift. Meta and Alt clicks are left to the page. The href is resolved against the
// page address, malformed addresses are ignored, and a rejected invoke is swallowed.
std::string OpenerPlugin::link_click_script() {
  // Window, bubble phase: runs after the page's own handlers and skips clicks they handled.
  return std::string(R"JS((() => {
  const schemes = /^(https?|mailto|tel):$/;
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!a || (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey)) return;
    let url;
    try { url = new URL(a.href, location.href); } catch { return; }
    if (!schemes.test(url.protocol)) return;
    e.preventDefault();
    window.)JS") +
         bridge::global_name + R"JS(.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();)JS";
}

}  // namespace zshell
