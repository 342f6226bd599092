/*
 * Keeps a text file of "[header]" records and edits it as a whole. Parse splits the text into
 * records and Format joins them again, giving the same text except that an unfinished last line
 * gains its newline. Update runs read, edit and write under a lock, while Read takes no lock and
 * relies on the file being replaced by a rename. System call failures end in Fail, which throws an
 * Error carrying the errno text.
 */
#include "surface/runtime/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "zorvanetic/automation/error.h"

namespace zorvanetic::surface {
namespace {

// Reads errno itself, so a caller must get here before another call can overwrite the failed one's
// value.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw Error(ErrorCode::kRegistryFailure,
              "Registry failure: cannot " + what + " " + path + " (" + std::strerror(errno) + ")");
}

// A descriptor closed on scope exit.
class Fd {
 public:
  // Takes ownership of the descriptor. A negative one is accepted, so the result of open can be
  // wrapped first and checked afterwards.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Appends to `out` and returns false with the cause in errno. A missing file counts as success and
// leaves `out` as it was.
bool ReadFile(const std::string& path, std::string* out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT;  // no file yet: empty
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text: if 4096 of 10000 bytes go out, the next round offers
    // the remaining 5904.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write", path);
    done += static_cast<size_t>(n);
  }
}

void WriteAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target because a rename cannot cross file systems. The
  // process id keeps the names of different processes apart.
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("create", temp);
    try {
      WriteAll(fd.get(), text, temp);
      // The data must reach the disk before the rename, or a crash could leave the registry's name
      // on an incomplete file.
      if (::fsync(fd.get()) != 0) Fail("flush", temp);
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // The unlink may change errno, and the message should give the reason the rename failed.
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    Fail("replace", path);
  }
}

}  // namespace

// The first line with exactly this key wins, and the value starts after the first '=': "a=b=c"
// gives "b=c" for "a". An empty value comes back as an empty string, a missing key as nullopt.
std::optional<std::string> RegistryRecord::Value(std::string_view key) const {
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || std::string_view(line).substr(0, eq) != key) continue;
    std::string value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  return std::nullopt;
}

// Appends without looking for an earlier line of the same key, which Value would still prefer. A
// newline inside the value would become a separate line at the next Parse.
void RegistryRecord::Add(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  line += value;
  line += '\n';
  lines.push_back(std::move(line));
}

// The pointer leads into `records`, so adding or erasing records may invalidate it.
const RegistryRecord* RegistryContents::Find(std::string_view header) const {
  for (const RegistryRecord& record : records) {
    if (record.header == header) return &record;
  }
  return nullptr;
}

std::string Registry::DefaultPath() {
  if (const char* path = std::getenv("ZORVANETIC_REGISTRY"); path != nullptr && *path != 0) {
    return path;
  }
  // A relative XDG_DATA_HOME is passed over, and an empty one fails the same test.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::string(data) + "/zorvanetic/registry";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/zorvanetic/registry";
}

RegistryContents Registry::Parse(std::string_view text) {
  RegistryContents contents;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // `end` moves past the newline so that the line keeps it. For "a\nb" the lines are "a\n" and
    // "b".
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(pos, end - pos));
    pos = end;
    std::string_view bare = line;
    if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
    // The size test keeps a lone "[" from passing as both brackets. Anything outside the brackets,
    // even a blank, makes this an ordinary line.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
      contents.records.push_back({std::string(bare.substr(1, bare.size() - 2)), {}});
    } else if (contents.records.empty()) {
      contents.preamble += line;
    } else {
      contents.records.back().lines.push_back(std::move(line));
    }
  }
  return contents;
}

std::string Registry::Format(const RegistryContents& contents) {
  std::string text = contents.preamble;
  // An edited preamble may lack its newline, and the first header would then run into its last
  // line and no longer be recognised.
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (const RegistryRecord& record : contents.records) {
    text += "[" + record.header + "]\n";
    for (const std::string& line : record.lines) {
      text += line;
      if (line.empty() || line.back() != '\n') text += '\n';
    }
  }
  return text;
}

RegistryContents Registry::Read() const {
  std::string text;
  if (!ReadFile(path_, &text)) Fail("read", path_);
  return Parse(text);
}

void Registry::Update(const std::function<void(RegistryContents&)>& edit) {
  std::error_code ignored;
  std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  // The error can be ignored here because a missing directory makes the opening of the lock file
  // fail just below.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  // The lock needs a file of its own: the rename puts a new file under the registry's name, so a
  // lock on the old one would not stop a process that opens the new one.
  std::string lock_path = path_ + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) Fail("open", lock_path);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) Fail("lock", lock_path);
  }
  std::string before;
  if (!ReadFile(path_, &before)) Fail("read", path_);
  RegistryContents contents = Parse(before);
  // If the edit throws, nothing has been written yet and the descriptor's destructor gives up the
  // lock.
  edit(contents);
  std::string after = Format(contents);
  if (after == before) return;  // nothing to change: the file stays as it is (or absent)
  WriteAtomically(path_, after);
}  // the lock goes with the descriptor

}  // namespace zorvanetic::surface
