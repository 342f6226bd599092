/*
 * Looks up a host name by running a c-ares channel from the event loop's own handlers. Begin
 * starts the query; the channel reports its sockets through OnSocketState, and socket readiness or
 * the timer hands control back to it through ares_process_fd. AfterProcessing then either sets the
 * timer again or shuts the channel down and passes the endpoints to `done`. Waiting handlers hold
 * a shared_ptr, so the lookup stays alive until they have run. Result, cancellation and
 * destruction all go through Shutdown, whose `cancelled_` flag stops later handlers.
 */
#include "platform/socket/host_lookup.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/post.hpp>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/event_loop_impl.h"

namespace zorvanetic::platform {

namespace {

std::vector<asio::ip::tcp::endpoint> Endpoints(const ares_addrinfo* result, uint16_t port) {
  std::vector<asio::ip::tcp::endpoint> out;
  if (result == nullptr) return out;
  for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
    if (node->ai_family == AF_INET && node->ai_addrlen >= sizeof(sockaddr_in)) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
      // The address bytes are already in network order, as asio's bytes_type expects, so they are
      // copied unswapped; the port is the caller's, since the query names no service.
      asio::ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &v4->sin_addr, bytes.size());
      out.emplace_back(asio::ip::address_v4(bytes), port);
    } else if (node->ai_family == AF_INET6 && node->ai_addrlen >= sizeof(sockaddr_in6)) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(node->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
      out.emplace_back(asio::ip::address_v6(bytes, v6->sin6_scope_id), port);
    }
  }
  return out;
}

}  // namespace

HostLookup::HostLookup(EventLoop& loop, uint16_t port, Done done)
    : loop_(loop), port_(port), done_(std::move(done)), timer_(LoopBackend(loop).io) {}

HostLookup::~HostLookup() { Shutdown(); }

std::shared_ptr<HostLookup> HostLookup::Start(EventLoop& loop, const std::string& host,
                                              uint16_t port, Done done) {
  auto lookup = std::make_shared<HostLookup>(loop, port, std::move(done));
  // Begin calls shared_from_this, which needs the shared_ptr to exist already, so this cannot be
  // done in the constructor.
  lookup->Begin(host);
  return lookup;
}

void HostLookup::Begin(const std::string& host) {
  InitResolverLibrary();
  ares_options options{};
  options.sock_state_cb = &HostLookup::OnSocketState;
  options.sock_state_cb_data = this;
  if (ares_init_options(&channel_, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
    channel_ = nullptr;
    finished_ = true;  // no channel: reported as a name not found
  } else if (ApplyNameServers(channel_) != ARES_SUCCESS) {
    // The channel exists here but asks nothing; AfterProcessing has it destroyed and `done` gets
    // an empty list.
    finished_ = true;
  } else {
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &HostLookup::OnResult, this);
  }
  // The hosts file answers within ares_getaddrinfo; the result still comes from the loop.
  if (finished_) {
    asio::post(LoopBackend(loop_).io, [self = shared_from_this()] { self->AfterProcessing(); });
    return;
  }
  ArmTimer();
}

void HostLookup::OnResult(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* self = static_cast<HostLookup*>(arg);
  if (!self->cancelled_ && status == ARES_SUCCESS)
    self->endpoints_ = Endpoints(result, self->port_);
  self->finished_ = true;
  if (result != nullptr) ares_freeaddrinfo(result);
}

void HostLookup::OnSocketState(void* data, ares_socket_t fd, int readable, int writable) {
  static_cast<HostLookup*>(data)->SetInterest(fd, readable != 0, writable != 0);
}

void HostLookup::SetInterest(int fd, bool readable, bool writable) {
  auto it = watches_.find(fd);
  if (!readable && !writable) {
    // The channel is about to close this socket: hand it back without closing it.
    if (it == watches_.end()) return;
    asio::error_code ignored;
    it->second->descriptor.cancel(ignored);
    it->second->descriptor.release();
    watches_.erase(it);
    return;
  }
  if (cancelled_) return;
  if (it == watches_.end()) {
    auto watch = std::make_unique<Watch>(LoopBackend(loop_).io, fd);
    // A descriptor number can come back for a new socket: if 9 is closed and opened again, its
    // watch goes from id 1 to id 2, say, and a late handler with id 1 is dropped.
    watch->id = ++next_watch_id_;
    it = watches_.emplace(fd, std::move(watch)).first;
  }
  it->second->want_read = readable;
  it->second->want_write = writable;
  Arm(fd);
}

void HostLookup::Arm(int fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  Watch& watch = *it->second;
  using Wait = asio::posix::stream_descriptor::wait_type;
  // Each wait reports once. The flag stays set until OnReady clears it, so repeated calls do not
  // start a second wait in the same direction.
  if (watch.want_read && !watch.reading) {
    watch.reading = true;
    watch.descriptor.async_wait(
        Wait::wait_read, [self = shared_from_this(), fd, id = watch.id](const asio::error_code&) {
          self->OnReady(fd, id, true);
        });
  }
  if (watch.want_write && !watch.writing) {
    watch.writing = true;
    watch.descriptor.async_wait(
        Wait::wait_write, [self = shared_from_this(), fd, id = watch.id](const asio::error_code&) {
          self->OnReady(fd, id, false);
        });
  }
}

// The watch is looked up again after each step: the channel may have closed the
// socket, or opened another under the same number, while it processed.
void HostLookup::OnReady(int fd, uint64_t id, bool readable) {
  auto it = watches_.find(fd);
  if (cancelled_ || it == watches_.end() || it->second->id != id) return;
  (readable ? it->second->reading : it->second->writing) = false;
  ares_process_fd(channel_, readable ? fd : ARES_SOCKET_BAD, readable ? ARES_SOCKET_BAD : fd);
  if (cancelled_) return;
  Arm(fd);
  AfterProcessing();
}

void HostLookup::ArmTimer() {
  // Cancelling cannot recall a handler already queued with success. One armed as generation 3
  // finds 4 here and does nothing.
  ++timer_generation_;
  timeval limit{};
  if (channel_ == nullptr || ares_timeout(channel_, nullptr, &limit) == nullptr) {
    timer_.cancel();
    return;
  }
  timer_.expires_after(std::chrono::seconds(limit.tv_sec) +
                       std::chrono::microseconds(limit.tv_usec));
  timer_.async_wait(
      [self = shared_from_this(), generation = timer_generation_](const asio::error_code& error) {
        if (error || self->cancelled_ || generation != self->timer_generation_) return;
        // With no socket named, the channel handles only its expired queries: it retries them or
        // gives up.
        ares_process_fd(self->channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        if (!self->cancelled_) self->AfterProcessing();
      });
}

void HostLookup::AfterProcessing() {
  if (cancelled_) return;
  if (!finished_) return ArmTimer();
  // Done with the channel before the result goes out: whatever `done` does, even
  // destroying this lookup's owner, happens outside the resolver.
  Shutdown();
  // Moved out so that a Cancel made from within `done` clears only the member, not the function
  // being run.
  Done done = std::move(done_);
  std::vector<asio::ip::tcp::endpoint> endpoints = std::move(endpoints_);
  if (done) done(std::move(endpoints));
}

void HostLookup::Cancel() {
  Shutdown();
  done_ = nullptr;
}

void HostLookup::Shutdown() {
  if (cancelled_) return;
  // Set before ares_destroy, which can call back into this object: OnResult then stores nothing
  // and SetInterest adds no watch.
  cancelled_ = true;
  ++timer_generation_;
  timer_.cancel();
  // The descriptors are released before the channel closes its sockets; otherwise their
  // destructors would close the same sockets as well.
  for (auto& [fd, watch] : watches_) {
    asio::error_code ignored;
    watch->descriptor.cancel(ignored);
    watch->descriptor.release();
  }
  watches_.clear();
  if (channel_ != nullptr) {
    ares_channel channel = std::exchange(channel_, nullptr);
    ares_destroy(channel);  // ends every query at once; OnResult sees `cancelled_`
  }
}

}  // namespace zorvanetic::platform
