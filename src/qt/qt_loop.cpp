#include "zorvanetic/qt/qt_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <functional>
#include <utility>

namespace zorvanetic::qt {

// The notifier's activation and the timer's time-out are each one pass of the loop.
// Before Qt's dispatcher blocks, the timer is set again from the loop's next time-out:
// work that the program's own slots queued with the library (a call started, an
// answer sent) then gets its pass although no descriptor announces it.
struct Attachment::Impl {
  explicit Impl(platform::EventLoop& l) : loop(l), notifier(l.BackendFd(), QSocketNotifier::Read) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&notifier, &QSocketNotifier::activated, [this] { Pass(); });
    QObject::connect(&timer, &QTimer::timeout, [this] { Pass(); });
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
      before_block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                      [this] { Schedule(); });
    }
    Schedule();
  }
  ~Impl() { QObject::disconnect(before_block); }

  void Pass() {
    loop.Yield();
    Schedule();
  }
  void Schedule() {
    const int timeout = loop.NextTimeoutMs();
    if (timeout < 0) {
      timer.stop();
    } else if (!timer.isActive() || timer.remainingTime() > timeout) {
      timer.start(timeout);
    }
  }

  platform::EventLoop& loop;
  QSocketNotifier notifier;
  QTimer timer;
  QMetaObject::Connection before_block;
  std::function<void()> previous_wait;
};

Attachment::Attachment() noexcept = default;
Attachment::Attachment(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Attachment::Attachment(Attachment&& other) noexcept = default;
Attachment& Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    Detach();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Attachment::~Attachment() { Detach(); }

bool Attachment::Attached() const noexcept { return impl_ != nullptr; }

void Attachment::Detach() noexcept {
  if (!impl_) return;
  std::unique_ptr<Impl> impl = std::move(impl_);
  impl->loop.SetHostWait(std::move(impl->previous_wait));
}

Attachment Attach(platform::EventLoop& loop) {
  auto impl = std::make_unique<Attachment::Impl>(loop);
  // A wait that must block processes Qt's events instead, sleeping in Qt's dispatcher
  // (which watches the loop's descriptor through the notifier) until one comes.
  Attachment::Impl* self = impl.get();
  impl->previous_wait = loop.SetHostWait([self] {
    self->Schedule();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  });
  return Attachment(std::move(impl));
}

}  // namespace zorvanetic::qt
