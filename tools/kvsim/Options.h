#pragma once
// kvsim's command line: what the simulated logger is and how it behaves on
// the line. Parsing is pure so tests can check it without starting anything.

#include "tools/kvsim/ImageBuilder.h"
#include "tools/kvsim/LoggerProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvsim {

struct Options {
  ImageSetup setup;
  std::optional<std::string> imageFile;  ///< --image: memory from a raw file
  std::optional<std::string> saveImage;  ///< --save-image: write the memory and end
  std::optional<std::string> saveOnExit; ///< --save-on-exit
  bool freeze = false;
  std::optional<int> fixedRaw;
  int baud = 0; ///< 0: no line-speed pacing
  int burst = 64;
  int resetAfterMs = 1500;
  int storeTimeMs = 50;
  std::vector<Fault> faults;
  std::optional<int> comPort;
  bool exitOnClose = false;
  bool trace = false;
  bool help = false;
  bool version = false;
};

/// Parses the arguments (without the program name). now is the logger clock
/// value that "now" in a time stands for. Throws std::invalid_argument with a
/// message for the user.
Options parseOptions(const std::vector<std::string> &args, std::int32_t now);

/// A time for the user: "now", "now+N" / "now-N" (N seconds, or with a unit
/// s, m, h, d), or "YYYY-MM-DD[ HH:MM[:SS]]" in local time ('T' may join date
/// and time; a trailing 'Z' means UTC). Gives a logger clock value.
std::int32_t parseTime(const std::string &text, std::int32_t now);

const char *helpText();

} // namespace kvsim
