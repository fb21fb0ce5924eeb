#include "tools/kvsim/SimulatorLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kvsim {

namespace {
// Seconds from 1970-01-01 to 2000-01-01, both UTC.
constexpr double kLoggerEpoch = 946684800.0;
// How long to leave a hung-up line alone before looking again.
constexpr auto kHungUpRetry = std::chrono::milliseconds(50);

std::int32_t wholeSeconds(double clock) {
  return static_cast<std::int32_t>(std::clamp(std::floor(clock), -2147483648.0, 2147483647.0));
}
} // namespace

double loggerClockNow() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since1970).count() - kLoggerEpoch;
}

SimulatorLoop::SimulatorLoop(PseudoTerminal &line, SimulatedLogger &logger, LoggerProtocol &protocol,
                             LoopSettings settings)
    : line_(line), logger_(logger), protocol_(protocol), settings_(settings) {
  if (settings_.baud > 0)
    byteTime_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / settings_.baud));
  lastActivity_ = Clock::now();
}

void SimulatorLoop::note(const std::string &text) const {
  if (settings_.trace)
    std::fprintf(stderr, "kvsim: %s\n", text.c_str());
}

void SimulatorLoop::clearOutput() {
  output_.clear();
  outputSent_ = 0;
  holdAt_ = SIZE_MAX;
  holdUntil_.reset();
}

void SimulatorLoop::receive(const std::uint8_t *bytes, std::size_t count, std::int32_t now) {
  for (std::size_t i = 0; i < count && !hangUpPending_; ++i) {
    if (bytes[i] == wire::Start && !protocol_.inBlockWrite() && outputSent_ < output_.size()) {
      // A new command: what is still queued belongs to an exchange the host
      // gave up; on a cable it would have gone by unheard.
      note("new command: " + std::to_string(output_.size() - outputSent_) + " unsent bytes dropped");
      clearOutput();
    }
    Reaction reaction = protocol_.receive(bytes[i], now);
    for (const auto &text : reaction.notes)
      note(text);
    if (!reaction.out.empty() || !reaction.afterStore.empty()) {
      if (outputSent_ >= output_.size()) {
        // The line was idle: the first new byte leaves now at the earliest.
        clearOutput();
        nextByteAt_ = std::max(nextByteAt_, Clock::now());
      }
      output_.insert(output_.end(), reaction.out.begin(), reaction.out.end());
      if (!reaction.afterStore.empty()) {
        if (holdAt_ == SIZE_MAX && settings_.storeTimeMs > 0)
          holdAt_ = output_.size();
        output_.insert(output_.end(), reaction.afterStore.begin(), reaction.afterStore.end());
      }
    }
    hangUpPending_ = reaction.hangUp;
  }
}

void SimulatorLoop::sendAllowed(Clock::time_point now) {
  writeBlocked_ = false;
  while (outputSent_ < output_.size()) {
    if (outputSent_ == holdAt_) {
      // The bytes before the hold have left: the store time runs from when
      // the last of them is off the line.
      if (!holdUntil_)
        holdUntil_ = std::max(now, nextByteAt_) + std::chrono::milliseconds(settings_.storeTimeMs);
      if (now < *holdUntil_)
        return;
      nextByteAt_ = std::max(nextByteAt_, *holdUntil_);
      holdAt_ = SIZE_MAX;
      holdUntil_.reset();
    }
    std::size_t allowed = std::min(output_.size(), holdAt_) - outputSent_;
    if (settings_.baud > 0) {
      if (now < nextByteAt_)
        return;
      allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>((now - nextByteAt_) / byteTime_) + 1);
    }
    const ssize_t written =
        ::write(line_.masterFd(), output_.data() + outputSent_, std::min<std::size_t>(allowed, 4096));
    if (written < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        writeBlocked_ = true;
        return;
      }
      if (errno == EINTR)
        continue;
      if (errno == EIO) {
        // No host has the line open; what it would have read is lost, as on a cable.
        clearOutput();
        return;
      }
      throw std::runtime_error(std::string("cannot write to the pseudo-terminal: ") + std::strerror(errno));
    }
    outputSent_ += static_cast<std::size_t>(written);
    if (settings_.baud > 0)
      nextByteAt_ += byteTime_ * written;
    lastActivity_ = now;
  }
  clearOutput();
}

int SimulatorLoop::pollTimeout(Clock::time_point now, double clock) const {
  using std::chrono::milliseconds;
  auto ceilMs = [](Clock::duration d) {
    return static_cast<long long>(std::max<long long>(0, std::chrono::ceil<milliseconds>(d).count()));
  };
  long long timeout = 1000;
  if (outputSent_ < output_.size() && settings_.baud > 0 && !writeBlocked_)
    timeout = std::min(timeout, ceilMs(nextByteAt_ - now));
  if (holdUntil_)
    timeout = std::min(timeout, ceilMs(*holdUntil_ - now));
  if (!protocol_.idle())
    timeout = std::min(timeout, ceilMs(lastActivity_ + milliseconds(settings_.resetAfterMs) - now));
  if (const auto event = logger_.nextEvent())
    timeout = std::min(timeout, static_cast<long long>(std::max(0.0, std::ceil((*event - clock) * 1000))));
  if (now < lineQuietUntil_)
    timeout = std::min(timeout, ceilMs(lineQuietUntil_ - now));
  return static_cast<int>(timeout);
}

LoopEnd SimulatorLoop::run(int signalFd) {
  std::uint8_t buffer[4096];
  for (;;) {
    auto now = Clock::now();
    const double clock = loggerClockNow();
    if (const int logged = logger_.advanceTo(wholeSeconds(clock)); logged > 0)
      note("logged " + std::to_string(logged) + (logged == 1 ? " sample" : " samples"));

    if (!protocol_.idle() && outputSent_ >= output_.size() &&
        now - lastActivity_ >= std::chrono::milliseconds(settings_.resetAfterMs)) {
      protocol_.reset();
      note("unfinished command dropped after " + std::to_string(settings_.resetAfterMs) + " ms of silence");
    }

    sendAllowed(now);
    if (hangUpPending_ && outputSent_ >= output_.size()) {
      line_.hangUp();
      return LoopEnd::HangUp;
    }

    pollfd fds[2] = {{signalFd, POLLIN, 0}, {-1, 0, 0}};
    if (now >= lineQuietUntil_) {
      fds[1].fd = line_.masterFd();
      fds[1].events = static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0));
    }
    const int ready = ::poll(fds, 2, pollTimeout(now, clock));
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    }

    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const std::int32_t now32 = wholeSeconds(loggerClockNow());
        if (info.ssi_signo == SIGUSR1)
          note(logger_.pressStartButton(now32) ? "start button pressed: logging begins"
                                               : "start button pressed: the logger is not waiting for it");
        else if (info.ssi_signo == SIGUSR2)
          note(logger_.pressStopButton() ? "stop button pressed: logging ends"
                                         : "stop button pressed: not enabled or not logging");
        else
          return LoopEnd::Signal;
      }
    }

    if (fds[1].fd < 0)
      continue;
    if (fds[1].revents & POLLIN) {
      const ssize_t count = ::read(line_.masterFd(), buffer, sizeof buffer);
      if (count > 0) {
        hostSeen_ = true;
        lastActivity_ = Clock::now();
        receive(buffer, static_cast<std::size_t>(count), wholeSeconds(loggerClockNow()));
        continue;
      }
      if (count < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
        throw std::runtime_error(std::string("cannot read the pseudo-terminal: ") + std::strerror(errno));
    }
    if (fds[1].revents & (POLLHUP | POLLERR)) {
      // No host has the line open.
      if (settings_.exitOnClose && hostSeen_)
        return LoopEnd::Closed;
      lineQuietUntil_ = Clock::now() + kHungUpRetry;
    }
  }
}

} // namespace kvsim
