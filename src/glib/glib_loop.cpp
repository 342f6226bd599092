#include "zorvanetic/glib/glib_loop.h"

#include <glib.h>

#include <functional>
#include <utility>

namespace zorvanetic::glib {

namespace {

// A source that watches the loop's backend descriptor and asks the loop how long the
// context may sleep; its dispatch is one pass of the loop. It may recurse: a handler
// the pass runs may wait, and that wait's iterations dispatch the source again.
struct LoopSource {
  GSource base;
  platform::EventLoop* loop;
  gpointer tag;
};

gboolean Prepare(GSource* source, gint* timeout) {
  auto* self = reinterpret_cast<LoopSource*>(source);
  *timeout = self->loop->NextTimeoutMs();
  return *timeout == 0;
}

gboolean Check(GSource* source) {
  auto* self = reinterpret_cast<LoopSource*>(source);
  if ((g_source_query_unix_fd(source, self->tag) & G_IO_IN) != 0) return TRUE;
  return self->loop->NextTimeoutMs() == 0;
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<LoopSource*>(source)->loop->Yield();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kLoopSourceFuncs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

struct Attachment::Impl {
  platform::EventLoop* loop = nullptr;
  GMainContext* context = nullptr;
  GSource* source = nullptr;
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
  impl->loop->SetHostWait(std::move(impl->previous_wait));
  g_source_destroy(impl->source);
  g_source_unref(impl->source);
  g_main_context_unref(impl->context);
}

Attachment Attach(platform::EventLoop& loop, GMainContext* context) {
  auto impl = std::make_unique<Attachment::Impl>();
  impl->loop = &loop;
  impl->context = g_main_context_ref(context != nullptr ? context : g_main_context_default());
  GSource* source = g_source_new(&kLoopSourceFuncs, sizeof(LoopSource));
  auto* self = reinterpret_cast<LoopSource*>(source);
  self->loop = &loop;
  self->tag = g_source_add_unix_fd(source, loop.BackendFd(), G_IO_IN);
  g_source_set_can_recurse(source, TRUE);
  g_source_set_name(source, "zorvanetic");
  g_source_attach(source, impl->context);
  impl->source = source;
  // A wait that must block runs one iteration of the context instead: it sleeps in
  // the context's poll, which watches the loop's descriptor among its own.
  GMainContext* waited = impl->context;
  impl->previous_wait = loop.SetHostWait([waited] { g_main_context_iteration(waited, TRUE); });
  return Attachment(std::move(impl));
}

}  // namespace zorvanetic::glib
