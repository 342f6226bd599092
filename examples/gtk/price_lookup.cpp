// A GTK 4 window that looks up a price: a server field, a Call button and the answer.
// The library's loop runs from GTK's main context (zorvanetic::glib::Attach), so the
// window stays responsive while a call waits: the spinner turns, the window redraws.
// The library's message boxes are GTK dialogs that run a nested main loop until closed.
//
//   zorvanetic-gtk-example [--server HOST:PORT] [--item ITEM]
//
// It prints "ready X Y WIDTH HEIGHT" (the Call button within the window) once shown,
// "answer: TEXT" after each call and "box: TITLE: TEXT" for each box, on standard output.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/glib/glib_loop.h"
#include "zorvanetic/platform/message_box.h"

using namespace zorvanetic;

namespace {

struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* server = nullptr;
  GtkWidget* call = nullptr;
  GtkWidget* spinner = nullptr;
  GtkWidget* answer = nullptr;
  RpcClientSU* client = nullptr;
  std::string item = "A-100";
  bool reported = false;
};

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A modal dialog over the window; the box returns once the user has closed it, and
// meanwhile GTK and the library's loop go on in the nested main loop.
void ShowBox(Window& ui, std::string_view text, std::string_view title) {
  Say("box: " + std::string(title) + ": " + std::string(text));
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(ui.window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_OK, "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer loop) {
                     g_main_loop_quit(static_cast<GMainLoop*>(loop));
                   }),
                   nested);
  gtk_window_present(GTK_WINDOW(dialog));
  g_main_loop_run(nested);
  g_main_loop_unref(nested);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void Call(Window& ui) {
  const std::string server = gtk_editable_get_text(GTK_EDITABLE(ui.server));
  const size_t colon = server.rfind(':');
  const std::string host = colon == std::string::npos ? server : server.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : server.substr(colon + 1);
  RpcClientSU& client = *ui.client;
  client.SetServerAddress(host);
  client.SetServerListeningPort(port.empty() ? 0 : static_cast<int32_t>(std::stol(port)));
  client.SetClientApplicationName("Price lookup");
  client.SetAnswerTimeOut(10);
  client.ClearParameters();
  client.SetParameterValue("Item", Variant(ui.item));
  gtk_label_set_text(GTK_LABEL(ui.answer), "Asking…");
  gtk_widget_set_sensitive(ui.call, FALSE);
  gtk_spinner_start(GTK_SPINNER(ui.spinner));
  // Blocks this handler only: the wait runs GTK's main context.
  const bool answered = client.CallFunction("GetPrice", "Stock");
  gtk_spinner_stop(GTK_SPINNER(ui.spinner));
  gtk_widget_set_sensitive(ui.call, TRUE);
  const std::string text = answered ? "Price of " + ui.item + ": " + client.FunctionReturnMessage()
                                    : "No answer: " + client.FunctionReturnMessage();
  gtk_label_set_text(GTK_LABEL(ui.answer), text.c_str());
  Say("answer: " + text);
}

// Once the button has its place, the test that drives the window learns where to click.
gboolean ReportPlace(GtkWidget*, GdkFrameClock*, gpointer data) {
  Window& ui = *static_cast<Window*>(data);
  if (ui.reported || gtk_widget_get_width(ui.call) == 0) return G_SOURCE_CONTINUE;
  double x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(ui.call, ui.window, 0, 0, &x, &y)) return G_SOURCE_CONTINUE;
  ui.reported = true;
  Say("ready " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)) +
      " " + std::to_string(gtk_widget_get_width(ui.call)) + " " +
      std::to_string(gtk_widget_get_height(ui.call)));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server = "127.0.0.1:4000";
  Window ui;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--server") server = argv[i + 1];
    if (option == "--item") ui.item = argv[i + 1];
  }
  gtk_init();

  platform::EventLoop loop;
  glib::Attachment attachment = glib::Attach(loop);  // GTK's default main context
  RpcClientSU client(loop);
  ui.client = &client;
  platform::SetMessageBoxHandler(
      [&ui](std::string_view text, std::string_view title) { ShowBox(ui, text, title); });

  ui.window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(ui.window), "Price lookup");
  gtk_window_set_default_size(GTK_WINDOW(ui.window), 420, -1);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
  gtk_widget_set_margin_start(grid, 16);
  gtk_widget_set_margin_end(grid, 16);
  gtk_widget_set_margin_top(grid, 16);
  gtk_widget_set_margin_bottom(grid, 16);
  gtk_window_set_child(GTK_WINDOW(ui.window), grid);

  gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Server"), 0, 0, 1, 1);
  ui.server = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(ui.server), server.c_str());
  gtk_widget_set_hexpand(ui.server, TRUE);
  gtk_grid_attach(GTK_GRID(grid), ui.server, 1, 0, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Item"), 0, 1, 1, 1);
  GtkWidget* item = gtk_label_new(ui.item.c_str());
  gtk_label_set_xalign(GTK_LABEL(item), 0);
  gtk_grid_attach(GTK_GRID(grid), item, 1, 1, 1, 1);
  ui.spinner = gtk_spinner_new();
  gtk_grid_attach(GTK_GRID(grid), ui.spinner, 2, 1, 1, 1);
  ui.call = gtk_button_new_with_label("Call");
  gtk_grid_attach(GTK_GRID(grid), ui.call, 0, 2, 3, 1);
  ui.answer = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(ui.answer), 0);
  gtk_grid_attach(GTK_GRID(grid), ui.answer, 0, 3, 3, 1);

  g_signal_connect(
      ui.call, "clicked",
      G_CALLBACK(+[](GtkButton*, gpointer data) { Call(*static_cast<Window*>(data)); }), &ui);
  gtk_widget_add_tick_callback(ui.window, ReportPlace, &ui, nullptr);

  GMainLoop* main_loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(ui.window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer loop) {
                     g_main_loop_quit(static_cast<GMainLoop*>(loop));
                     return FALSE;
                   }),
                   main_loop);
  gtk_window_present(GTK_WINDOW(ui.window));
  g_main_loop_run(main_loop);
  g_main_loop_unref(main_loop);
  platform::SetMessageBoxHandler({});
  return 0;
}
