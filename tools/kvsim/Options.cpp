#include "tools/kvsim/Options.h"

#include "platform/Cp1252.h"
#include "platform/DateTime.h"

#include <QString>

#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace kvsim {

namespace {

const char *const kHelp = R"(Usage: kvsim [OPTION]...
Plays a Kalvor data logger on a pseudo-terminal, for trying the software
without a logger. The first line kvsim writes to standard output is the path
of the pseudo-terminal (for example /dev/pts/4): open it as the logger's
serial port. kvsim answers the logger's wire protocol there until it gets
SIGTERM or SIGINT (Ctrl+C). SIGUSR1 presses the logger's start button,
SIGUSR2 its stop button. Notes and errors go to standard error.

Logger:
  --generation N        logger generation 0 to 3 (default 2): 0 answers the
                        old command letters and sends blocks only when polled,
                        2 and 3 have a sensor head
  --firmware MAJOR.MINOR  firmware version of the identify answer (default
                        2.0, 20.0, 55.0 or 85.0 by generation); without
                        --generation the major number sets the generation
  --memory KIB          memory size, 1 to 128 KiB (default 32)
  --article N           logger article number (default 18501, temperature);
                        18516 is a humidity logger
  --serial N            logger serial number (default 10000001)
  --sensor-article N    sensor head article number, generation 2 (default:
                        the logger's article)
  --sensor-serial N     sensor head serial number, generation 2 (default
                        20000001)
  --no-sensor           generation 2 and 3: no sensor head attached (the
                        sensor block reads as erased memory)

Measurement in memory:
  --title TEXT          measurement title, at most 34 characters (default
                        "Simulated measurement")
  --interval SECONDS    logging interval, 1 to 43200 (default 60)
  --samples N|full      samples logged so far (default 200; "full": as many
                        as the memory holds)
  --start TIME          time of the first sample (default: the newest sample
                        was taken now); for a waiting logger the time it
                        begins logging (default: in an hour)
  --wave SPEC           the values logged and read live, by sample index:
                          constant:V
                          ramp:FROM,TO[,LENGTH]   saw tooth, LENGTH samples long
                          sine:MEAN,AMPLITUDE[,PERIOD]   PERIOD in samples
                        LENGTH and PERIOD default to the number of samples;
                        default sine:20,5 for temperature, sine:50,20 for
                        humidity
  --wrap                replace the oldest samples when the memory is full;
                        with more samples than the memory holds, the memory
                        has wrapped round
  --state STATE         logging (default), waiting (for its start time or
                        button; no samples yet) or stopped
  --start-button        the logger waits for its start button (implies
                        --state waiting; generations 1 to 3)
  --stop-button         the stop button is enabled (generations 1 to 3)
  --freeze              do not log by the clock: memory changes only by the
                        host's writes (a started logger stays as written)
  --raw N               answer N (0 to 4095) to the raw value command
                        instead of the waveform's current value

Calibration and sensor block:
  --logger-cal OFFSET,GAIN  logger calibration (default 0,1)
  --sensor-cal OFFSET,GAIN  sensor calibration, generations 2 and 3
                        (default 0,1)
  --calibrated-by TEXT  who calibrated, at most 19 characters (default kvsim)
  --cal-date TIME       calibration date (default 30 days before the first
                        sample)
  --cal-months N        calibration interval in months, 0 to 255 (default 12)
  --unit TEXT           sensor unit text, at most 20 characters (default by
                        article: °C, % or none)
  --range LOW,HIGH      sensor measuring range (default by article)
  --lin RAW:VALUE,...   sensor linearisation points, at most 30, or "none"
                        (default: the article's table)

Memory files (raw memory bytes, as a full memory read gives them):
  --image FILE          take the memory from FILE (its size sets the memory
                        size) instead of building it; --generation,
                        --firmware and the sensor identity options still apply.
                        A logger that was logging logs the samples due since
                        its last one at once, unless --freeze is given
  --save-image FILE     write the memory to FILE and end, without a
                        pseudo-terminal
  --save-on-exit FILE   write the memory, with the host's changes, to FILE
                        when kvsim ends

Line:
  --com N               register the pseudo-terminal as COMn in the "Ports"
                        section of $XDG_CONFIG_HOME/Varda/KVLT/settings.ini
                        while kvsim runs
  --baud N              send no faster than N baud (10 bits a byte); default
                        no pacing
  --burst N             generation 0: bytes sent for each poll of a block
                        read (default 64)
  --reset-after MS      silence after which an unfinished command is dropped
                        (default 1500)
  --store-time MS       time the logger takes to store a written block
                        before it sends the 0x04 terminator (default 50)
  --fault KIND[:LETTER][@N]  inject a fault, on every matching command or on
                        the N-th only (repeatable). KIND:
                          no-answer       a command frame gets no answer
                          nak             0x15 in place of the 0x06 answer
                          short-identify  the third identify poll gets no answer
                          extra-bytes     four bytes 0xEE follow a block read
                          stop-block      a block read stops halfway
                          bad-echo        the middle byte of a block write is
                                          echoed inverted and the write dropped
                          no-terminator   a block write ends without 0x04
                          hangup          the line is hung up after a command's
                                          acknowledgement; kvsim then ends
                        no-answer and nak count command frames; the others
                        count the commands they apply to, of LETTER only when
                        given (a character such as s, or 0xNN)
  --exit-on-close       end when the host closes the pseudo-terminal after
                        it has sent something
  --trace               write each command and fault to standard error

  --help                show this help and end
  --version             show the version and end

TIME is "now", "now+N" or "now-N" (N seconds, or with a unit s, m, h, d), or
"YYYY-MM-DD[ HH:MM[:SS]]" in local time ("T" may join date and time; a
trailing "Z" means UTC).

Exit status: 0 after a signal, a hang-up or a closed line; 1 on a run-time
error; 2 on a bad command line.
)";

// Options that describe a memory to build; they mean nothing with --image.
const std::set<std::string> kBuildOptions = {
    "--memory",       "--article",     "--serial",     "--no-sensor",  "--title",
    "--interval",     "--samples",     "--start",      "--wrap",       "--state",
    "--start-button", "--stop-button", "--logger-cal", "--sensor-cal", "--calibrated-by",
    "--cal-date",     "--cal-months",  "--unit",       "--range",      "--lin"};

const std::set<std::string> kFlagOptions = {"--no-sensor",   "--wrap",   "--start-button",
                                            "--stop-button", "--freeze", "--exit-on-close",
                                            "--trace",       "--help",   "--version"};

const std::set<std::string> kValueOptions = {
    "--generation",    "--firmware", "--memory",     "--article",    "--serial",        "--sensor-article",
    "--sensor-serial", "--title",    "--interval",   "--samples",    "--start",         "--wave",
    "--state",         "--raw",      "--logger-cal", "--sensor-cal", "--calibrated-by", "--cal-date",
    "--cal-months",    "--unit",     "--range",      "--lin",        "--image",         "--save-image",
    "--save-on-exit",  "--com",      "--baud",       "--burst",      "--reset-after",   "--store-time",
    "--fault"};

[[noreturn]] void fail(const std::string &message) {
  throw std::invalid_argument(message);
}

long long parseInteger(const std::string &option, const std::string &text, long long low, long long high) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (const std::exception &) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < low || value > high)
    fail(option + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
         std::to_string(high));
  return value;
}

double parseNumber(const std::string &option, const std::string &text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception &) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !std::isfinite(value))
    fail(option + ": '" + text + "' is not a number");
  return value;
}

std::pair<double, double> parsePair(const std::string &option, const std::string &text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string::npos)
    fail(option + ": '" + text + "' is not two numbers joined by '" + separator + "'");
  return {parseNumber(option, text.substr(0, at)), parseNumber(option, text.substr(at + 1))};
}

std::string cp1252Text(const std::string &option, const std::string &utf8, int maxLength) {
  const QString text = QString::fromUtf8(utf8);
  const QByteArray bytes = kv::toCp1252(text);
  if (kv::fromCp1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) != text)
    fail(option + ": '" + utf8 + "' has characters outside Windows-1252");
  if (bytes.size() > maxLength)
    fail(option + ": '" + utf8 + "' is longer than " + std::to_string(maxLength) + " characters");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<CurvePoint> parsePoints(const std::string &option, const std::string &text) {
  std::vector<CurvePoint> points;
  if (text == "none")
    return points;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const auto end = std::min(text.find(',', begin), text.size());
    const auto [raw, value] = parsePair(option, text.substr(begin, end - begin), ':');
    if (raw != std::floor(raw) || raw < -32768 || raw > 32767)
      fail(option + ": the raw value " + text.substr(begin, end - begin) + " is not a 16-bit whole number");
    points.push_back({raw, value});
    begin = end + 1;
  }
  if (points.size() > 30)
    fail(option + ": at most 30 points");
  return points;
}

} // namespace

std::int32_t parseTime(const std::string &text, std::int32_t now) {
  auto bad = [&]() -> std::int32_t {
    fail("'" + text + "' is not a time (now, now+N, now-N or YYYY-MM-DD[ HH:MM[:SS]][Z])");
  };
  if (text.starts_with("now")) {
    if (text.size() == 3)
      return now;
    const char sign = text[3];
    if (sign != '+' && sign != '-')
      return bad();
    std::string amount = text.substr(4);
    long long unit = 1;
    if (!amount.empty() && std::string("smhd").find(amount.back()) != std::string::npos) {
      unit = amount.back() == 's' ? 1 : amount.back() == 'm' ? 60 : amount.back() == 'h' ? 3600 : 86400;
      amount.pop_back();
    }
    const long long value = parseInteger("time", amount, 0, 4000000000LL) * unit;
    const long long result = sign == '+' ? now + value : now - value;
    if (result < INT32_MIN || result > INT32_MAX)
      return bad();
    return static_cast<std::int32_t>(result);
  }
  std::string rest = text;
  bool utc = false;
  if (!rest.empty() && (rest.back() == 'Z' || rest.back() == 'z')) {
    utc = true;
    rest.pop_back();
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int consumed = 0;
  if (std::sscanf(rest.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3 || consumed != 10)
    return bad();
  if (rest.size() > 10) {
    if (rest[10] != ' ' && rest[10] != 'T')
      return bad();
    const std::string clock = rest.substr(11);
    int used = 0;
    if (std::sscanf(clock.c_str(), "%2d:%2d%n", &hour, &minute, &used) != 2 || used != 5)
      return bad();
    if (clock.size() > 5 &&
        (std::sscanf(clock.c_str() + 5, ":%2d%n", &second, &used) != 1 || used != 3 || clock.size() != 8))
      return bad();
  }
  kv::TDateTime date = 0;
  if (!kv::tryEncodeDate(year, month, day, date) || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
      minute < 0 || second < 0)
    return bad();
  kv::TDateTime value = date + kv::encodeTime(hour, minute, second, 0);
  if (!utc)
    value = kv::localToUtc(value);
  const double seconds = kv::dateTimeToSystemTime(value);
  if (seconds < INT32_MIN || seconds > INT32_MAX)
    return bad();
  return kv::systemTimeToLoggerClock(seconds);
}

Options parseOptions(const std::vector<std::string> &args, std::int32_t now) {
  Options options;
  ImageSetup &setup = options.setup;
  std::set<std::string> given;
  std::optional<std::string> startText;
  std::optional<std::string> calibrationDateText;
  bool stateGiven = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "-h")
      name = "--help";
    std::string value;
    if (kValueOptions.contains(name)) {
      if (inlineValue)
        value = *inlineValue;
      else if (i + 1 < args.size())
        value = args[++i];
      else
        fail(name + " needs a value");
    } else if (kFlagOptions.contains(name)) {
      if (inlineValue)
        fail(name + " takes no value");
    } else {
      fail("unknown option '" + args[i] + "' (see kvsim --help)");
    }
    given.insert(name);

    if (name == "--generation")
      setup.generation = static_cast<int>(parseInteger(name, value, 0, 3));
    else if (name == "--firmware") {
      const auto dot = value.find('.');
      if (dot == std::string::npos)
        fail(name + ": '" + value + "' is not MAJOR.MINOR");
      setup.versionMajor = static_cast<int>(parseInteger(name, value.substr(0, dot), 0, 255));
      setup.versionMinor = static_cast<int>(parseInteger(name, value.substr(dot + 1), 0, 255));
    } else if (name == "--memory")
      setup.memoryKiB = static_cast<int>(parseInteger(name, value, 1, 128));
    else if (name == "--article")
      setup.article = static_cast<int>(parseInteger(name, value, 0, 65535));
    else if (name == "--serial")
      setup.serialNumber = static_cast<std::uint32_t>(parseInteger(name, value, 0, 2147483647));
    else if (name == "--sensor-article")
      setup.sensorArticle = static_cast<int>(parseInteger(name, value, 0, 65535));
    else if (name == "--sensor-serial")
      setup.sensorSerialNumber = static_cast<std::uint32_t>(parseInteger(name, value, 0, 2147483647));
    else if (name == "--no-sensor")
      setup.sensorConnected = false;
    else if (name == "--title")
      setup.title = cp1252Text(name, value, kTitleLength);
    else if (name == "--interval")
      setup.intervalSeconds = static_cast<int>(parseInteger(name, value, 1, 43200));
    else if (name == "--samples")
      setup.samples = value == "full" ? -1 : parseInteger(name, value, 0, 2000000000);
    else if (name == "--start")
      startText = value;
    else if (name == "--wave") {
      Waveform::parse(value, 100);
      setup.wave = value;
    } else if (name == "--wrap")
      setup.replaceOldest = true;
    else if (name == "--state") {
      stateGiven = true;
      if (value == "logging")
        setup.state = LoggerState::Logging;
      else if (value == "waiting")
        setup.state = LoggerState::Waiting;
      else if (value == "stopped")
        setup.state = LoggerState::Stopped;
      else
        fail(name + ": '" + value + "' is not logging, waiting or stopped");
    } else if (name == "--start-button")
      setup.startButton = true;
    else if (name == "--stop-button")
      setup.stopButton = true;
    else if (name == "--freeze")
      options.freeze = true;
    else if (name == "--raw")
      options.fixedRaw = static_cast<int>(parseInteger(name, value, 0, 4095));
    else if (name == "--logger-cal")
      std::tie(setup.loggerOffset, setup.loggerGain) = parsePair(name, value, ',');
    else if (name == "--sensor-cal")
      std::tie(setup.sensorOffset, setup.sensorGain) = parsePair(name, value, ',');
    else if (name == "--calibrated-by")
      setup.calibratedBy = cp1252Text(name, value, kCalibratedByLength);
    else if (name == "--cal-date")
      calibrationDateText = value;
    else if (name == "--cal-months")
      setup.calibrationMonths = static_cast<int>(parseInteger(name, value, 0, 255));
    else if (name == "--unit")
      setup.unit = cp1252Text(name, value, kUnitLength);
    else if (name == "--range")
      setup.range = parsePair(name, value, ',');
    else if (name == "--lin")
      setup.points = parsePoints(name, value);
    else if (name == "--image")
      options.imageFile = value;
    else if (name == "--save-image")
      options.saveImage = value;
    else if (name == "--save-on-exit")
      options.saveOnExit = value;
    else if (name == "--com")
      options.comPort = static_cast<int>(parseInteger(name, value, 1, 255));
    else if (name == "--baud")
      options.baud = static_cast<int>(parseInteger(name, value, 50, 4000000));
    else if (name == "--burst")
      options.burst = static_cast<int>(parseInteger(name, value, 1, 131072));
    else if (name == "--reset-after")
      options.resetAfterMs = static_cast<int>(parseInteger(name, value, 100, 3600000));
    else if (name == "--store-time")
      options.storeTimeMs = static_cast<int>(parseInteger(name, value, 0, 10000));
    else if (name == "--fault")
      options.faults.push_back(Fault::parse(value));
    else if (name == "--exit-on-close")
      options.exitOnClose = true;
    else if (name == "--trace")
      options.trace = true;
    else if (name == "--help")
      options.help = true;
    else if (name == "--version")
      options.version = true;
  }
  if (options.help || options.version)
    return options;

  if (setup.versionMajor && !given.contains("--generation"))
    setup.generation = generationOfMajor(*setup.versionMajor);
  if ((given.contains("--sensor-article") || given.contains("--sensor-serial")) && setup.generation != 2)
    fail("--sensor-article and --sensor-serial describe the sensor head of a generation 2 logger "
         "(generation 3 reports the logger's own numbers)");
  if (setup.startButton && !stateGiven)
    setup.state = LoggerState::Waiting;
  if (setup.state == LoggerState::Waiting && !given.contains("--samples"))
    setup.samples = 0;
  if (setup.startButton && startText)
    fail("--start has no meaning for a start by button");
  if (startText)
    setup.firstSample = parseTime(*startText, now);
  if (calibrationDateText)
    setup.calibrationDate = parseTime(*calibrationDateText, now);
  if (options.imageFile) {
    for (const auto &option : given)
      if (kBuildOptions.contains(option))
        fail(option + " describes a memory to build and cannot be used with --image");
  }
  if (options.saveImage && options.saveOnExit)
    fail("--save-image ends at once; --save-on-exit has nothing to keep");
  if (options.saveImage && options.comPort)
    fail("--save-image ends at once and opens no port to register");
  return options;
}

const char *helpText() {
  return kHelp;
}

} // namespace kvsim
