#include "load_generator.h"

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/terminal_text.h"
#include "record/end_of_message_detector.h"
#include "record/message_parser.h"
#include "tls_calls.h"
#include "zorvanetic/automation/error.h"
#include "zorvanetic/record/call_fields.h"
#include "zorvanetic/record/message_keys.h"
#include "zorvanetic/record/parameter_list.h"

namespace zorvanetic::bench_tool {

const char* ErrorKindName(ErrorKind kind) {
  static constexpr const char* kNames[kErrorKinds] = {
      "connect", "reset", "closed", "timeout", "version", "unreadable", "echo", "io", "tls"};
  return kNames[static_cast<size_t>(kind)];
}

void LoadResult::Merge(LoadResult&& other) {
  answered += other.answered;
  errors += other.errors;
  tls_full += other.tls_full;
  tls_resumed += other.tls_resumed;
  for (size_t kind = 0; kind < kErrorKinds; ++kind) {
    errors_by_kind[kind] += other.errors_by_kind[kind];
    if (first_error_by_kind[kind].empty()) {
      first_error_by_kind[kind] = std::move(other.first_error_by_kind[kind]);
    }
  }
  if (first_error.empty()) first_error = std::move(other.first_error);
  if (latencies_ns.empty()) {
    latencies_ns = std::move(other.latencies_ns);
  } else {
    latencies_ns.insert(latencies_ns.end(), other.latencies_ns.begin(), other.latencies_ns.end());
  }
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadBuffer = 64 * 1024;
constexpr int kWakeMs = 100;  // epoll_wait's longest sleep, for time-outs
constexpr uint32_t kTimerSlot = UINT32_MAX;
constexpr auto kExpireEvery = std::chrono::milliseconds(5);

// `total` shared out among `parts`: part `index`'s share, the first ones one more.
int64_t ShareOf(int64_t total, int32_t index, int32_t parts) {
  return total / parts + (index < total % parts ? 1 : 0);
}

// One call in flight.
struct Call {
  int fd = -1;
  SSL* ssl = nullptr;  // with --tls
  bool handshaken = false;
  size_t sent = 0;
  Clock::time_point due;  // latency counts from here: the start, or with --rate when due
  EndOfMessageDetector end_of_message;
  std::string answer;
};

// The parameters an answer carries, without the empty list's placeholder column.
std::vector<std::pair<std::string, std::string>> Columns(const ParameterList& params) {
  std::vector<std::pair<std::string, std::string>> out;
  const int32_t columns = params.Columns();
  if (columns == 1 && params.Name(1).empty() && params.Value(1).empty()) return out;
  for (int32_t i = 1; i <= columns; ++i) out.emplace_back(params.Name(i), params.Value(i));
  return out;
}

class Generator {
 public:
  Generator(const Target& target, const std::vector<Target>& sources, const Workload& workload,
            const BenchOptions& options, const Share& share, LiveCounts& live)
      : target_(target),
        sources_(sources),
        next_source_(static_cast<size_t>(share.index)),
        workload_(workload),
        options_(options),
        share_(share),
        live_(live),
        calls_(static_cast<size_t>(ShareOf(options.concurrency, share.index, share.loops))) {
    for (size_t slot = calls_.size(); slot-- > 0;) free_.push_back(static_cast<uint32_t>(slot));
  }
  ~Generator() {
    for (Call& call : calls_) Close(call);
    if (timer_ >= 0) ::close(timer_);
    if (epoll_ >= 0) ::close(epoll_);
  }

  LoadResult Run();

 private:
  bool open_loop() const { return options_.rate.has_value(); }
  // Whether another call is to be made: in a closed loop now, in an open one at `next_due_`.
  bool MoreToStart(Clock::time_point now) const {
    if (open_loop()) {
      if (options_.calls) return next_index_ < *options_.calls;
      return next_due_ < deadline_;
    }
    if (options_.calls) return started_ < *my_calls_;
    return now < deadline_;
  }
  void StartDue(Clock::time_point now);
  void AdvanceSchedule() {
    next_index_ += share_.loops;
    next_due_ =
        share_.begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(next_index_) / *options_.rate));
  }
  void ArmTimer();
  void Start(uint32_t slot, Clock::time_point due);
  void OnEvent(uint32_t slot, uint32_t events);
  void Send(uint32_t slot);
  void Receive(uint32_t slot, bool peer_closed);
  // With --tls: the handshake, then the request and the answer, as far as the socket lets.
  void TlsStep(uint32_t slot);
  // A TLS call whose last operation gave `result`, neither wanting to read nor to write.
  void TlsFail(int result, Call& call);
  // The answer is whole: checked, then the call ends.
  void Check(uint32_t slot);
  void Fail(ErrorKind kind, std::string what);
  void Succeed(uint32_t slot, Clock::time_point now);
  void End(uint32_t slot);
  void Close(Call& call) {
    if (call.ssl != nullptr) {
      // A close_notify where the socket takes it; also keeps the session resumable.
      if (call.handshaken) SSL_shutdown(call.ssl);
      SSL_free(call.ssl);
      ERR_clear_error();
      call.ssl = nullptr;
    }
    if (call.fd >= 0) ::close(call.fd);  // closing also takes it out of the epoll set
    call.fd = -1;
  }
  void ExpireCalls(Clock::time_point now);

  const Target& target_;
  const std::vector<Target>& sources_;
  size_t next_source_;
  const Workload& workload_;
  const BenchOptions& options_;
  const Share share_;
  LiveCounts& live_;
  std::vector<Call> calls_;
  std::vector<uint32_t> free_;  // slots without a call, the next one at the back
  int epoll_ = -1;
  int timer_ = -1;
  Clock::time_point armed_for_{};  // what the timer is set to; the epoch: not set
  int64_t started_ = 0;
  std::optional<int64_t> my_calls_;  // closed loop with --calls: this loop's share
  int64_t next_index_ = 0;           // open loop: the schedule's next call, of all loops'
  Clock::time_point next_due_;
  Clock::time_point deadline_;
  Clock::duration call_timeout_{};
  LoadResult result_;
  std::unique_ptr<TlsCalls> tls_;
  // One buffer serves all calls, since each read is fed to its call's detector before the next
  // read.
  std::array<char, kReadBuffer> buffer_{};
};

LoadResult Generator::Run() {
  // Timers of this thread fire when set, not up to 50 µs later: calls are due on time.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    result_.first_error = std::string("epoll_create1: ") + std::strerror(errno);
    return result_;
  }
  if (options_.tls) {
    std::string error;
    tls_ = TlsCalls::Make(options_, &error);
    if (!tls_) {
      result_.first_error = error;
      return result_;
    }
  }
  call_timeout_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options_.call_timeout_s));
  deadline_ = share_.begin + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options_.duration_s));
  if (options_.calls) {
    my_calls_ = ShareOf(*options_.calls, share_.index, share_.loops);
    result_.latencies_ns.reserve(static_cast<size_t>(*my_calls_));
  }
  if (open_loop()) {
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = kTimerSlot;
    if (timer_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &event) != 0) {
      result_.first_error = std::string("timerfd: ") + std::strerror(errno);
      return result_;
    }
    next_index_ = share_.index - share_.loops;
    AdvanceSchedule();
  }

  std::array<epoll_event, 256> events{};
  Clock::time_point last_expiry = share_.begin;
  for (;;) {
    Clock::time_point now = Clock::now();
    // A call that ended starts its successor here, not from its own handler, so
    // calls that fail at once never nest.
    StartDue(now);
    if (calls_.size() == free_.size() && !MoreToStart(now)) break;
    if (open_loop()) ArmTimer();
    const int ready = ::epoll_wait(epoll_, events.data(), events.size(), kWakeMs);
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.u32 == kTimerSlot) {
        uint64_t expirations = 0;
        [[maybe_unused]] ssize_t n = ::read(timer_, &expirations, sizeof expirations);
        armed_for_ = {};
        continue;
      }
      OnEvent(events[i].data.u32, events[i].events);
    }
    now = Clock::now();
    if (now - last_expiry >= kExpireEvery) {
      last_expiry = now;
      ExpireCalls(now);
    }
  }
  return std::move(result_);
}

void Generator::StartDue(Clock::time_point now) {
  if (!open_loop()) {
    while (!free_.empty() && MoreToStart(now)) {
      const uint32_t slot = free_.back();
      free_.pop_back();
      Start(slot, Clock::now());
    }
    return;
  }
  while (MoreToStart(now) && next_due_ <= now) {
    // Due so long ago that it could no longer be answered in time: it timed out waiting
    // for a free connection.
    if (now - next_due_ > call_timeout_) {
      Fail(ErrorKind::kTimeout, "no answer within the call time-out");
      AdvanceSchedule();
      continue;
    }
    if (free_.empty()) return;  // the next call waits for one to end, its time running
    const uint32_t slot = free_.back();
    free_.pop_back();
    Start(slot, next_due_);
    AdvanceSchedule();
  }
}

void Generator::ArmTimer() {
  const Clock::time_point now = Clock::now();
  if (!MoreToStart(now) || free_.empty()) return;  // an ending call wakes the loop
  if (armed_for_ == next_due_) return;
  armed_for_ = next_due_;
  itimerspec when{};
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(next_due_.time_since_epoch());
  // steady_clock is CLOCK_MONOTONIC; a time already past fires at once.
  when.it_value.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void Generator::Start(uint32_t slot, Clock::time_point due) {
  Call& call = calls_[slot];
  ++started_;
  call.sent = 0;
  call.handshaken = false;
  call.end_of_message.Reset();
  call.answer.clear();
  call.due = due;
  call.fd = ::socket(target_.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (call.fd < 0) {
    Fail(ErrorKind::kConnect, std::string("socket: ") + std::strerror(errno));
    return End(slot);
  }
  if (!sources_.empty()) {
    // The port is chosen at connect, for the whole address pair, not at bind.
    const int one = 1;
    ::setsockopt(call.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    const Target& source = sources_[next_source_ % sources_.size()];
    next_source_ += static_cast<size_t>(share_.loops);
    if (::bind(call.fd, reinterpret_cast<const sockaddr*>(&source.address), source.length) != 0) {
      Fail(ErrorKind::kConnect, std::string("bind: ") + std::strerror(errno));
      return End(slot);
    }
  }
  if (::connect(call.fd, reinterpret_cast<const sockaddr*>(&target_.address), target_.length) !=
          0 &&
      errno != EINPROGRESS) {
    Fail(ErrorKind::kConnect, errno == ECONNREFUSED
                                  ? std::string("connection refused")
                                  : std::string("connect: ") + std::strerror(errno));
    return End(slot);
  }
  if (tls_ && (call.ssl = tls_->Start(call.fd)) == nullptr) {
    Fail(ErrorKind::kTls, TlsFailure(nullptr));
    return End(slot);
  }
  // Edge-triggered, read and write at once: the descriptor is registered once and
  // never modified; closing it at the end of the call removes it.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
  event.data.u32 = slot;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, call.fd, &event) != 0) {
    Fail(ErrorKind::kIo, std::string("epoll_ctl: ") + std::strerror(errno));
    return End(slot);
  }
}

void Generator::OnEvent(uint32_t slot, uint32_t events) {
  Call& call = calls_[slot];
  if (call.fd < 0) return;
  if (call.ssl != nullptr) return TlsStep(slot);
  const std::string& request = workload_.request;
  if (call.sent < request.size() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) Send(slot);
  if (call.fd >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) {
    Receive(slot, (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
  }
}

void Generator::Send(uint32_t slot) {
  Call& call = calls_[slot];
  const std::string& request = workload_.request;
  while (call.sent < request.size()) {
    const ssize_t n =
        ::send(call.fd, request.data() + call.sent, request.size() - call.sent, MSG_NOSIGNAL);
    if (n > 0) {
      call.sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == ECONNREFUSED) {
      Fail(ErrorKind::kConnect, "connection refused");
    } else if (errno == ECONNRESET || errno == EPIPE) {
      Fail(ErrorKind::kReset, "connection reset");
    } else {
      Fail(ErrorKind::kIo, std::string("send: ") + std::strerror(errno));
    }
    return End(slot);
  }
}

// A short read drains the socket, unless the peer's close came with the data: no
// further edge would report it, so reading goes on until recv says so.
void Generator::Receive(uint32_t slot, bool peer_closed) {
  Call& call = calls_[slot];
  for (;;) {
    const ssize_t n = ::recv(call.fd, buffer_.data(), buffer_.size(), 0);
    if (n > 0) {
      const std::string_view piece(buffer_.data(), static_cast<size_t>(n));
      call.answer.append(piece);
      if (call.end_of_message.Feed(piece)) return Check(slot);
      if (static_cast<size_t>(n) < buffer_.size() && !peer_closed) return;
      continue;
    }
    if (n == 0) {
      Fail(ErrorKind::kClosed, "closed by the server before the end of the answer");
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return;
    } else if (errno == ECONNREFUSED) {
      Fail(ErrorKind::kConnect, "connection refused");
    } else if (errno == ECONNRESET) {
      Fail(ErrorKind::kReset, "connection reset");
    } else {
      Fail(ErrorKind::kIo, std::string("recv: ") + std::strerror(errno));
    }
    return End(slot);
  }
}

// Each step goes on until OpenSSL wants the socket readable or writable again; the edge
// of that event (the descriptor watches both) brings the call back here.
void Generator::TlsStep(uint32_t slot) {
  Call& call = calls_[slot];
  if (!call.handshaken) {
    ERR_clear_error();
    const int done = SSL_do_handshake(call.ssl);
    if (done != 1) {
      const int why = SSL_get_error(call.ssl, done);
      if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return;
      TlsFail(done, call);
      return End(slot);
    }
    call.handshaken = true;
    ++(SSL_session_reused(call.ssl) == 1 ? result_.tls_resumed : result_.tls_full);
  }
  const std::string& request = workload_.request;
  while (call.sent < request.size()) {
    size_t written = 0;
    ERR_clear_error();
    const int done =
        SSL_write_ex(call.ssl, request.data() + call.sent, request.size() - call.sent, &written);
    if (done != 1) {
      const int why = SSL_get_error(call.ssl, done);
      if (why == SSL_ERROR_WANT_WRITE || why == SSL_ERROR_WANT_READ) break;
      TlsFail(done, call);
      return End(slot);
    }
    call.sent += written;
  }
  for (;;) {
    size_t got = 0;
    ERR_clear_error();
    const int done = SSL_read_ex(call.ssl, buffer_.data(), buffer_.size(), &got);
    if (done != 1) {
      const int why = SSL_get_error(call.ssl, done);
      if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return;
      TlsFail(done, call);
      return End(slot);
    }
    const std::string_view piece(buffer_.data(), got);
    call.answer.append(piece);
    if (call.end_of_message.Feed(piece)) return Check(slot);
  }
}

void Generator::TlsFail(int result, Call& call) {
  const int why = SSL_get_error(call.ssl, result);
  if (why == SSL_ERROR_ZERO_RETURN) {
    ERR_clear_error();
    Fail(call.handshaken ? ErrorKind::kClosed : ErrorKind::kTls,
         call.handshaken ? "closed by the server before the end of the answer"
                         : "TLS: closed by the server during the handshake");
  } else if (why == SSL_ERROR_SYSCALL && errno == ECONNREFUSED) {
    Fail(ErrorKind::kConnect, "connection refused");
  } else if (why == SSL_ERROR_SYSCALL && (errno == ECONNRESET || errno == EPIPE)) {
    Fail(ErrorKind::kReset, "connection reset");
  } else if (why == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    Fail(ErrorKind::kIo, std::string("TLS: ") + std::strerror(errno));
  } else {
    Fail(ErrorKind::kTls, TlsFailure(call.ssl));
  }
}

void Generator::Check(uint32_t slot) {
  const Clock::time_point now = Clock::now();
  Call& call = calls_[slot];
  std::string version, server_host_name;
  int32_t server_port = 0;
  CallFields fields;
  ParameterList params;
  const MessageTable keys = AnswerTable(fields, server_port, server_host_name);
  const std::optional<Error> error = ParseMessage(call.answer, version, keys, params);
  if (version != keys::kVersionValue) {
    Fail(ErrorKind::kVersion, "the answer's version is \"" + tools::TerminalText(version) +
                                  "\", not \"" + std::string(keys::kVersionValue) + "\"");
  } else if (error) {
    Fail(ErrorKind::kUnreadable, "the answer does not parse: " + error->Description());
  } else if (workload_.expect_echo && Columns(params) != workload_.echoed) {
    const auto echoed = Columns(params);
    std::string what = "the answer's parameters are not the request's: ";
    size_t i = 0;
    while (i < echoed.size() && i < workload_.echoed.size() && echoed[i] == workload_.echoed[i]) {
      ++i;
    }
    if (i >= echoed.size()) {
      what += "parameter " + std::to_string(i + 1) + " is missing";
    } else if (i >= workload_.echoed.size()) {
      what += "parameter " + std::to_string(i + 1) + " was not sent";
    } else {
      what += "parameter " + std::to_string(i + 1) + " came back as " +
              tools::TerminalText(echoed[i].first) + "=" + tools::TerminalText(echoed[i].second);
    }
    Fail(ErrorKind::kEcho, std::move(what));
  } else {
    Succeed(slot, now);
  }
  End(slot);
}

void Generator::Fail(ErrorKind kind, std::string what) {
  ++result_.errors;
  live_.errors.store(result_.errors, std::memory_order_relaxed);
  const size_t index = static_cast<size_t>(kind);
  ++result_.errors_by_kind[index];
  if (result_.first_error.empty()) result_.first_error = what;
  if (result_.first_error_by_kind[index].empty())
    result_.first_error_by_kind[index] = std::move(what);
}

void Generator::Succeed(uint32_t slot, Clock::time_point now) {
  ++result_.answered;
  live_.answered.store(result_.answered, std::memory_order_relaxed);
  result_.latencies_ns.push_back(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - calls_[slot].due).count()));
}

void Generator::End(uint32_t slot) {
  Call& call = calls_[slot];
  Close(call);
  if (call.answer.capacity() > kReadBuffer) std::string().swap(call.answer);
  free_.push_back(slot);
}

void Generator::ExpireCalls(Clock::time_point now) {
  for (uint32_t slot = 0; slot < calls_.size(); ++slot) {
    if (calls_[slot].fd >= 0 && now - calls_[slot].due > call_timeout_) {
      Fail(ErrorKind::kTimeout, "no answer within the call time-out");
      End(slot);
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
                   const Workload& workload, const BenchOptions& options, const Share& share,
                   LiveCounts& live) {
  Generator generator(target, sources, workload, options, share, live);
  return generator.Run();
}

}  // namespace zorvanetic::bench_tool
