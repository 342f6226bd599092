/*
 * Drives many short TCP calls from one thread and gathers counts, latencies and the first error.
 * Run fills free slots through Start, waits on epoll, and hands each event to OnEvent, which sends
 * the request and then reads the answer. Every started call ends in Finish, by success, failure or
 * time-out, which records the outcome and frees the slot for the next pass. Because sockets are
 * edge-triggered, Send and Receive must go on until the socket has no more to give or take, or the
 * call would stall.
 */
#include "load_generator.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "record/end_of_message_detector.h"

namespace zorvanetic::bench_tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadBuffer = 64 * 1024;
// A time-out is noticed at the next wake, so with a quiet loop a 10 s limit may take about 10.1 s.
constexpr int kWakeMs = 100;  // epoll_wait's longest sleep, for time-outs and progress

// One call in flight.
struct Call {
  // -1 marks the slot as free; Run, OnEvent and ExpireCalls all go by it.
  int fd = -1;
  size_t sent = 0;
  Clock::time_point started;
  EndOfMessageDetector end_of_message;
};

class Generator {
 public:
  // Only references are kept, so the arguments must outlive the generator. There is one slot per
  // concurrent call and calls_ is never resized, which keeps references to its elements valid.
  Generator(const Target& target, const std::vector<Target>& sources, const std::string& request,
            const BenchOptions& options)
      : target_(target),
        sources_(sources),
        request_(request),
        options_(options),
        calls_(options.concurrency) {}
  ~Generator() {
    for (Call& call : calls_) Close(call);
    if (epoll_ >= 0) ::close(epoll_);
  }

  LoadResult Run(const std::function<void(const Progress&)>& on_progress);

 private:
  // With a call count, failed calls use it up too: --calls 100 starts 100 calls, however many are
  // answered. The duration limits starts only, not calls already under way.
  bool MayStart(Clock::time_point now) const {
    if (options_.calls) return started_ < *options_.calls;
    return now < deadline_;
  }
  void Start(size_t slot);
  void OnEvent(size_t slot, uint32_t events);
  void Send(size_t slot);
  void Receive(size_t slot, bool peer_closed);
  void Finish(size_t slot, const char* error);
  void Close(Call& call) {
    if (call.fd >= 0) ::close(call.fd);  // closing also takes it out of the epoll set
    call.fd = -1;
  }
  void ExpireCalls(Clock::time_point now);

  const Target& target_;
  const std::vector<Target>& sources_;
  // Grows with every bind; the remainder picks the source, so with two sources the calls use 0, 1,
  // 0, 1.
  size_t next_source_ = 0;
  const std::string& request_;
  const BenchOptions& options_;
  std::vector<Call> calls_;
  int epoll_ = -1;
  int64_t started_ = 0;
  size_t in_flight_ = 0;
  Clock::time_point deadline_;
  Clock::duration call_timeout_{};
  LoadResult result_;
  // One buffer serves all calls, since each read is fed to its call's detector before the next
  // read.
  std::array<char, kReadBuffer> buffer_{};
};

LoadResult Generator::Run(const std::function<void(const Progress&)>& on_progress) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    result_.first_error = std::string("epoll_create1: ") + std::strerror(errno);
    return result_;
  }
  call_timeout_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options_.call_timeout_s));
  const Clock::time_point begin = Clock::now();
  deadline_ = begin + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(options_.duration_s));
  // Room for every latency up front, so that recording one does not reallocate during the run.
  if (options_.calls) result_.latencies_ns.reserve(static_cast<size_t>(*options_.calls));

  Clock::time_point next_progress = begin + std::chrono::seconds(1);
  std::array<epoll_event, 64> events{};
  for (;;) {
    Clock::time_point now = Clock::now();
    // A call that ended starts its successor here, not from its own handler, so
    // calls that fail at once never nest.
    for (size_t slot = 0; slot < calls_.size() && MayStart(now); ++slot) {
      if (calls_[slot].fd < 0) Start(slot);
    }
    // Calls in flight are still waited for after the last start, and that time counts in seconds:
    // a 10 s run may last longer.
    if (in_flight_ == 0 && !MayStart(now)) break;
    // When every start failed at once there is nothing to wait for, and the next pass tries again
    // without sleeping.
    if (in_flight_ > 0) {
      // An interrupted wait returns -1, which skips the event loop below and leaves the pass to go
      // on.
      const int ready = ::epoll_wait(epoll_, events.data(), events.size(), kWakeMs);
      for (int i = 0; i < ready; ++i) OnEvent(events[i].data.u32, events[i].events);
      now = Clock::now();
      // Runs after the events, so an answer that arrived in this wake still counts, even when
      // late.
      ExpireCalls(now);
    }
    if (now >= next_progress) {
      // Counted from now, not from the last due time, so a slow pass is not followed by a burst of
      // reports.
      next_progress = now + std::chrono::seconds(1);
      on_progress(
          {std::chrono::duration<double>(now - begin).count(), result_.answered, result_.errors});
    }
  }
  result_.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  return result_;
}

void Generator::Start(size_t slot) {
  Call& call = calls_[slot];
  // Both counters rise before anything can fail, because Finish lowers in_flight_ for every
  // ending, a failed socket call included.
  ++started_;
  ++in_flight_;
  call.sent = 0;
  call.end_of_message.Reset();
  // Taken before the socket exists, so the latency includes connecting.
  call.started = Clock::now();
  call.fd = ::socket(target_.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (call.fd < 0) return Finish(slot, "socket");
  if (!sources_.empty()) {
    // The port is chosen at connect, for the whole address pair, not at bind.
    const int one = 1;
    ::setsockopt(call.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    const Target& source = sources_[next_source_++ % sources_.size()];
    if (::bind(call.fd, reinterpret_cast<const sockaddr*>(&source.address), source.length) != 0) {
      return Finish(slot, "bind");
    }
  }
  // EINPROGRESS is the usual result on a non-blocking socket; the outcome arrives later as an
  // event.
  if (::connect(call.fd, reinterpret_cast<const sockaddr*>(&target_.address), target_.length) !=
          0 &&
      errno != EINPROGRESS) {
    return Finish(slot, "connect");
  }
  // Edge-triggered, read and write at once: the descriptor is registered once and
  // never modified; closing it at the end of the call removes it.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
  // The slot number finds the call again. Slots are refilled only between batches of events, so an
  // event cannot reach a successor.
  event.data.u32 = static_cast<uint32_t>(slot);
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, call.fd, &event) != 0) return Finish(slot, "epoll_ctl");
}

void Generator::OnEvent(size_t slot, uint32_t events) {
  Call& call = calls_[slot];
  if (call.fd < 0) return;
  // A refused connection shows up as EPOLLERR with nothing sent yet; send then returns the pending
  // error, which names the cause.
  if (call.sent < request_.size() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) Send(slot);
  // Send may have finished the call, so fd is tested again.
  if (call.fd >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) {
    Receive(slot, (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
  }
}

void Generator::Send(size_t slot) {
  Call& call = calls_[slot];
  while (call.sent < request_.size()) {
    // Resumes where the last send stopped: if 300 of 400 bytes went out, this offers the other
    // 100. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n =
        ::send(call.fd, request_.data() + call.sent, request_.size() - call.sent, MSG_NOSIGNAL);
    if (n > 0) {
      call.sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    return Finish(slot, errno == ECONNREFUSED ? "connection refused" : "send");
  }
}

// A short read drains the socket, unless the peer's close came with the data: no
// further edge would report it, so reading goes on until recv says so.
void Generator::Receive(size_t slot, bool peer_closed) {
  Call& call = calls_[slot];
  for (;;) {
    const ssize_t n = ::recv(call.fd, buffer_.data(), buffer_.size(), 0);
    if (n > 0) {
      if (call.end_of_message.Feed(std::string_view(buffer_.data(), static_cast<size_t>(n)))) {
        return Finish(slot, nullptr);
      }
      // A full 65536 bytes may mean more is waiting, so only a shorter read ends the loop here.
      if (static_cast<size_t>(n) < buffer_.size() && !peer_closed) return;
      continue;
    }
    if (n == 0) return Finish(slot, "closed by the server before the end of the answer");
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    return Finish(slot, errno == ECONNREFUSED ? "connection refused"
                        : errno == ECONNRESET ? "connection reset"
                                              : "recv");
  }
}

// A null error means answered. Must run exactly once per started call, or in_flight_ goes wrong
// and Run ends early or never.
void Generator::Finish(size_t slot, const char* error) {
  Call& call = calls_[slot];
  const Clock::time_point now = Clock::now();
  if (error != nullptr) {
    ++result_.errors;
    if (result_.first_error.empty()) {
      result_.first_error = error;
      // A text without a space is the name of a system call and gets the errno text, as in
      // "connect: Network is unreachable"; a full sentence stands alone. Errno must still be that
      // of the failed call here.
      if (errno != 0 && std::strchr(error, ' ') == nullptr) {
        result_.first_error += std::string(": ") + std::strerror(errno);
      }
    }
  } else {
    ++result_.answered;
    result_.latencies_ns.push_back(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - call.started).count()));
  }
  Close(call);
  --in_flight_;
}

void Generator::ExpireCalls(Clock::time_point now) {
  for (size_t slot = 0; slot < calls_.size(); ++slot) {
    if (calls_[slot].fd >= 0 && now - calls_[slot].started > call_timeout_) {
      errno = 0;
      Finish(slot, "no answer within the call time-out");
    }
  }
}

}  // namespace

bool ResolveTarget(const std::string& host, int32_t port, Target* target, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Port 0 marks a local address to bind to, which must be numeric: a host name is refused without
  // a lookup.
  hints.ai_flags = AI_NUMERICSERV | (port == 0 ? AI_NUMERICHOST | AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0 || found == nullptr) {
    *error = "cannot resolve \"" + host + "\": " + ::gai_strerror(status);
    return false;
  }
  // Only the first address found is used, IPv4 or IPv6; its family later decides the socket's.
  // sockaddr_storage is large enough for either.
  std::memcpy(&target->address, found->ai_addr, found->ai_addrlen);
  target->length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return true;
}

LoadResult RunLoad(const Target& target, const std::vector<Target>& sources,
                   const std::string& request, const BenchOptions& options,
                   const std::function<void(const Progress&)>& on_progress) {
  // A generator serves one run: its counters and deadline start fresh, and its destructor closes
  // the epoll descriptor.
  Generator generator(target, sources, request, options);
  return generator.Run(on_progress);
}

}  // namespace zorvanetic::bench_tool
