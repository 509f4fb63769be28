// The diagnostics package a user hands over when something went wrong: a
// folder "Corvane-诊断包-<stamp>" and its zip, written into a folder the user
// chooses, holding version.json (version, platform, folders, index counts),
// copies of the diagnostics folder's files, README.txt and manifest.json (size
// and SHA-256 of every file). It never holds asset files and is never sent
// anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace diagnostics {

// Builds the package in target (created with its parents) and returns the
// reply object; the caller holds the connection for the whole call.
Result<util::Json> export_package(std::string_view target, db::Conn& conn);

// Local time as "YYYYMMDD-HHMMSS"; the current milliseconds when the clock
// cannot be rendered.
std::string stamp();

// The first column of the first row of a counting query; 0 on any failure.
int64_t count(db::Conn& conn, std::string_view sql);

// Appends the "/"-separated path below root of every regular file under dir
// (links followed, names starting with "." left out; folders are descended
// into at their place in byte order of the names). The error is the
// operating system's text for a folder that cannot be listed.
Status walk(const std::filesystem::path& dir, const std::filesystem::path& root, std::vector<std::string>& out);

}  // namespace diagnostics
