#include "file_drop_gtk.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "zshell/bridge.h"

namespace zshell::gtk {

namespace {

constexpr char channel_name[] = "zshellDrop";

using FileAddresses = std::vector<std::string>;
constexpr char drag_files_key[] = "zshell-file-addresses";

// What the shell knows of the drops on one web view.
struct DropState {
  std::string own_origin;
  std::string run_key;
  FileAddresses dropped;  // of the last drop, until the page takes them
};

// In the capture phase, before any page handler: a trusted drop that carries file addresses but
// no files is held back (its default action would load the file as the page), the dropped files
// are fetched from the shell, and the drop is delivered again to the same target with them. The
// injection patterns cannot name a port, so the script itself keeps the key from other origins.
std::string drop_script(const std::string &run_key, const std::string &own_origin) {
  return zshell::bridge::keyed_script_opening(own_origin, channel_name, run_key) +
         R"JS(  // The web view keeps file addresses from pages: a list of addresses that reads as empty is one.
  const carriesFileAddresses = (data) => data.types.includes('text/uri-list') && !data.getData('text/uri-list');
  const bytesOf = (base64) => Uint8Array.fromBase64 ? Uint8Array.fromBase64(base64)
    : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  window.addEventListener('drop', (event) => {
    const data = event.dataTransfer;
    if (!event.isTrusted || !data || data.files.length || !carriesFileAddresses(data)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const target = event.target;
    const init = { bubbles: true, cancelable: true, composed: true, clientX: event.clientX,
                   clientY: event.clientY, screenX: event.screenX, screenY: event.screenY };
    const deliver = (files) => {
      if (!files || !files.length) {
        target.dispatchEvent(new DragEvent('dragleave', init));
        return;
      }
      const carried = new DataTransfer();
      for (const f of files) {
        carried.items.add(new File([bytesOf(f.base64)], f.name, { type: f.type, lastModified: f.lastModified }));
      }
      target.dispatchEvent(new DragEvent('drop', { ...init, dataTransfer: carried }));
    };
    channel.postMessage(key).then(deliver, () => deliver([]));
  }, true);
})();)JS";
}

DropState *state_of(gpointer view) {
  return static_cast<DropState *>(g_object_get_data(G_OBJECT(view), "zshell-file-drop"));
}

bool is_local_file(const std::string &uri) { return g_str_has_prefix(uri.c_str(), "file:"); }

// The file addresses a drag offers are kept on the drag itself, so they end with it.
void on_drag_data(GtkWidget *, GdkDragContext *drag, gint, gint, GtkSelectionData *data, guint, guint,
                  gpointer) {
  gchar **uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  auto *files = new FileAddresses;
  for (gchar **uri = uris; *uri; ++uri)
    if (is_local_file(*uri)) files->emplace_back(*uri);
  g_strfreev(uris);
  g_object_set_data_full(G_OBJECT(drag), drag_files_key, files,
                         [](gpointer data) { delete static_cast<FileAddresses *>(data); });
}

// The web view stops the emission of "drag-drop" in its own handler, so the drop is seen here,
// at the start of the emission, for every web view that has file drops installed.
gboolean on_any_drop(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  DropState *state = state_of(g_value_get_object(&params[0]));
  if (!state) return TRUE;
  const auto *files = static_cast<FileAddresses *>(
      g_object_get_data(G_OBJECT(g_value_get_object(&params[1])), drag_files_key));
  state->dropped = files ? *files : FileAddresses{};
  return TRUE;
}

// A navigation to a file just dropped is the web view's default for a drop the page did not take;
// the page stays.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer state_data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  const auto *state = static_cast<DropState *>(state_data);
  auto *action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || std::find(state->dropped.begin(), state->dropped.end(), uri) == state->dropped.end())
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string mime_type_of(const char *path) {
  gboolean uncertain = FALSE;
  gchar *content_type = g_content_type_guess(path, nullptr, 0, &uncertain);
  gchar *mime = g_content_type_get_mime_type(content_type);
  std::string type = mime && !uncertain ? mime : "";
  g_free(mime);
  g_free(content_type);
  return type;
}

// The file at `uri` as the page's file record {name, type, lastModified, base64}; undefined when
// it is not a readable regular file.
JSCValue *file_record(JSCContext *context, const std::string &uri) {
  gchar *path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) return nullptr;
  struct stat info {};
  GMappedFile *mapped = nullptr;
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) mapped = g_mapped_file_new(path, FALSE, nullptr);
  if (!mapped) {
    g_free(path);
    return nullptr;
  }
  JSCValue *record = jsc_value_new_object(context, nullptr, nullptr);
  const auto set = [record](const char *name, JSCValue *value) {
    jsc_value_object_set_property(record, name, value);
    g_object_unref(value);
  };
  gchar *name = g_filename_display_basename(path);
  set("name", jsc_value_new_string(context, name));
  set("type", jsc_value_new_string(context, mime_type_of(path).c_str()));
  set("lastModified",
      jsc_value_new_number(context, info.st_mtim.tv_sec * 1000.0 + info.st_mtim.tv_nsec / 1e6));
  // Replies carry plain values only, so the bytes travel as base64 text.
  gchar *bytes = g_base64_encode(reinterpret_cast<const guchar *>(g_mapped_file_get_contents(mapped)),
                                 g_mapped_file_get_length(mapped));
  set("base64", jsc_value_new_string(context, bytes));
  g_free(bytes);
  g_mapped_file_unref(mapped);
  g_free(name);
  g_free(path);
  return record;
}

bool from_own_page(WebKitWebView *view, const DropState &state) {
  const char *uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, (state.own_origin + "/").c_str());
}

// The page asks for the files of the last drop: they are handed out once, and only to the
// application's own page that carries this run's key.
gboolean on_files_asked(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                        gpointer view_data) {
  auto *view = WEBKIT_WEB_VIEW(view_data);
  DropState *state = state_of(view);
  gchar *key = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const bool allowed = key && state->run_key == key && from_own_page(view, *state);
  g_free(key);
  if (!allowed) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  JSCContext *context = jsc_value_get_context(value);
  JSCValue *files = jsc_value_new_array(context, G_TYPE_NONE);
  guint count = 0;
  for (const auto &uri : std::exchange(state->dropped, {})) {
    if (JSCValue *record = file_record(context, uri)) {
      jsc_value_object_set_property_at_index(files, count++, record);
      g_object_unref(record);
    }
  }
  webkit_script_message_reply_return_value(reply, files);
  g_object_unref(files);
  return TRUE;
}

}  // namespace

void install_file_drops(WebKitWebView *view, const std::string &own_pages, const std::string &own_origin,
                        const std::string &run_key) {
  WebKitUserContentManager *content = webkit_web_view_get_user_content_manager(view);
  auto *state = new DropState{own_origin, run_key, {}};
  g_object_set_data_full(G_OBJECT(view), "zshell-file-drop", state,
                         [](gpointer data) { delete static_cast<DropState *>(data); });
  static const gulong drop_hook = g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0,
                                                             on_any_drop, nullptr, nullptr);
  (void)drop_hook;
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);

  const char *allow_list[] = {own_pages.c_str(), nullptr};
  WebKitUserScript *script =
      webkit_user_script_new(drop_script(run_key, own_origin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel_name, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + channel_name).c_str(),
                   G_CALLBACK(on_files_asked), view);
}

}  // namespace zshell::gtk
