/*
 * Spawns the executable with its standard output on a pipe and takes the URL and token from the
 * first line it prints. Calls then go over HTTP through libcurl, each carrying that token in a
 * header. If any step of the start fails, the URL and token stay empty, so callers check ready()
 * before invoking.
 */
#include "support/bridge_process.hpp"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

extern char** environ;

namespace testing_support {

BridgeProcess::BridgeProcess(const std::filesystem::path& exe) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string prog = exe.string();
  char* argv[] = {prog.data(), nullptr};
  // The destructor relies on -1 to skip its kill: kill(-1) would signal every process this user
  // may signal.
  if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  // The parent's write end is closed by now, so fgets meets end of file if the child exits without
  // printing, instead of blocking.
  out_ = ::fdopen(fds[0], "r");
  char line[512];
  if (pid_ > 0 && out_ && std::fgets(line, sizeof line, out_)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag >> url_ >> token_;
  }
}

BridgeProcess::~BridgeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_) std::fclose(out_);
}

unsigned BridgeProcess::port() const {
  // The last colon is the one before the port, as the first follows the scheme: a URL ending in
  // ":8123" gives 8123, an empty one 0.
  auto colon = url_.rfind(':');
  return colon == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(url_.substr(colon + 1)));
}

util::Json BridgeProcess::invoke(const std::string& name, const util::Json& args) {
  std::string body = util::dump_compact(args), reply;
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, ("X-Corvane-Token: " + token_).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  const std::string url = url_ + "/invoke/" + name;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only the pointer, so body must live until the transfer is done. Setting it also
  // makes the request a POST.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  // One reply may arrive in several pieces, hence the append; returning less than n * m would
  // abort the transfer. The plus turns the lambda into the plain function pointer that a variadic
  // call needs.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t n, size_t m, void* s) {
    static_cast<std::string*>(s)->append(p, n * m);
    return n * m;
  });
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) return util::Json{{"transport", curl_easy_strerror(rc)}};
  return util::parse_json(reply).value_or(util::Json{{"unreadable", reply}});
}

}  // namespace testing_support
