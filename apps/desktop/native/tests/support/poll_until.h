// Waiting for a condition that another process or thread makes true: polls it until it holds or a
// generous deadline passes, never sleeping for a guessed duration.
#pragma once

#include <chrono>
#include <thread>

namespace kestrovale::testing {

template <class Predicate>
bool poll_until(Predicate done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kestrovale::testing
