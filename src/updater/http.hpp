// The updater's HTTPS client over libcurl: one blocking GET at a time, TLS
// always verified (the system CA store, or the file named by
// CORVANE_UPDATE_CA_FILE, which tests use for their own CA), HTTPS only, at
// most 5 redirects, connect and per-transfer stall time-outs, no overall
// deadline, and the updater's user agent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {

struct HttpHead {
  long status = 0;
  // Header lines of the final response as (lower-case name, value).
  std::vector<std::pair<std::string, std::string>> headers;
  const std::string* header(std::string_view lower_name) const;
};

struct HttpOutcome {
  bool responded = false;  // the final response's header block arrived
  bool transfer_ok = false;
  std::string error;  // the client's text when the transfer failed
  HttpHead head;
};

class Agent {
 public:
  // connect_s: connect time-out; rw_s: how long a transfer may stall.
  Agent(long connect_s, long rw_s) : connect_s_(connect_s), rw_s_(rw_s) {}

  // Called with each body chunk of the final response; false stops the
  // transfer (the outcome then reports a failed transfer).
  using BodySink = std::function<bool(const HttpHead& head, std::string_view chunk)>;

  HttpOutcome get(const std::string& url, const std::vector<std::string>& header_lines, const BodySink& body) const;

  // "Corvane-Updater/<version> (<platform key>)"
  static std::string user_agent();

 private:
  long connect_s_;
  long rw_s_;
};

// The client the check (5 s, 6 s) and the download (6 s, 30 s) use.
Agent agent(long connect_s, long rw_s);

}  // namespace updater
