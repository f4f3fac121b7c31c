/*
 * Builds the application's compiled-in settings. build_app_context gathers the name, version and
 * identifier constants, the identity, the main window's grant and the content table into one
 * AppSettings value. The version text is parsed on each call, and zshell::fatal is called when it
 * is not a semantic version. The grant is built from two fixed lists: exact command names and
 * open-URL patterns.
 */
#include "config.h"

#include "window_icon.h"
#include "zshell/fatal.h"

namespace zorvek {

namespace {

constexpr char product_name[] = "Zorvek Podcast";
constexpr char product_version[] = "1.0.0";
constexpr char identifier[] = "de.kelmora.zorvekpodcast";

// Names take the form "plugin:<plugin>|<command>" and are inserted unchanged into the grant's
// command collection.
constexpr const char *granted_commands[] = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|zshell_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Added in this order to the open-URL allow list, so that only mail, phone and web addresses pass
// the scope.
constexpr const char *open_url_patterns[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Calls zshell::fatal instead of returning an empty value when the version text does not parse.
zshell::SemanticVersion parsed_product_version() {
  const auto version = zshell::parse_semantic_version(product_version);
  if (!version) zshell::fatal("the product version is not a semantic version");
  return *version;
}

}  // namespace

// The fields in order are the product name, the parsed version and three texts as given; the
// fourth contains an en dash.
zshell::AppIdentity app_identity() {
  return {product_name, parsed_product_version(), "KELMORA WORKS", "Zorvek App \u2013 KELMORA WORKS",
          "zorvek-app"};
}

zshell::CommandGrant main_window_grant() {
  // The grant applies to windows whose label matches main_window_label as a wildcard pattern. Its
  // two empty members, the commands and the open-URL scope, are filled below.
  zshell::CommandGrant grant{zshell::WildcardPattern(main_window_label), {}, {}};
  grant.commands.insert(std::begin(granted_commands), std::end(granted_commands));
  for (const char *pattern : open_url_patterns) grant.open_url_scope.allow.emplace_back(pattern);
  return grant;
}

// The values are positional and must follow the order of AppSettings's members. The content table
// is taken by value and stored, and "../dist" and the two icon paths are passed unchanged.
zshell::AppSettings build_app_context(zshell::ContentTable content) {
  return {product_name,   product_version,    identifier,
          app_identity(), load_window_icon(), main_window_grant(),
          content,        "../dist",          {"icons/icon.ico", "icons/icon.png"}};
}

}  // namespace zorvek
