// The test bridge (corvane-bridge) as a child process of a test: started with
// the test's environment, its first line read for the address and token, and
// stopped (SIGTERM, reaped) when the owner goes away.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "util/json.hpp"

namespace testing_support {

class BridgeProcess {
 public:
  explicit BridgeProcess(const std::filesystem::path& exe);
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  bool ready() const { return !url_.empty() && !token_.empty(); }
  pid_t pid() const { return pid_; }
  const std::string& url() const { return url_; }  // http://127.0.0.1:PORT
  const std::string& token() const { return token_; }
  unsigned port() const;

  // POST /invoke/NAME with the token: the reply's JSON, or {"transport": text}
  // when no reply came, {"unreadable": body} when it was no JSON.
  util::Json invoke(const std::string& name, const util::Json& args);

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string url_, token_;
};

}  // namespace testing_support
