/*
 * Finds a connection parked by one listener again from another socket of the same loop, by its
 * request id. The listener's parked_ holds the connection, and one directory shared by the
 * process, under a mutex, maps the id to that listener. Park fills both maps; Take, Close and the
 * destructor clear both, so an id in the directory leads to a living listener.
 */
#include "platform/socket/parked_connections.h"

#include <limits>
#include <mutex>
#include <utility>

namespace zorvanetic::platform {
namespace {

// Which listener keeps each parked connection, for every loop of the process.
struct Directory {
  std::mutex mutex;
  std::unordered_map<int32_t, ParkedConnections*> owners;
  int32_t last_id = 0;
};

Directory& TheDirectory() {
  static Directory directory;
  return directory;
}

}  // namespace

// The ids leave the directory first; the connections close when parked_ is destroyed, after the
// lock is released.
ParkedConnections::~ParkedConnections() {
  Directory& directory = TheDirectory();
  std::lock_guard lock(directory.mutex);
  for (auto& [id, connection] : parked_) directory.owners.erase(id);
}

int32_t ParkedConnections::Park(ParkedConnection connection) {
  Directory& directory = TheDirectory();
  std::lock_guard lock(directory.mutex);
  int32_t& id = directory.last_id;
  do {
    // After 2147483647 comes 1, so ids stay above zero; one still parked is skipped: with 1 taken,
    // the next is 2.
    id = id == std::numeric_limits<int32_t>::max() ? 1 : id + 1;
  } while (directory.owners.contains(id));
  directory.owners.emplace(id, this);
  parked_.emplace(id, std::move(connection));
  return id;
}

void ParkedConnections::Close(int32_t request_id) {
  auto it = parked_.find(request_id);
  if (it == parked_.end()) return;
  {
    Directory& directory = TheDirectory();
    std::lock_guard lock(directory.mutex);
    directory.owners.erase(request_id);
  }
  parked_.erase(it);  // closes the connection
}

std::optional<ParkedConnection> ParkedConnections::Take(int32_t request_id, const EventLoop& loop) {
  Directory& directory = TheDirectory();
  std::lock_guard lock(directory.mutex);
  auto owner = directory.owners.find(request_id);
  // Another loop's id is refused before its parked_ is touched: Close searches that map without
  // the mutex.
  if (owner == directory.owners.end() || &owner->second->loop_ != &loop) return std::nullopt;
  ParkedConnections& keeper = *owner->second;
  directory.owners.erase(owner);
  auto it = keeper.parked_.find(request_id);
  // Moving leaves the stored descriptor at -1, so the erase below closes nothing.
  std::optional<ParkedConnection> connection(std::move(it->second));
  keeper.parked_.erase(it);
  return connection;
}

std::optional<asio::ip::tcp::endpoint> ParkedConnections::PeerOf(int32_t request_id,
                                                                 const EventLoop& loop) {
  Directory& directory = TheDirectory();
  std::lock_guard lock(directory.mutex);
  auto owner = directory.owners.find(request_id);
  if (owner == directory.owners.end() || &owner->second->loop_ != &loop) return std::nullopt;
  auto it = owner->second->parked_.find(request_id);
  if (it == owner->second->parked_.end()) return std::nullopt;
  return it->second.peer;
}

}  // namespace zorvanetic::platform
