/*
 * Starts the application: build_app_context turns the embedded content table into settings on a
 * thread of its own with an 8 MiB stack, and the caller waits for it. The builder then runs with
 * those settings, the opener, the invoke handler and the setup hook. builder.run comes back only
 * with a build error, and fatal then ends the process with the start-failure text.
 */
#include "start_up.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "config.h"
#include "content_table.h"
#include "invoke_handler.h"
#include "main_window.h"
#include "zshell/fatal.h"

namespace zorvek {

namespace {

constexpr size_t context_thread_stack_size = 8 * 1024 * 1024;

// Shared by the caller and the context thread; settings stays empty unless build_app_context
// returns.
struct ContextWork {
  zshell::ContentTable content;
  std::optional<zshell::AppSettings> settings;
};

void *run_context_thread(void *data) {
  auto *work = static_cast<ContextWork *>(data);
  zshell::set_current_thread_name("app-context");
  work->settings = build_app_context(work->content);
  return nullptr;
}

// Runs build_app_context on a thread with 8 MiB of stack and waits for it.
zshell::AppSettings build_context_on_own_thread(zshell::ContentTable content) {
  // work stays in this frame until the join below, so the thread's pointer to it stays valid
  // throughout.
  ContextWork work{content, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_thread_stack_size);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, run_context_thread, &work);
  pthread_attr_destroy(&attributes);
  if (created != 0)
    zshell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  // A failed join or empty settings ends the process with exit code 101.
  if (pthread_join(thread, nullptr) != 0 || !work.settings) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    std::exit(101);
  }
  return std::move(*work.settings);
}

}  // namespace

void run_app_with(zshell::OpenerPlugin opener, zshell::InvokeHandler handler, zshell::SetupHook setup) {
  zshell::Builder builder;
  builder.plugin(std::move(opener)).invoke_handler(std::move(handler)).setup(std::move(setup));
  const std::string error = builder.run(build_context_on_own_thread(embedded_content()));
  zshell::fatal("Zorvek App konnte nicht gestartet werden: " + error);
}

void run_app() {
  run_app_with(
      zshell::OpenerPlugin{}, [](zshell::Invoke &invoke) { return handle_invoke(invoke); },
      setup_main_window);
}

}  // namespace zorvek
