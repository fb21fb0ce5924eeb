// The logger's side of the protocol as a state machine over bytes, its
// clock-driven logging, and the command line, without a pseudo-terminal.

#include "platform/LittleEndian.h"
#include "tools/kvsim/ComPortRegistration.h"
#include "tools/kvsim/ImageBuilder.h"
#include "tools/kvsim/LoggerProtocol.h"
#include "tools/kvsim/Options.h"

#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvsim;
using namespace kv::le;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::int32_t kNow = 852076800;

SimulatedLogger makeLogger(int generation, int memoryKiB = 2, std::int64_t samples = 10) {
  ImageSetup setup;
  setup.generation = generation;
  setup.memoryKiB = memoryKiB;
  setup.samples = samples;
  setup.firstSample = kNow - 3600;
  SimulatedLogger logger = buildLogger(setup, kNow);
  logger.setFrozen(true);
  return logger;
}

Bytes feed(LoggerProtocol &protocol, const Bytes &bytes) {
  Bytes out;
  for (std::uint8_t byte : bytes) {
    const Reaction reaction = protocol.receive(byte, kNow);
    out.insert(out.end(), reaction.out.begin(), reaction.out.end());
    out.insert(out.end(), reaction.afterStore.begin(), reaction.afterStore.end());
  }
  return out;
}

Bytes frame(std::uint8_t letter) {
  return {0x01, 0x85, letter};
}

Bytes concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

TEST(SimProtocol, LettersByGeneration) {
  struct Case {
    int generation;
    std::uint8_t letter;
    std::optional<Command> command;
  };
  const Case cases[] = {
      {0, 'P', Command::Identify},
      {0, 'S', Command::ReadMemory},
      {0, 's', std::nullopt},
      {0, 'k', Command::ReadCalibration},
      {0, 'c', std::nullopt},
      {0, '?', std::nullopt},
      {0, 'K', Command::WriteCalibration},
      {0, 0x90, Command::Unused},
      {1, 's', Command::ReadMemory},
      {1, 'S', std::nullopt},
      {1, 'c', Command::ReadCalibration},
      {1, 'g', std::nullopt},
      {1, 'O', Command::Unused},
      {2, 'g', Command::ReadSensorHead},
      {2, 'G', Command::WriteSensorHead},
      {2, 'o', Command::ReadSensorId},
      {3, 'o', Command::ReadSensorId},
      {3, 'N', Command::StartLogging},
      {3, 'A', Command::ReadRawValue},
      {3, 'x', std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(commandOfLetter(c.generation, c.letter), c.command) << c.generation << " " << int(c.letter);
}

TEST(SimProtocol, CommandFrameIdentifyAndUnknownLetter) {
  SimulatedLogger logger = makeLogger(1);
  LoggerProtocol protocol(logger);
  // Bytes outside a frame are ignored; a broken frame starts over.
  EXPECT_EQ(feed(protocol, {0x37, 0x85, 'P'}), Bytes{});
  EXPECT_EQ(feed(protocol, {0x01, 0x42}), Bytes{0x06});
  EXPECT_EQ(feed(protocol, concat(frame('P'), {0x37, 0x37, 0x37, 0x37})), (Bytes{0x06, 0x85, 'P', 0, 20, 2}));
  EXPECT_EQ(feed(protocol, frame('g')), (Bytes{0x06, 0x85, 0x15}));
  EXPECT_TRUE(protocol.idle());
}

TEST(SimProtocol, BlockReadsStreamOrWaitForPolls) {
  SimulatedLogger logger = makeLogger(1);
  LoggerProtocol unpaced(logger);
  const Bytes calibration = feed(unpaced, frame('c'));
  ASSERT_EQ(calibration.size(), 3u + 50u);
  EXPECT_TRUE(std::equal(calibration.begin() + 3, calibration.end(), logger.image().memory().begin() + 48));

  SimulatedLogger old = makeLogger(0);
  LoggerProtocol paced(old, {}, 1000);
  EXPECT_EQ(feed(paced, frame('S')).size(), 3u);
  EXPECT_EQ(feed(paced, {0x37}).size(), 1000u);
  EXPECT_EQ(feed(paced, {0x37}).size(), 1000u);
  EXPECT_EQ(feed(paced, {0x37}).size(), 48u);
  EXPECT_TRUE(paced.idle());
  EXPECT_EQ(feed(paced, {0x37}).size(), 0u); // polls after the block are ignored
}

TEST(SimProtocol, BlockWriteEchoesTerminatesAndLands) {
  SimulatedLogger logger = makeLogger(2, 4);
  LoggerProtocol protocol(logger);
  Bytes block(255);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i == 130 - 98 ? 0 : i ^ 0x5A);
  block[0] = 0x01; // data, not a frame start
  EXPECT_EQ(feed(protocol, frame('G')), (Bytes{0x06, 0x85, 'G'}));
  EXPECT_EQ(feed(protocol, Bytes(block.begin(), block.end() - 1)), Bytes(block.begin(), block.end() - 1));
  // The terminator follows the last echo once the block is stored.
  const Reaction last = protocol.receive(block.back(), kNow);
  EXPECT_EQ(last.out, Bytes{block.back()});
  EXPECT_EQ(last.afterStore, Bytes{0x04});
  EXPECT_TRUE(std::equal(block.begin(), block.end(), logger.image().memory().begin() + 98));

  // An unfinished write that the host gives up does not land.
  const Bytes before(logger.image().memory().begin(), logger.image().memory().end());
  feed(protocol, concat(frame('K'), {1, 2, 3}));
  protocol.reset();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), logger.image().memory().begin()));
}

TEST(SimProtocol, FaultsAsSeenOnTheWire) {
  SimulatedLogger logger = makeLogger(1);
  auto run = [&](const std::string &fault, const Bytes &in) {
    LoggerProtocol protocol(logger, {Fault::parse(fault)});
    return feed(protocol, in);
  };
  EXPECT_EQ(run("no-answer", frame('P')), Bytes{});
  const Bytes secondIgnored = run("no-answer@2", concat(frame('A'), {0x01}));
  ASSERT_EQ(secondIgnored.size(), 5u); // acknowledgement and raw value; nothing for the second frame
  EXPECT_EQ(Bytes(secondIgnored.begin(), secondIgnored.begin() + 3), (Bytes{0x06, 0x85, 'A'}));
  EXPECT_EQ(run("nak", concat(frame('P'), {0x37})), (Bytes{0x15, 0x85, 'P'}));
  EXPECT_EQ(run("short-identify", concat(frame('P'), {0x37, 0x37, 0x37})), (Bytes{0x06, 0x85, 'P', 0, 20}));
  EXPECT_EQ(run("extra-bytes:c", frame('c')).size(), 3u + 50u + 4u);
  EXPECT_EQ(run("stop-block", frame('c')).size(), 3u + 25u);
  EXPECT_EQ(run("stop-block:s", frame('c')).size(), 3u + 50u); // another letter
  const Bytes header(48, 0x11);
  const Bytes echoed = run("bad-echo", concat(frame('N'), header));
  // The wrong echo ends the write: the rest is not echoed and nothing lands.
  ASSERT_EQ(echoed.size(), 3u + 25u);
  EXPECT_EQ(echoed.back(), 0x11 ^ 0xFF);
  EXPECT_NE(logger.image().memory()[13], 0x11);
  const Bytes unterminated = run("no-terminator", concat(frame('K'), Bytes(44, 0x22)));
  EXPECT_EQ(unterminated.size(), 3u + 44u);

  LoggerProtocol second(logger, {Fault::parse("hangup@2")});
  EXPECT_FALSE(second.receive(0x01, kNow).hangUp);
  feed(second, {0x85, 'P', 0x37, 0x37, 0x37});
  feed(second, {0x01, 0x85});
  const Reaction hangUp = second.receive('c', kNow);
  EXPECT_TRUE(hangUp.hangUp);
  EXPECT_EQ(hangUp.out, Bytes{'c'});
}

TEST(SimProtocol, FaultTextsAreParsedStrictly) {
  const Fault fault = Fault::parse("stop-block:s@3");
  EXPECT_EQ(fault.kind, FaultKind::StopBlock);
  EXPECT_EQ(fault.letter, std::uint8_t('s'));
  EXPECT_EQ(fault.occurrence, 3);
  EXPECT_EQ(Fault::parse("hangup:0x90").letter, std::uint8_t(0x90));
  for (const char *bad : {"", "sleep", "nak:P", "no-answer:s", "stop-block@0", "stop-block@x", "bad-echo:ab"})
    EXPECT_THROW(Fault::parse(bad), std::invalid_argument) << bad;
}

TEST(SimLogger, HostStartBeginsLoggingByTheClock) {
  ImageSetup setup;
  setup.generation = 1;
  setup.memoryKiB = 2;
  setup.samples = 0;
  setup.firstSample = kNow;
  setup.wave = "constant:25";
  SimulatedLogger logger = buildLogger(setup, kNow);
  LoggerProtocol protocol(logger);

  // A start now: the host writes start = clock - 1, flags without logging, pointer 0.
  Bytes header(48, 0);
  putI32(header, 0, kNow - 1);
  putU16(header, 4, 10);
  putI32(header, 9, kNow);
  feed(protocol, concat(frame('N'), header));
  EXPECT_EQ(logger.image().flags(), flag::Logging);
  EXPECT_EQ(logger.image().logPointer(), 98 + 2); // the first sample, due at once
  EXPECT_EQ(logger.advanceTo(kNow + 25), 2);
  EXPECT_EQ(logger.image().logPointer(), 98 + 5);
  EXPECT_EQ(logger.nextEvent(), kNow + 30);
  EXPECT_NEAR(logger.model().value(logger.image().readSample(2, true)), 25, 0.05);

  // At a set time with the stop button: waits, then logs; the button stops it.
  putI32(header, 0, kNow + 100);
  header[6] = flag::Waiting | flag::StopButton;
  feed(protocol, concat(frame('N'), header));
  EXPECT_EQ(logger.image().flags(), flag::Waiting | flag::StopButton);
  EXPECT_EQ(logger.advanceTo(kNow + 100), 0);
  EXPECT_EQ(logger.advanceTo(kNow + 101), 1);
  EXPECT_EQ(logger.image().flags(), flag::Logging | flag::StopButton);
  EXPECT_TRUE(logger.pressStopButton());
  EXPECT_EQ(logger.advanceTo(kNow + 1000), 0);

  // By button: nothing until it is pressed.
  header[6] = flag::Waiting | flag::StartButton;
  feed(protocol, concat(frame('N'), header));
  EXPECT_EQ(logger.advanceTo(kNow + 5000), 0);
  EXPECT_TRUE(logger.pressStartButton(kNow + 5000));
  EXPECT_EQ(logger.image().startField(), kNow + 5000 - 1 + 10);
  EXPECT_EQ(logger.image().logPointer(), 98 + 2);
}

TEST(SimLogger, FullMemoryStopsOrWraps) {
  for (bool wrap : {false, true}) {
    ImageSetup setup;
    setup.generation = 1;
    setup.memoryKiB = 1; // 617 samples
    setup.samples = 615;
    setup.replaceOldest = wrap;
    setup.firstSample = kNow - 615 * 60;
    SimulatedLogger logger = buildLogger(setup, kNow);
    EXPECT_EQ(logger.advanceTo(kNow + 10 * 60), wrap ? 11 : 2) << wrap;
    if (wrap) {
      EXPECT_EQ(logger.image().flags() & flag::Wrapped, flag::Wrapped);
      EXPECT_EQ(logger.image().logPointer(), 98 + LoggerImage::bytesForSamples(9));
    } else {
      EXPECT_EQ(logger.image().flags() & flag::Logging, 0);
      EXPECT_EQ(logger.image().logPointer(), 1024);
    }
  }
}

TEST(SimOptions, TimesAndChecks) {
  kvtest::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(parseTime("now", kNow), kNow);
  EXPECT_EQ(parseTime("now+90", kNow), kNow + 90);
  EXPECT_EQ(parseTime("now-2h", kNow), kNow - 7200);
  EXPECT_EQ(parseTime("2000-01-01 00:00:00Z", kNow), 0);
  EXPECT_EQ(parseTime("2000-01-01T01:00", kNow), 0);              // winter: UTC+1
  EXPECT_EQ(parseTime("2000-07-01 02:00:00", kNow), 182 * 86400); // summer: UTC+2
  EXPECT_EQ(parseTime("2000-01-02", kNow), 86400 - 3600);
  for (const char *bad : {"", "now+", "now*3", "2000-13-01", "2000-02-30", "2000-01-01 25:00", "2000-01-01x"})
    EXPECT_THROW(parseTime(bad, kNow), std::invalid_argument) << bad;

  const Options options =
      parseOptions({"--firmware", "60.3", "--samples", "full", "--wave=sine:1,2,3", "--fault", "nak@2",
                    "--fault", "stop-block:s", "--com", "9", "--title", "Kühlraum °C"},
                   kNow);
  EXPECT_EQ(options.setup.generation, 2);
  EXPECT_EQ(options.setup.versionMinor, 3);
  EXPECT_EQ(options.setup.samples, -1);
  EXPECT_EQ(options.faults.size(), 2u);
  EXPECT_EQ(options.comPort, 9);
  EXPECT_EQ(options.setup.title, "K\xFChlraum \xB0"
                                 "C");
  EXPECT_EQ(parseOptions({"--start-button", "--generation", "1"}, kNow).setup.state, LoggerState::Waiting);

  for (const std::vector<std::string> &bad : {std::vector<std::string>{"--generation", "4"},
                                              {"--memory"},
                                              {"--wrap=1"},
                                              {"--nonsense"},
                                              {"--title", std::string(35, 'x')},
                                              {"--title", "\xE2\x82\xAC\xE2\x98\x83"},
                                              {"--wave", "square:1"},
                                              {"--image", "x", "--samples", "3"},
                                              {"--lin", "1:2,3"},
                                              {"--range", "1"},
                                              {"--start-button", "--start", "now"},
                                              {"--save-image", "a", "--save-on-exit", "b"},
                                              {"--generation", "3", "--sensor-article", "18516"}})
    EXPECT_THROW(parseOptions(bad, kNow), std::invalid_argument) << bad[0];
  EXPECT_NE(std::string(helpText()).find("--fault KIND[:LETTER][@N]"), std::string::npos);
}

TEST(SimComPort, RegistersRefusesAndRemoves) {
  kvtest::TempDir dir;
  const QString settings = dir.file("settings.ini");
  {
    kv::TIniFile ini(settings);
    ini.writeString("Ports", "COM3", "/dev/ttyS7");
    ini.writeString("Ports", "COM4", "/dev/pts/999999");
    ini.writeString("Other", "Key", "kept");
  }
  EXPECT_THROW(ComPortRegistration(settings, 3, "/dev/pts/1"), std::runtime_error);
  {
    ComPortRegistration stale(settings, 4, "/dev/pts/1"); // left by a killed simulator
    ComPortRegistration fresh(settings, 5, "/dev/pts/2");
    kv::TIniFile ini(settings);
    EXPECT_EQ(ini.readString("Ports", "COM4", ""), "/dev/pts/1");
    EXPECT_EQ(ini.readString("Ports", "COM5", ""), "/dev/pts/2");
    // Someone else took COM5 meanwhile: not ours to remove.
    ini.writeString("Ports", "COM5", "/dev/ttyUSB0");
  }
  kv::TIniFile ini(settings);
  EXPECT_FALSE(ini.valueExists("Ports", "COM4"));
  EXPECT_EQ(ini.readString("Ports", "COM5", ""), "/dev/ttyUSB0");
  EXPECT_EQ(ini.readString("Ports", "COM3", ""), "/dev/ttyS7");
  EXPECT_EQ(ini.readString("Other", "Key", ""), "kept");
}
