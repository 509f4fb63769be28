// Hands work to the GLib main loop of the main thread, from any thread.
// Work posted from one thread runs in the order it was posted.
#pragma once

#include <functional>
#include <string>

#include "state/state.hpp"

namespace shell {

void post_to_main(std::function<void()> work);

// An event sink that serialises each payload on the emitting thread and
// delivers (name, payload JSON) on the main loop.
class MainLoopSink final : public state::EventSink {
 public:
  using Deliver = std::function<void(const std::string& event, const std::string& payload_json)>;
  explicit MainLoopSink(Deliver deliver) : deliver_(std::move(deliver)) {}
  void emit(std::string_view event, const util::Json& payload) override;

 private:
  Deliver deliver_;
};

}  // namespace shell
