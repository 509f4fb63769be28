// Typed extraction of a command's arguments from its JSON object by camelCase
// key. Errors name the key and the command, so the page learns which argument
// was wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/models.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace commands {

class Args {
 public:
  Args(std::string_view command, util::Json object) : command_(command), obj_(std::move(object)) {}

  // Required values: a missing key or null fails.
  Result<int64_t> i64(std::string_view key) const;
  Result<uint64_t> count(std::string_view key) const;  // non-negative whole number
  Result<double> f64(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::string> str(std::string_view key) const;
  Result<std::vector<std::string>> str_list(std::string_view key) const;
  Result<std::vector<int64_t>> i64_list(std::string_view key) const;
  Result<util::Json> value(std::string_view key) const;  // any JSON value but null
  Result<util::Json> any(std::string_view key) const;    // any JSON value, null included
  // Canvas updates: an array whose items are {"node_key", "x", "y"} objects or
  // [key, x, y] arrays, in any mix.
  Result<std::vector<models::NodePosUpdate>> node_pos_updates(std::string_view key) const;

  // Optional values: a missing key and null both give nothing.
  Result<std::optional<int64_t>> opt_i64(std::string_view key) const;
  Result<std::optional<uint64_t>> opt_count(std::string_view key) const;
  Result<std::optional<bool>> opt_boolean(std::string_view key) const;
  Result<std::optional<std::string>> opt_str(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> opt_str_list(std::string_view key) const;
  Result<std::optional<util::Json>> opt_value(std::string_view key) const;

  // Wraps a reader's error for a key in the command's argument error text.
  std::string error_for(std::string_view key, std::string_view detail) const;

  const util::Json& object() const { return obj_; }
  std::string_view command() const { return command_; }

 private:
  const util::Json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string command_;
  util::Json obj_;
};

// "invalid type: <what the value is>, expected <what was expected>"
std::string invalid_type_text(const util::Json& v, std::string_view expected);

}  // namespace commands
