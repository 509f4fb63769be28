#include "updater/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "db/locations.hpp"
#include "updater/feed.hpp"

namespace updater {

const std::string* HttpHead::header(std::string_view lower_name) const {
  const std::string* found = nullptr;
  for (const auto& [n, v] : headers)
    if (n == lower_name) found = &v;
  return found;
}

std::string Agent::user_agent() { return "Corvane-Updater/" + current_version() + " (" + platform_key() + ")"; }

Agent agent(long connect_s, long rw_s) { return Agent(connect_s, rw_s); }

namespace {

struct Transfer {
  const Agent::BodySink* body = nullptr;
  HttpHead head;          // the response being received
  bool head_done = false;  // its header block ended and it is the final one
};

bool is_followed_redirect(const HttpHead& h) {
  long s = h.status;
  return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && h.header("location");
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->head = HttpHead{};
    t->head_done = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (std::size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        code = code * 10 + (line[i] - '0');
      t->head.status = code;
    }
  } else if (line.empty()) {
    if (t->head.status >= 200 && !is_followed_redirect(t->head)) t->head_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->head.headers.emplace_back(std::move(name), std::string(value));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->head_done) return size * n;  // body of an interim response
  if (t->body && *t->body && !(*t->body)(t->head, std::string_view(data, size * n))) return 0;
  return size * n;
}

}  // namespace

HttpOutcome Agent::get(const std::string& url, const std::vector<std::string>& header_lines,
                       const BodySink& body) const {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpOutcome out;
  CURL* h = curl_easy_init();
  if (!h) {
    out.error = "cannot create an HTTP client";
    return out;
  }
  Transfer t;
  t.body = &body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* list = nullptr;
  for (const auto& l : header_lines) list = curl_slist_append(list, l.c_str());
  const std::string ua = user_agent();

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_USERAGENT, ua.c_str());
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  // The feed is the only source of trust for what gets installed: HTTPS only,
  // on the first request and on every redirect, and the peer always verified.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  auto ca = db::product_env("CORVANE_UPDATE_CA_FILE");
  if (ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca->c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect_s_);
  // A transfer that moves no byte for rw_s seconds has timed out.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, rw_s_);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  out.transfer_ok = rc == CURLE_OK;
  if (!out.transfer_ok) out.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  out.responded = t.head_done && rc != CURLE_TOO_MANY_REDIRECTS;
  out.head = std::move(t.head);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return out;
}

}  // namespace updater
