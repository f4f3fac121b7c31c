#include "file_drop_gtk.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "../shell_scripts.h"
#include "file_chooser_gtk.h"
#include "posted_message_gtk.h"
#include "zshell/bridge.h"
#include "zshell/file_address.h"
#include "zshell/held_drop.h"

namespace zshell::gtk {

namespace {

constexpr char channel_name[] = "zshellDrop";
// The drop script runs in a script world of its own: page scripts see neither it nor its channel.
constexpr char world_name[] = "zshell-drop";
// The type that the drop script's file input asks for, followed by the run key.
constexpr std::string_view picker_type = "application/x-zshell-drop-";
// A drop's files wait this long for the drop script's request: it comes at once when the page
// takes the drop.
constexpr auto drop_lifetime = std::chrono::seconds(5);

using FilePaths = std::vector<std::string>;
constexpr char drag_files_key[] = "zshell-file-paths";

// A regular file's path and its modification time in milliseconds.
struct DroppedFile {
  std::string path;
  double modified_ms;
};

// What the shell knows of the drops on one web view.
struct DropState {
  std::string own_origin;
  std::string run_key;
  HeldDrop held;                     // the paths of the last drop's files, for the drop script
  std::vector<DroppedFile> picked;   // for the drop script's file input, once
  std::set<unsigned> drops_in_hand;  // the drops whose handling in the web process has not ended
  unsigned last_drop = 0;
};

DropState *state_of(gpointer view) {
  return static_cast<DropState *>(g_object_get_data(G_OBJECT(view), "zshell-file-drop"));
}

// The paths of the files on this machine that a drag offers are kept on the drag itself, so they
// end with it; an address naming another machine is skipped.
void on_drag_data(GtkWidget *, GdkDragContext *drag, gint, gint, GtkSelectionData *data, guint, guint,
                  gpointer) {
  gchar **uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  auto *files = new FilePaths;
  for (gchar **uri = uris; *uri; ++uri)
    if (auto path = local_file_path(*uri, g_get_host_name())) files->push_back(std::move(*path));
  g_strfreev(uris);
  g_object_set_data_full(G_OBJECT(drag), drag_files_key, files,
                         [](gpointer data) { delete static_cast<FilePaths *>(data); });
}

// A drop is in hand from its "drag-drop" until the web process answers a call sent after the web
// view has passed the drop on: the web process handles the drop (its events, and any load that the
// engine makes of what was dropped) before it runs that call, and the decision on such a load
// reaches the shell before the answer does.
struct DropInHand {
  WebKitWebView *view;
  unsigned drop;
};

void on_drop_handled(GObject *, GAsyncResult *, gpointer data) {
  auto *in_hand = static_cast<DropInHand *>(data);
  if (DropState *state = state_of(in_hand->view)) state->drops_in_hand.erase(in_hand->drop);
  g_object_unref(in_hand->view);
  delete in_hand;
}

gboolean ask_after_drop(gpointer data) {
  auto *in_hand = static_cast<DropInHand *>(data);
  webkit_web_view_evaluate_javascript(in_hand->view, "0", -1, world_name, nullptr, nullptr, on_drop_handled,
                                      in_hand);
  return G_SOURCE_REMOVE;
}

// A web process that ended handles no drop any more; the loads of the one that follows are its own.
void on_web_process_ended(WebKitWebView *, WebKitWebProcessTerminationReason, gpointer state_data) {
  static_cast<DropState *>(state_data)->drops_in_hand.clear();
}

// The web view stops the emission of "drag-drop" in its own handler, so the drop is seen here,
// at the start of the emission, for every web view that has file drops installed. The call that
// ends the drop's handling is sent once the emission is over, after the web view's own handler.
gboolean on_any_drop(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  auto *view = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
  DropState *state = state_of(view);
  if (!state) return TRUE;
  const auto *files =
      static_cast<FilePaths *>(g_object_get_data(G_OBJECT(g_value_get_object(&params[1])), drag_files_key));
  state->picked.clear();
  state->held.hold(files ? *files : FilePaths{}, HeldDrop::Clock::now());
  state->drops_in_hand.insert(++state->last_drop);
  g_idle_add(ask_after_drop, new DropInHand{WEBKIT_WEB_VIEW(g_object_ref(view)), state->last_drop});
  return TRUE;
}

// Nothing dropped navigates the window: a navigation decided while a drop is in hand follows that
// drop (the engine loads an address dropped where the page did not turn the drop down) and is
// refused. Only the top frame loads what is dropped; as the decision does not name its frame,
// every navigation in that span is refused. A "javascript:" address is run without a decision:
// the drop script turns every drop down before the engine gets to it.
//
// A navigation to a file is the web view's default for a drop that the page did not take; the page
// stays. The view's pages come from the content server, and a page of an http origin may not load a
// file: such a navigation only ever comes from a drop, whatever the drag offered (text/uri-list or
// another type) and however the address is spelled, so every one is refused, in any frame.
gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer state_data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto *action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool follows_drop = !static_cast<DropState *>(state_data)->drops_in_hand.empty();
  if (!follows_drop && !(uri && is_file_address(uri))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::vector<DroppedFile> regular_files(const FilePaths &paths) {
  std::vector<DroppedFile> files;
  for (const auto &path : paths) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      files.push_back({path, info.st_mtim.tv_sec * 1000.0 + info.st_mtim.tv_nsec / 1e6});
  }
  return files;
}

bool from_own_page(WebKitWebView *view, const DropState &state) {
  const char *uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, (state.own_origin + "/").c_str());
}

// True when the file input asks for the drop script's type with this run's key, and nothing else.
bool asks_for_drop(WebKitFileChooserRequest *request, const std::string &run_key) {
  const gchar *const *types = webkit_file_chooser_request_get_mime_types(request);
  if (!types || !types[0] || types[1]) return false;
  const std::string_view type = types[0];
  return type.size() == picker_type.size() + run_key.size() && type.starts_with(picker_type) &&
         bridge::starts_with_key(type.substr(picker_type.size()), run_key);
}

// The drop script's file input is answered with the files the script was just told of, or with
// none; it never opens the dialog. Every other file input is left to the dialog.
gboolean on_file_chooser(WebKitWebView *, WebKitFileChooserRequest *request, gpointer state_data) {
  auto *state = static_cast<DropState *>(state_data);
  if (!asks_for_drop(request, state->run_key)) return FALSE;
  const auto picked = std::exchange(state->picked, {});
  if (picked.empty()) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  std::vector<std::string> paths;
  for (const auto &file : picked) paths.push_back(file.path);
  choose_files(request, paths);
  return TRUE;
}

// The picker's file-chooser request, if the click made one, came before this: the files are not
// kept for another.
void on_picker_opened(GObject *view, GAsyncResult *result, gpointer) {
  JSCValue *value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
  if (DropState *state = state_of(view)) state->picked.clear();
}

// The drop script asks for the files of the drop just made: they go, once, only to the
// application's own page that carries this run's key, and only right after the drop. The shell
// opens the script's file input and answers with the files' modification times.
gboolean on_drop_files_asked(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                             gpointer view_data) {
  auto *view = WEBKIT_WEB_VIEW(view_data);
  DropState *state = state_of(view);
  if (!posted_with_key(value, state->run_key) || !from_own_page(view, *state)) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  state->picked = regular_files(state->held.take(HeldDrop::Clock::now()));
  JSCContext *context = jsc_value_get_context(value);
  JSCValue *times = jsc_value_new_array(context, G_TYPE_NONE);
  guint index = 0;
  for (const auto &file : state->picked) {
    JSCValue *number = jsc_value_new_number(context, file.modified_ms);
    jsc_value_object_set_property_at_index(times, index++, number);
    g_object_unref(number);
  }
  if (!state->picked.empty())
    webkit_web_view_call_async_javascript_function(view, "zshellPickDrop()", -1, nullptr, world_name, nullptr,
                                                   nullptr, on_picker_opened, nullptr);
  webkit_script_message_reply_return_value(reply, times);
  g_object_unref(times);
  return TRUE;
}

}  // namespace

void install_file_drops(WebKitWebView *view, const std::string &own_pages, const std::string &own_origin,
                        const std::string &run_key) {
  WebKitUserContentManager *content = webkit_web_view_get_user_content_manager(view);
  auto *state = new DropState{own_origin, run_key, HeldDrop(drop_lifetime), {}, {}, 0};
  g_object_set_data_full(G_OBJECT(view), "zshell-file-drop", state,
                         [](gpointer data) { delete static_cast<DropState *>(data); });
  static const gulong drop_hook = g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0,
                                                             on_any_drop, nullptr, nullptr);
  (void)drop_hook;
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), state);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), state);

  const char *allow_list[] = {own_pages.c_str(), nullptr};
  // The injection patterns cannot name a port, so the script itself keeps the key from other origins.
  const std::string source = bridge::keyed_script(own_origin, channel_name, run_key, scripts::file_drop);
  WebKitUserScript *script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      world_name, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel_name, world_name);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + channel_name).c_str(),
                   G_CALLBACK(on_drop_files_asked), view);
}

}  // namespace zshell::gtk
