#include <gtest/gtest.h>

#include "util/process.hpp"
#include "util/sha256.hpp"
#include "support/support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

TEST(Process, OutputExitCodesAndLimits) {
  auto ok = util::run_process({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->out, "out");
  EXPECT_EQ(ok->err, "err");
  EXPECT_EQ(ok->exit_code, 3);
  EXPECT_FALSE(ok->ok());

  // Large output on both streams must not dead-lock the pipes.
  auto big = util::run_process({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->out.size(), 300000u);
  EXPECT_EQ(big->err.size(), 300000u);

  util::ProcessOptions quick;
  quick.timeout = std::chrono::milliseconds(200);
  auto hung = util::run_process({"sleep", "5"}, quick);
  ASSERT_TRUE(hung);
  EXPECT_TRUE(hung->timed_out);

  // Arguments are passed as they are, never through a shell.
  auto literal = util::run_process({"echo", "$(id); `x`"});
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->out, "$(id); `x`\n");

  EXPECT_FALSE(util::run_process({"/nonexistent/tool"}));
}

TEST(Sha256, BytesAndFiles) {
  EXPECT_EQ(util::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing_support::TempDir tmp;
  testing_support::write_file(tmp / "f", "abc");
  EXPECT_EQ(util::sha256_file(tmp / "f"), util::sha256_hex("abc"));
  EXPECT_FALSE(util::sha256_file(tmp / "missing"));
  EXPECT_FALSE(util::sha256_file(tmp.path()));
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(util::sha256_file(tmp / "fifo"));  // returns at once instead of blocking
}

// The streamed digest matches the one-shot one across read chunks, and an
// open descriptor is hashed from its start; what is not a regular file fails
// with its reason.
TEST(Sha256, StreamsAndDescriptors) {
  const std::string big(200'000, 'x');
  util::Sha256Stream stream;
  for (std::size_t at = 0; at < big.size(); at += 70'000) stream.add(std::string_view(big).substr(at, 70'000));
  EXPECT_EQ(stream.hex(), util::sha256_hex(big));

  testing_support::TempDir tmp;
  testing_support::write_file(tmp / "big", big);
  int fd = ::open((tmp / "big").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
  EXPECT_EQ(util::sha256_fd_or_errno(fd), util::sha256_hex(big));
  ::close(fd);
  int dir = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(util::sha256_fd_or_errno(dir), std::unexpected(EINVAL));
  ::close(dir);
  EXPECT_EQ(util::sha256_fd_or_errno(-1), std::unexpected(EBADF));
}

}  // namespace
