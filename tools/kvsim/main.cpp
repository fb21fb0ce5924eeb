// kvsim: a Kalvor logger on a pseudo-terminal, for tests, demos and trying
// the software without a logger. See kvsim --help.

#include "platform/Paths.h"
#include "platform/Version.h"
#include "tools/kvsim/ComPortRegistration.h"
#include "tools/kvsim/ImageBuilder.h"
#include "tools/kvsim/Options.h"
#include "tools/kvsim/PseudoTerminal.h"
#include "tools/kvsim/SimulatorLoop.h"

#include <QSaveFile>
#include <QString>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace kvsim;

std::vector<std::uint8_t> readImageFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    throw std::runtime_error("cannot read " + path);
  return bytes;
}

void writeImageFile(const std::string &path, std::span<const std::uint8_t> memory) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char *>(memory.data()), static_cast<qint64>(memory.size())) !=
          static_cast<qint64>(memory.size()) ||
      !file.commit())
    throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
}

const char *stateText(std::uint8_t flags) {
  if (flags & flag::Logging)
    return "logging";
  if (flags & flag::Waiting)
    return (flags & flag::StartButton) ? "waiting for its start button" : "waiting for its start time";
  return "stopped";
}

int run(const Options &options) {
  const std::int32_t now = static_cast<std::int32_t>(std::floor(loggerClockNow()));
  SimulatedLogger logger = options.imageFile ? loadLogger(readImageFile(*options.imageFile), options.setup)
                                             : buildLogger(options.setup, now);
  logger.setFrozen(options.freeze);
  logger.setFixedRaw(options.fixedRaw);
  if (!options.freeze)
    logger.advanceTo(now);
  if (options.saveImage) {
    writeImageFile(*options.saveImage, logger.image().memory());
    return 0;
  }

  // Signals arrive through a descriptor in the poll loop, so every way out
  // runs the same clean-up (unregister the port, save the memory).
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
    sigaddset(&endSignals, signal);
  if (sigprocmask(SIG_BLOCK, &endSignals, nullptr) != 0)
    throw std::runtime_error("cannot block signals");
  std::signal(SIGPIPE, SIG_IGN);
  const int signalFd = signalfd(-1, &endSignals, SFD_CLOEXEC);
  if (signalFd < 0)
    throw std::runtime_error("cannot create a signal descriptor");

  PseudoTerminal line(!options.exitOnClose);
  std::unique_ptr<ComPortRegistration> registration;
  if (options.comPort)
    registration = std::make_unique<ComPortRegistration>(kv::settingsFileName(), *options.comPort,
                                                         QString::fromStdString(line.slavePath()));
  std::printf("%s\n", line.slavePath().c_str());
  std::fflush(stdout);

  const LoggerImage &image = logger.image();
  std::fprintf(
      stderr, "kvsim: generation %d logger (firmware %d.%d, %d KiB, article %d, serial %u) on %s%s, %s\n",
      image.generation(), image.versionMajor, image.versionMinor, image.memorySize() / 1024, image.article(),
      image.serialNumber(), line.slavePath().c_str(),
      registration ? (" as " + registration->key().toStdString()).c_str() : "", stateText(image.flags()));

  LoggerProtocol protocol(logger, options.faults, options.burst);
  SimulatorLoop loop(
      line, logger, protocol,
      {options.baud, options.resetAfterMs, options.storeTimeMs, options.exitOnClose, options.trace});
  LoopEnd end = LoopEnd::Signal;
  try {
    end = loop.run(signalFd);
  } catch (const std::exception &) {
    // Keep what the host wrote even when the line failed.
    if (options.saveOnExit)
      writeImageFile(*options.saveOnExit, logger.image().memory());
    throw;
  }
  ::close(signalFd);
  if (end == LoopEnd::HangUp)
    std::fprintf(stderr, "kvsim: line hung up (fault)\n");
  else if (end == LoopEnd::Closed)
    std::fprintf(stderr, "kvsim: the host closed the line\n");

  if (registration)
    registration->release();
  if (options.saveOnExit) {
    writeImageFile(*options.saveOnExit, logger.image().memory());
    std::fprintf(stderr, "kvsim: memory saved to %s\n", options.saveOnExit->c_str());
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  try {
    options = parseOptions(args, static_cast<std::int32_t>(std::floor(loggerClockNow())));
  } catch (const std::exception &error) {
    std::fprintf(stderr, "kvsim: %s\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(helpText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("kvsim %s (%s %s)\n", kv::kProductVersion, kv::kProductName, kv::kProductVersion);
    return 0;
  }
  try {
    return run(options);
  } catch (const std::invalid_argument &error) {
    std::fprintf(stderr, "kvsim: %s\n", error.what());
    return 2;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "kvsim: %s\n", error.what());
    return 1;
  }
}
