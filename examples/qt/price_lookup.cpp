// A Qt Widgets window that looks up a price: a server field, a Call button and the
// answer. The library's loop runs from Qt's event loop (zorvanetic::qt::Attach), so the
// window stays responsive while a call waits; the library's message boxes are
// QMessageBox dialogs, which run a nested event loop until closed.
//
//   zorvanetic-qt-example [--server HOST:PORT] [--item ITEM] [--click] [--grab FILE.png]
//
// --click presses Call once the window is shown and quits after the answer, --grab then
// saves a picture of the window first. It prints "answer: TEXT" after each call and
// "ticks during the call: N" (a 20 ms QTimer of its own) on standard output.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "zorvanetic/client/rpc_client_su.h"
#include "zorvanetic/platform/message_box.h"
#include "zorvanetic/qt/qt_loop.h"

using namespace zorvanetic;

namespace {

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QString server = "127.0.0.1:4000";
  QString item = "A-100";
  QString grab;
  bool click = false;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (option == "--server" && has_value)
      server = arguments[++i];
    else if (option == "--item" && has_value)
      item = arguments[++i];
    else if (option == "--grab" && has_value)
      grab = arguments[++i];
    else if (option == "--click")
      click = true;
  }

  platform::EventLoop loop;
  qt::Attachment attachment = qt::Attach(loop);
  RpcClientSU client(loop);

  QWidget window;
  window.setWindowTitle("Price lookup");
  auto* layout = new QGridLayout(&window);
  auto* server_field = new QLineEdit(server);
  auto* call = new QPushButton("Call");
  auto* answer = new QLabel;
  layout->addWidget(new QLabel("Server"), 0, 0);
  layout->addWidget(server_field, 0, 1);
  layout->addWidget(new QLabel("Item"), 1, 0);
  layout->addWidget(new QLabel(item), 1, 1);
  layout->addWidget(call, 2, 0, 1, 2);
  layout->addWidget(answer, 3, 0, 1, 2);
  window.resize(420, 160);

  platform::SetMessageBoxHandler([&window](std::string_view text, std::string_view title) {
    QMessageBox::warning(&window, QString::fromUtf8(title.data(), qsizetype(title.size())),
                         QString::fromUtf8(text.data(), qsizetype(text.size())));
  });

  // The window's own timer, to show that Qt goes on while a call waits.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);

  QObject::connect(call, &QPushButton::clicked, [&] {
    const std::string target = server_field->text().toStdString();
    const size_t colon = target.rfind(':');
    client.SetServerAddress(target.substr(0, colon));
    client.SetServerListeningPort(
        colon == std::string::npos ? 0 : static_cast<int32_t>(std::stol(target.substr(colon + 1))));
    client.SetClientApplicationName("Price lookup");
    client.SetAnswerTimeOut(10);
    client.ClearParameters();
    client.SetParameterValue("Item", Variant(item.toStdString()));
    answer->setText("Asking…");
    call->setEnabled(false);
    const int ticks_before = ticks;
    // Blocks this slot only: the wait processes Qt's events.
    const bool answered = client.CallFunction("GetPrice", "Stock");
    call->setEnabled(true);
    const std::string text =
        answered ? "Price of " + item.toStdString() + ": " + client.FunctionReturnMessage()
                 : "No answer: " + client.FunctionReturnMessage();
    answer->setText(QString::fromStdString(text));
    Say("answer: " + text);
    Say("ticks during the call: " + std::to_string(ticks - ticks_before));
    if (click) {
      if (!grab.isEmpty() && !window.grab().save(grab)) Say("could not save " + grab.toStdString());
      QApplication::quit();
    }
  });

  window.show();
  if (click) QTimer::singleShot(0, call, &QPushButton::click);
  const int status = QApplication::exec();
  platform::SetMessageBoxHandler({});
  return status;
}
