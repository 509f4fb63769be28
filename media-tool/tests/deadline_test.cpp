// Waiting with a deadline: the main flow reads what was stored by then and
// never waits for work that outlives the limit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../src/common/deadline.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Deadline, ReadsTheResultStoredInTime) {
  auto cell = std::make_shared<thumb::Guarded<int>>(0);
  thumb::run_with_deadline(10s, [cell] { cell->with([](int& v) { v = 7; }); });
  EXPECT_EQ(cell->read(), 7);
}

TEST(Deadline, LateWorkCountsAsAbsentAndIsNotWaitedFor) {
  auto cell = std::make_shared<thumb::Guarded<int>>(0);
  auto started = std::chrono::steady_clock::now();
  thumb::run_with_deadline(50ms, [cell] {
    std::this_thread::sleep_for(1500ms);
    cell->with([](int& v) { v = 7; });
  });
  int seen = cell->read();
  EXPECT_EQ(seen, 0);
  // Generous: only a wait that joins the worker takes 1.5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
}

TEST(Deadline, WorkThatThrowsStoresNothingAndStillSignals) {
  auto cell = std::make_shared<thumb::Guarded<int>>(0);
  auto started = std::chrono::steady_clock::now();
  thumb::run_with_deadline(10s, [] { throw std::bad_alloc(); });
  EXPECT_EQ(cell->read(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
