// kvsim as a real process on its pseudo-terminal, driven with the raw bytes
// a host sends: one byte at a time, each answered before the next.

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 15000; // generous: the machine is shared and the build sanitized

int remainingMs(Clock::time_point deadline) {
  return static_cast<int>(std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

/// A kvsim process: its pseudo-terminal path from the first line of its
/// output, its standard error in a file.
class SimProcess {
public:
  SimProcess(const kvtest::TempDir &dir, std::vector<std::string> args)
      : errorFile_(dir.file("kvsim.err").toStdString()) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = KV_BIN_DIR "/kvsim";
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (auto &arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (result != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start kvsim");
    }
    output_ = out[0];
  }

  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
      ::close(output_);
  }

  /// The first line of standard output, or empty when none came in time.
  std::string firstLine() {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    char c = 0;
    while (remainingMs(deadline) > 0) {
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, remainingMs(deadline)) <= 0)
        break;
      if (::read(output_, &c, 1) != 1)
        break;
      if (c == '\n')
        return line;
      line += c;
    }
    return {};
  }

  /// Exit status, -signal when killed, or -1000 when it did not end in time.
  int waitExit() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      if (remainingMs(deadline) == 0)
        return -1000;
      ::poll(nullptr, 0, 20);
    }
  }

  int terminate() {
    ::kill(pid_, SIGTERM);
    return waitExit();
  }

  std::string errors() const { return kvtest::readFile(QString::fromStdString(errorFile_)).toStdString(); }

private:
  std::string errorFile_;
  pid_t pid_ = -1;
  int output_ = -1;
};

/// The host's end of the line, in raw mode.
class HostLine {
public:
  explicit HostLine(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
      throw std::runtime_error("cannot open " + path);
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ~HostLine() { close(); }
  void close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  void send(const Bytes &bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the line failed");
  }

  /// Up to count bytes, fewer only when the time-out passes first.
  Bytes read(std::size_t count, int timeoutMs = kTimeoutMs) {
    Bytes bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count) {
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, remainingMs(deadline)) <= 0 || !(fd.revents & POLLIN))
        break;
      std::uint8_t buffer[65536];
      const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (got <= 0)
        break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

  /// Sends each byte and waits for its one-byte answer, as the host does.
  Bytes exchange(const Bytes &bytes) {
    Bytes answers;
    for (std::uint8_t byte : bytes) {
      send({byte});
      const Bytes answer = read(1);
      if (answer.empty())
        break;
      answers.push_back(answer[0]);
    }
    return answers;
  }

  Bytes command(std::uint8_t letter) { return exchange({0x01, 0x85, letter}); }

  /// True once the simulator's side has gone: the line reports a hang-up.
  bool waitHangUp() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (remainingMs(deadline) > 0) {
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, remainingMs(deadline)) <= 0)
        return false;
      if (fd.revents & (POLLHUP | POLLERR))
        return true;
      std::uint8_t buffer[256];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno == EIO))
        return true;
    }
    return false;
  }

private:
  int fd_ = -1;
};

Bytes ack(std::uint8_t letter) {
  return {0x06, 0x85, letter};
}

Bytes concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes fileBytes(const QString &path) {
  const QByteArray data = kvtest::readFile(path);
  return Bytes(data.begin(), data.end());
}

// Options that make the built memory the same in every run.
std::vector<std::string> fixed(std::vector<std::string> args) {
  for (const char *arg : {"--freeze", "--start", "2026-06-01 12:00:00Z"})
    args.emplace_back(arg);
  return args;
}

/// The memory kvsim builds for these options, as --save-image writes it.
Bytes builtImage(const kvtest::TempDir &dir, std::vector<std::string> args) {
  const QString file = dir.file("expected.img");
  args.push_back("--save-image");
  args.push_back(file.toStdString());
  SimProcess process(dir, args);
  EXPECT_EQ(process.waitExit(), 0) << process.errors();
  return fileBytes(file);
}

} // namespace

TEST(SimProcess, IdentifyAnswersByGeneration) {
  struct Case {
    std::vector<std::string> args;
    Bytes answer; // minor, major, memory size in KiB
  };
  const Case cases[] = {
      {{"--generation", "0", "--memory", "2"}, {0, 2, 2}},
      {{"--generation", "1", "--memory", "8"}, {0, 20, 8}},
      {{"--generation", "2"}, {0, 55, 32}},
      {{"--generation", "3", "--memory", "128"}, {0, 85, 128}},
      {{"--firmware", "42.7"}, {7, 42, 32}},
  };
  for (const Case &c : cases) {
    kvtest::TempDir dir;
    SimProcess sim(dir, c.args);
    HostLine line(sim.firstLine());
    EXPECT_EQ(line.command('P'), ack('P')) << c.args[1];
    EXPECT_EQ(line.exchange({0x37, 0x37, 0x37}), c.answer) << c.args[1];
    EXPECT_EQ(sim.terminate(), 0) << sim.errors();
  }
}

TEST(SimProcess, FullMemoryReadGivesTheImage) {
  struct Case {
    std::vector<std::string> args;
    std::size_t size;
  };
  const Case cases[] = {
      {fixed({"--generation", "1", "--memory", "8", "--samples", "3000"}), 8192},
      {fixed({"--generation", "2", "--memory", "128", "--samples", "full", "--wave", "ramp:-20,60,5000"}),
       131072},
  };
  for (const Case &c : cases) {
    kvtest::TempDir dir;
    const Bytes expected = builtImage(dir, c.args);
    ASSERT_EQ(expected.size(), c.size);
    SimProcess sim(dir, c.args);
    HostLine line(sim.firstLine());
    ASSERT_EQ(line.command('s'), ack('s'));
    const Bytes memory = line.read(c.size);
    ASSERT_EQ(memory.size(), c.size);
    EXPECT_TRUE(memory == expected);
    // Nothing follows the block: the next command's acknowledgement comes first.
    EXPECT_EQ(line.command('P'), ack('P'));
    EXPECT_EQ(sim.terminate(), 0) << sim.errors();
  }
}

TEST(SimProcess, GenerationZeroSendsABurstForEachPoll) {
  kvtest::TempDir dir;
  const std::vector<std::string> args = fixed({"--generation", "0", "--memory", "8", "--burst", "100"});
  const Bytes expected = builtImage(dir, args);
  SimProcess sim(dir, args);
  HostLine line(sim.firstLine());

  // Unpolled, the logger sends nothing: a new frame is answered at once.
  ASSERT_EQ(line.command('S'), ack('S'));
  ASSERT_EQ(line.exchange({0x01}), Bytes{0x06});
  ASSERT_EQ(line.exchange({0x85, 'S'}), (Bytes{0x85, 'S'}));
  // One poll, one burst, and not a byte more.
  line.send({0x37});
  EXPECT_EQ(line.read(100), Bytes(expected.begin(), expected.begin() + 100));
  EXPECT_EQ(line.exchange({0x01}), Bytes{0x06});

  // The whole memory, poll by poll.
  ASSERT_EQ(line.exchange({0x85, 'S'}), (Bytes{0x85, 'S'}));
  Bytes memory;
  while (memory.size() < expected.size()) {
    line.send({0x37});
    const Bytes burst = line.read(std::min<std::size_t>(100, expected.size() - memory.size()));
    ASSERT_FALSE(burst.empty()) << "no burst after " << memory.size() << " bytes";
    memory.insert(memory.end(), burst.begin(), burst.end());
  }
  EXPECT_TRUE(memory == expected);
  EXPECT_EQ(sim.terminate(), 0) << sim.errors();
}

TEST(SimProcess, BlockWriteEchoesEachByteAndLandsInMemory) {
  kvtest::TempDir dir;
  const QString saved = dir.file("saved.img");
  SimProcess sim(dir, fixed({"--generation", "1", "--memory", "4", "--save-on-exit", saved.toStdString()}));
  HostLine line(sim.firstLine());

  Bytes calibration(44);
  for (std::size_t i = 0; i < calibration.size(); ++i)
    calibration[i] = static_cast<std::uint8_t>(0xC0 + i);
  calibration[10] = 0x01; // a frame start byte inside a block is data
  ASSERT_EQ(line.command('K'), ack('K'));
  EXPECT_EQ(line.exchange(calibration), calibration);
  EXPECT_EQ(line.read(1), Bytes{0x04});

  ASSERT_EQ(line.command('c'), ack('c'));
  const Bytes block = line.read(50);
  ASSERT_EQ(block.size(), 50u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 44), calibration);

  EXPECT_EQ(sim.terminate(), 0) << sim.errors();
  const Bytes memory = fileBytes(saved);
  ASSERT_EQ(memory.size(), 4096u);
  EXPECT_EQ(Bytes(memory.begin() + 48, memory.begin() + 92), calibration);

  // The saved memory is the next run's logger.
  SimProcess again(dir, {"--generation", "1", "--freeze", "--image", saved.toStdString()});
  HostLine next(again.firstLine());
  ASSERT_EQ(next.command('s'), ack('s'));
  EXPECT_TRUE(next.read(4096) == memory);
  EXPECT_EQ(again.terminate(), 0) << again.errors();
}

TEST(SimProcess, StartCommandBeginsLogging) {
  kvtest::TempDir dir;
  SimProcess sim(dir, {"--generation", "2", "--memory", "2", "--state", "stopped"});
  HostLine line(sim.firstLine());
  Bytes header(48, 0);
  const auto now = static_cast<std::int32_t>(time(nullptr) - 946684800);
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((now - 1) >> (8 * i));
    header[static_cast<std::size_t>(9 + i)] = static_cast<std::uint8_t>(now >> (8 * i));
  }
  header[4] = 60;
  header[6] = 0x02; // replace the oldest samples
  std::memcpy(header.data() + 13, "Started", 7);
  ASSERT_EQ(line.command('N'), ack('N'));
  EXPECT_EQ(line.exchange(header), header);
  EXPECT_EQ(line.read(1), Bytes{0x04});

  ASSERT_EQ(line.command('s'), ack('s'));
  const Bytes memory = line.read(2048);
  ASSERT_EQ(memory.size(), 2048u);
  EXPECT_EQ(memory[6], 0x82);                       // logging, replace oldest
  EXPECT_EQ(memory[7] | (memory[8] << 8), 353 + 2); // the first sample, taken at once
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(memory.data() + 13)), "Started");
  EXPECT_EQ(sim.terminate(), 0) << sim.errors();
}

TEST(SimProcess, InjectedFaultsOnTheWire) {
  kvtest::TempDir dir;
  auto start = [&](const char *fault) {
    return std::make_unique<SimProcess>(
        dir, std::vector<std::string>{"--generation", "1", "--memory", "8", "--fault", fault});
  };
  {
    SCOPED_TRACE("no-answer");
    auto sim = start("no-answer@1");
    HostLine line(sim->firstLine());
    line.send({0x01});
    // The second frame's acknowledgement is the first byte on the line.
    EXPECT_EQ(line.command('P'), ack('P'));
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("nak");
    auto sim = start("nak@1");
    HostLine line(sim->firstLine());
    EXPECT_EQ(line.command('c'), (Bytes{0x15, 0x85, 'c'}));
    EXPECT_EQ(line.command('P'), ack('P')); // the refused command sent no block
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("short-identify");
    auto sim = start("short-identify");
    HostLine line(sim->firstLine());
    ASSERT_EQ(line.command('P'), ack('P'));
    EXPECT_EQ(line.exchange({0x37, 0x37}), (Bytes{0, 20}));
    line.send({0x37});
    EXPECT_EQ(line.command('A').front(), 0x06);
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("extra-bytes");
    auto sim = start("extra-bytes:c");
    HostLine line(sim->firstLine());
    ASSERT_EQ(line.command('c'), ack('c'));
    const Bytes block = line.read(54);
    ASSERT_EQ(block.size(), 54u);
    EXPECT_EQ(Bytes(block.begin() + 50, block.end()), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("stop-block");
    auto sim = start("stop-block:s");
    HostLine line(sim->firstLine());
    ASSERT_EQ(line.command('c'), ack('c'));
    EXPECT_EQ(line.read(50).size(), 50u);
    ASSERT_EQ(line.command('s'), ack('s'));
    EXPECT_EQ(line.read(4096).size(), 4096u);
    EXPECT_EQ(line.command('P'), ack('P'));
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("bad-echo");
    auto sim = start("bad-echo");
    HostLine line(sim->firstLine());
    ASSERT_EQ(line.command('K'), ack('K'));
    const Bytes echo = line.exchange(Bytes(23, 0x5A));
    EXPECT_EQ(echo, concat(Bytes(22, 0x5A), Bytes{0xA5}));
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("no-terminator");
    auto sim = start("no-terminator@1");
    HostLine line(sim->firstLine());
    ASSERT_EQ(line.command('K'), ack('K'));
    EXPECT_EQ(line.exchange(Bytes(44, 0x33)), Bytes(44, 0x33));
    EXPECT_EQ(line.command('P'), ack('P'));
    EXPECT_EQ(sim->terminate(), 0);
  }
  {
    SCOPED_TRACE("hangup");
    auto sim = start("hangup:s");
    HostLine line(sim->firstLine());
    ASSERT_EQ(line.command('c'), ack('c'));
    EXPECT_EQ(line.read(50).size(), 50u);
    line.send({0x01, 0x85, 's'});
    EXPECT_TRUE(line.waitHangUp());
    EXPECT_EQ(sim->waitExit(), 0);
    EXPECT_NE(sim->errors().find("hung up"), std::string::npos) << sim->errors();
  }
}

TEST(SimProcess, LineSpeedPacesTheAnswers) {
  kvtest::TempDir dir;
  SimProcess sim(dir, {"--generation", "1", "--baud", "2400"});
  HostLine line(sim.firstLine());
  ASSERT_EQ(line.exchange({0x01, 0x85}), (Bytes{0x06, 0x85}));
  const auto begin = Clock::now();
  line.send({'c'});
  const Bytes answer = line.read(51);
  const auto elapsed = Clock::now() - begin;
  ASSERT_EQ(answer.size(), 51u);
  EXPECT_EQ(answer[0], 'c');
  // At 2400 baud a byte takes 1/240 s: the echo and the 50-byte block cannot
  // arrive in less than 50 byte times after the letter was sent.
  EXPECT_GE(elapsed, std::chrono::microseconds(50 * 1000000 / 240));
  EXPECT_EQ(sim.terminate(), 0) << sim.errors();
}

TEST(SimProcess, RegistersAsComPortWhileRunning) {
  kvtest::TempDir dir;
  SimProcess sim(dir, {"--com", "7"});
  const std::string path = sim.firstLine();
  ASSERT_FALSE(path.empty()) << sim.errors();
  kv::TIniFile ini(kv::settingsFileName());
  EXPECT_EQ(ini.readString("Ports", "COM7", "").toStdString(), path);
  EXPECT_EQ(sim.terminate(), 0) << sim.errors();
  ini.reload();
  EXPECT_FALSE(ini.valueExists("Ports", "COM7"));
}

TEST(SimProcess, EndsWhenTheHostClosesTheLine) {
  kvtest::TempDir dir;
  SimProcess sim(dir, {"--exit-on-close"});
  {
    HostLine line(sim.firstLine());
    EXPECT_EQ(line.command('P'), ack('P'));
  }
  EXPECT_EQ(sim.waitExit(), 0) << sim.errors();
}

TEST(SimProcess, CommandLineErrorsAndHelp) {
  kvtest::TempDir dir;
  SimProcess bad(dir, {"--generation", "7"});
  EXPECT_EQ(bad.waitExit(), 2);
  EXPECT_NE(bad.errors().find("--generation"), std::string::npos) << bad.errors();
  SimProcess refused(dir, {"--generation", "1", "--samples", "99999"});
  EXPECT_EQ(refused.waitExit(), 2);
  EXPECT_NE(refused.errors().find("do not fit"), std::string::npos) << refused.errors();
  SimProcess help(dir, {"--help"});
  EXPECT_EQ(help.firstLine(), "Usage: kvsim [OPTION]...");
  EXPECT_EQ(help.waitExit(), 0);
}
