/*
 * Shows the program's own page in a WebKit view and wires it to BridgeCalls. Pages come from
 * `pages` through a custom URI scheme. An injected bridge script posts JSON text on the "mesalo"
 * channel, which on_message checks, parses and hands to BridgeCalls, answering the page's promise
 * on the GUI thread. Navigation to foreign URIs and new windows are refused, a dead page process
 * is reloaded (after a pause if it died within 30 s of the last time), and emit pushes events into
 * the page.
 */
#include "shell/web_page.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "shell/bridge_message.hpp"
#include "shell/embedded_files.hpp"
#include "shell/gui_thread.hpp"
#include "shell/own_page.hpp"
#include "shell/page_probe.hpp"
#include "state/log.hpp"

namespace mesalo::shell {

// Kept behind a pointer so that its address, given to WebKit and GLib as callback data, stays put.
// reload_source is 0 whenever no reload is scheduled.
struct WebPage::Impl {
  BridgeCalls& calls;
  PageSource pages;
  WebKitWebView* view = nullptr;
  std::unique_ptr<PageProbe> probe;
  guint reload_source = 0;
  std::optional<std::chrono::steady_clock::time_point> last_termination;
};

namespace {

constexpr const char* kChannel = "mesalo";

// A missing path is served as "/". A path `pages` does not know ends the request with a not-found
// error.
void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<WebPage::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string_view> page = impl->pages(path ? path : "/");
  if (!page) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "página não encontrada");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stored bytes live as long as the program: the stream reads them in place.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()), "text/html");
  g_object_unref(stream);
}

// Answers the page's promise on the main thread, as a JSON value parsed by the script engine.
void send_answer(WebKitScriptMessageReply* reply, JSCContext* context, const BridgeCalls::Answer& answer) {
  // Consumes the reply and context references taken in on_message, so it must run exactly once per
  // message, on the GUI thread.
  std::string text = bridge_answer(answer);
  JSCValue* value = jsc_value_new_from_json(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

// Every branch returns TRUE, telling WebKit the reply will come from here, possibly later. The
// references taken below keep reply and context alive until send_answer drops them.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* impl = static_cast<WebPage::Impl*>(data);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));

  // Calls are honoured only while the view currently shows one of the program's own pages.
  const char* shown = webkit_web_view_get_uri(impl->view);
  if (shown == nullptr || !is_own_page_uri(shown)) {
    send_answer(reply, context,
                std::unexpected(std::string("chamada recusada: a janela não mostra a página do programa")));
    return TRUE;
  }

  // The bridge posts its message as JSON text, read here by our own bounded reader.
  if (!jsc_value_is_string(value)) {
    send_answer(reply, context,
                std::unexpected(std::string("mensagem inválida da página: não é texto JSON")));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!message) {
    send_answer(reply, context, std::unexpected(message.error()));
    return TRUE;
  }

  // A listen is answered at once, with JSON null on success or with the refusal text.
  if (auto* listen = std::get_if<ListenMessage>(&*message)) {
    auto outcome = impl->calls.listen(listen->event);
    send_answer(reply, context,
                outcome ? BridgeCalls::Answer(json::Json(nullptr)) : std::unexpected(outcome.error()));
    return TRUE;
  }

  auto& invoke = std::get<InvokeMessage>(*message);
  // The answer callback may run on another thread, so the reply is posted to the GUI thread. The
  // captured raw pointers stay valid through the references taken above.
  impl->calls.invoke(invoke.cmd, std::move(invoke.args), [reply, context](BridgeCalls::Answer answer) {
    run_on_gui_thread([reply, context, answer = std::move(answer)] { send_answer(reply, context, answer); });
  });
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // New-window requests are always dropped, and navigation is allowed only to own-page URIs (a
  // null URI counts as foreign). Other decision types go to WebKit's default by returning FALSE.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri == nullptr || !is_own_page_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// A page process that ends again soon after the last time waits a little before the next load,
// so a process that cannot live does not turn into a loop of restarts.
constexpr std::chrono::seconds kQuickSuccession{30};
constexpr guint kReloadPauseSeconds = 5;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "terminou de repente";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "passou do limite de memória";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "foi encerrado";
  }
  return "terminou";
}

gboolean reload_page(gpointer data) {
  auto* impl = static_cast<WebPage::Impl*>(data);
  // Cleared first so that a process ending during this load can schedule the next reload.
  // G_SOURCE_REMOVE makes the source one-shot.
  impl->reload_source = 0;
  webkit_web_view_load_uri(impl->view, std::string(kStartUri).c_str());
  return G_SOURCE_REMOVE;
}

// The page's process ended (a crash, the kernel's memory killer): the view is blank and its
// listeners are gone. Our page is loaded again; it registers its listeners anew.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<WebPage::Impl*>(data);
  // The dead page's listeners are forgotten, since the reloaded page registers its own.
  impl->calls.page_unloaded();
  const auto now = std::chrono::steady_clock::now();
  // For example, ends at 0 s and 20 s make the second reload wait 5 s, while ends at 0 s and 40 s
  // reload at idle. The stamp moves on every end, so with ends 25 s apart both the second and the
  // third are quick.
  const bool again_soon = impl->last_termination && now - *impl->last_termination < kQuickSuccession;
  impl->last_termination = now;
  state::log_error(fmt::format("[janela] o processo da página {}; carregando a página de novo{}",
                               termination_text(reason),
                               again_soon ? fmt::format(" em {} s", kReloadPauseSeconds) : std::string()));
  // An already scheduled reload is kept; this end is still stamped and logged.
  if (impl->reload_source != 0) return;
  impl->reload_source = again_soon ? g_timeout_add_seconds(kReloadPauseSeconds, reload_page, impl)
                                   : g_idle_add(reload_page, impl);
}

}  // namespace

WebPage::WebPage(BridgeCalls& calls, PageSource pages)
    : impl_(std::make_unique<Impl>(Impl{.calls = calls,
                                        .pages = std::move(pages),
                                        .view = nullptr,
                                        .probe = nullptr,
                                        .reload_source = 0,
                                        .last_termination = std::nullopt})) {
  // A context of its own, so that the scheme handler and its secure marking apply only to this
  // view.
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, std::string(kOwnScheme).c_str(), serve_page, impl_.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kOwnScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected into the top frame at document start, so the bridge exists before the page's own
  // scripts run.
  std::string bridge = embedded::text(embedded::bridge_js());
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The detailed signal name picks only messages on the "mesalo" channel.
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), impl_.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
  impl_->probe = PageProbe::from_environment(content);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // A page of forms and lists draws cheaper without the GPU path: an idle window keeps no
  // compositor thread or software GL busy redrawing it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's console on standard output, for finding faults of the page by hand.
  const char* console = std::getenv("MESALO_PAGE_CONSOLE");
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, console && *console == '1');

  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, "settings", settings, nullptr));
  // Sinking the floating view gives this object its own reference, released in the destructor. The
  // constructor's local references to settings, content manager and context are then dropped.
  g_object_ref_sink(impl_->view);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  // These two handlers use no state and pass no data, so the destructor's disconnect by data
  // leaves them connected.
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(impl_->view, "create", G_CALLBACK(refuse_new_window), nullptr);
  g_signal_connect(impl_->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), impl_.get());
}

WebPage::~WebPage() {
  // A pending reload would call back into impl, so it is removed first.
  if (impl_->reload_source != 0) g_source_remove(impl_->reload_source);
  if (!impl_->view) return;
  // The page's calls and its process's end no longer reach this object.
  g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(impl_->view), impl_.get());
  impl_->calls.page_unloaded();
  g_object_unref(impl_->view);
}

GtkWidget* WebPage::widget() const {
  return GTK_WIDGET(impl_->view);
}

void WebPage::load() {
  webkit_web_view_load_uri(impl_->view, std::string(kStartUri).c_str());
}

// Event and payload go in as named arguments of the function body, not spliced into the script
// text. The payload arrives as JSON text, and a page without the deliver function ignores the
// call.
void WebPage::emit(std::string_view event, const json::Json& payload) {
  std::string name(event);
  std::string payload_text = json::dump(payload);
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  webkit_web_view_call_async_javascript_function(
      impl_->view,
      "const deliver = window.__MESALO_DELIVER__;\n"
      "if (typeof deliver === 'function') deliver(event, payload);",
      -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);  // a page without listeners or still loading: nothing to deliver
      },
      nullptr);
}

}  // namespace mesalo::shell
