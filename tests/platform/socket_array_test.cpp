// Verify that the socket array creates, finds and destroys elements by index and re-raises their
// events with the index.
#include "zorvanetic/platform/socket/socket_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform_fixture.h"

namespace zorvanetic::testing {
namespace {

using platform::SocketArray;

// Sockets are held under an index, and their events come out of the array with that index as first
// argument. The first test checks the bookkeeping and compares the numbers of thrown errors with a
// table. The second runs a small server in which element 0 listens, each connection request is
// accepted on the lowest free index, and the Close handler destroys the element to free its index
// again.
int32_t Code(ErrorCode code) { return static_cast<int32_t>(code); }

// Gives 0 when nothing is thrown, so a missing error shows up as a mismatch for that case.
// Exceptions of other types pass through.
int32_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

TEST(SocketArrayTest, CreateFindDestroyAndTheirErrors) {
  EventLoop loop;
  SocketArray array(loop);
  EXPECT_EQ(array.LowestFreeIndex(), 1);
  Socket& zero = array.Create(0);
  EXPECT_EQ(array.Find(0), &zero);
  EXPECT_EQ(array.LowestFreeIndex(), 1);  // index 0 is never handed out
  array.Create(1);
  array.Create(2);
  array.Create(32767);
  EXPECT_EQ(array.Count(), 4);
  EXPECT_EQ(array.LowestFreeIndex(), 3);
  array.Destroy(1);
  EXPECT_FALSE(array.Exists(1));
  EXPECT_EQ(array.Find(1), nullptr);
  EXPECT_EQ(array.LowestFreeIndex(), 1);
  EXPECT_EQ(array.Count(), 3);

  // Indexes 0, 2 and 32767 exist at this point. The cases therefore hit used indexes, the values
  // just outside the range, and index 1, which was already destroyed.
  struct Case {
    std::function<void()> action;
    ErrorCode expected;
  };
  std::vector<Case> cases = {
      {[&] { array.Create(2); }, ErrorCode::kSocketIndexInUse},
      {[&] { array.Create(0); }, ErrorCode::kSocketIndexInUse},
      {[&] { array.Create(-1); }, ErrorCode::kInvalidSocketIndex},
      {[&] { array.Create(32768); }, ErrorCode::kInvalidSocketIndex},
      {[&] { array.Destroy(1); }, ErrorCode::kNoSuchSocketIndex},
      {[&] { array.Destroy(40000); }, ErrorCode::kNoSuchSocketIndex},
      {[&] { array[5]; }, ErrorCode::kNoSuchSocketIndex},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ErrorOf(cases[i].action), Code(cases[i].expected)) << "case " << i;
  }
  // Failed calls must leave the array unchanged.
  EXPECT_EQ(array.Count(), 3);
}

TEST(SocketArrayTest, EventsCarryTheElementIndexAndDestroyInsideCloseIsSafe) {
  EventLoop loop;
  SocketArray array(loop);
  Socket& listener = array.Create(0);
  listener.SetLocalPort(0);
  std::vector<int32_t> data_from;
  std::vector<int32_t> closed;
  array.ConnectionRequest.Add([&](int32_t index, int32_t request_id) {
    EXPECT_EQ(index, 0);
    // The listener occupies 0, so the first client gets 1 and the second 2.
    int32_t slot = array.LowestFreeIndex();
    array.Create(slot).Accept(request_id);
  });
  array.DataArrival.Add([&](int32_t index, int32_t) {
    data_from.push_back(index);
    array[index].GetData();
  });
  array.CloseEvent.Add([&](int32_t index) {
    closed.push_back(index);
    array.Destroy(index);  // the server frees the slot inside the element's own event
  });
  listener.Listen();
  uint16_t port = static_cast<uint16_t>(listener.LocalPort());
  RawConnection one, two;
  ASSERT_TRUE(one.Connect("127.0.0.1", port));
  // Waiting for each element before the next connect fixes which client owns which index.
  ASSERT_TRUE(WaitFor(loop, [&] { return array.Exists(1); }));
  ASSERT_TRUE(two.Connect("127.0.0.1", port));
  ASSERT_TRUE(WaitFor(loop, [&] { return array.Exists(2); }));
  // The second client sends first, so the expected order {2, 1} shows that the index follows the
  // element and not the order of arrival.
  ASSERT_TRUE(two.Send("b"));
  ASSERT_TRUE(WaitFor(loop, [&] { return data_from.size() == 1; }));
  ASSERT_TRUE(one.Send("a"));
  ASSERT_TRUE(WaitFor(loop, [&] { return data_from.size() == 2; }));
  EXPECT_EQ(data_from, (std::vector<int32_t>{2, 1}));
  // A reset must reach the Close handler just as the orderly close below does, since only that
  // handler destroys the element.
  one.Reset();
  ASSERT_TRUE(WaitFor(loop, [&] { return !array.Exists(1); }));
  EXPECT_EQ(array.LowestFreeIndex(), 1);
  two.Close();
  ASSERT_TRUE(WaitFor(loop, [&] { return !array.Exists(2); }));
  EXPECT_EQ(closed, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(array.Count(), 1);
}

}  // namespace
}  // namespace zorvanetic::testing
