// The loader and the dump into a tape, driven with the test plug-in.
#include "host/PrintLoggerProperties.h"
#include "host/ScreenCursor.h"
#include "platform/Format.h"
#include "tape/TKVDatabase.h"
#include "tape/TLogFile.h"
#include "tests/host/HostFixture.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using namespace kv;
using namespace kvtest;

class PluginHost : public HostFixture {
protected:
  /// Three channels: a nameless analog one, a digital one, one without values but with limits.
  void scriptThreeChannels() {
    script.channelCount = 3;
    script.channels[0] = TestChannel{};
    script.channels[0].name = "";
    script.channels[0].unit = "\xb0"
                              "C"; // Windows-1252
    script.channels[0].min = -40;
    script.channels[0].max = 140;
    script.channels[0].lowerLimit = -40;
    script.channels[0].upperLimit = 140;
    script.channels[0].offset = 0.25;
    script.channels[0].gain = 1.5;
    script.channels[0].valueCount = 5;
    script.channels[0].first = 20;
    script.channels[0].step = 0.5;
    script.channels[1] = TestChannel{};
    script.channels[1].name = "Door";
    script.channels[1].min = 0;
    script.channels[1].max = 1;
    script.channels[1].lowerLimit = 0;
    script.channels[1].upperLimit = 1;
    script.channels[1].digital = true;
    script.channels[1].valueCount = 3;
    script.channels[1].first = 1;
    script.channels[1].step = -1;
    script.channels[1].firstTime = 45999; // the earliest value of the dump
    script.channels[2] = TestChannel{};
    script.channels[2].name = "Humidity";
    script.channels[2].unit = "%";
    script.channels[2].lowerLimit = 10;
    script.channels[2].upperLimit = 90;
  }
  QString tapePath(const QString &title) const { return docFolder + QLatin1Char('/') + title + ".!ld"; }

  struct StoredValue {
    double time;
    float value;
  };
  static std::vector<StoredValue> storedValues(TLogFile &tape, const QString &channel) {
    std::vector<StoredValue> result;
    if (!tape.startReportAll(channel))
      return result;
    TLargeTimedArray values;
    int count = 0;
    while (!tape.fetchAll(values, count)) {
    }
    for (int i = 1; i <= count; ++i)
      result.push_back({values[i].Time, values[i].Value});
    return result;
  }
};

TEST_F(PluginHost, MissingRequiredExportsAreNamed) {
  const struct {
    const char *variant;
    const char *text;
  } cases[] = {{"noinit", "Invalid Plugin: .\r\nUnable to find \"Initialize\""},
               {"nochannel", "Invalid Plugin: Test Plugin.\r\nUnable to find \"GetChannelInfo\""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.variant);
    ui.clear();
    const int index = manager->AddPlugin(QString::fromLatin1(c.variant) + ".kpi");
    TLoggerPlugin *plugin = manager->Plugins(index);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(ui.messages().empty()); // the scan shows nothing
    EXPECT_FALSE(plugin->Loaded());
    EXPECT_FALSE(manager->SetActivePlugin(plugin));
    EXPECT_EQ(manager->ActivePlugin(), nullptr);
    EXPECT_FALSE(plugin->Loaded());
    EXPECT_EQ(boxes(), QStringList{QString::fromLatin1(c.text)});
    EXPECT_EQ(ui.messages()[0].request.type, mtError);
    // A command of a plug-in that is not bound calls nothing.
    ui.clear();
    EXPECT_FALSE(plugin->Dump());
    EXPECT_EQ(script.dumpStartCalls, 0);
  }
}

TEST_F(PluginHost, CapabilitiesDecideWhatIsBoundAndOffered) {
  // All but pcPrintInfo: loads without PrintLoggerInfo, and printing is refused with its text.
  script.capabilities = 31;
  TLoggerPlugin *plugin = activate("noprint");
  ASSERT_TRUE(plugin->Loaded()) << boxes().join('|').toStdString();
  EXPECT_EQ(script.installedId, plugin->Id());
  EXPECT_EQ(script.hostInfo.HostDocFolder.text(), docFolder + QLatin1Char('/'));
  EXPECT_EQ(script.hostInfo.HostName.text(), QStringLiteral("Kalvor LT"));
  plugin->PrintProperties(nullptr);
  EXPECT_EQ(boxes(), QStringList{QStringLiteral("\"Test Plugin\" does not have printing capabilities.")});
  EXPECT_EQ(script.printCalls, 0);

  // Without pcDump the dump exports are not needed, and a dump is refused.
  ui.clear();
  script.capabilities = pcConfigure | pcStart;
  TLoggerPlugin *noDump = activate("nodump");
  ASSERT_TRUE(noDump->Loaded()) << boxes().join('|').toStdString();
  const struct {
    std::function<void()> command;
    const char *text;
  } refusals[] = {
      {[noDump] { noDump->Dump(); }, "\"Test Plugin\" cannot dump values from logger."},
      {[noDump] { noDump->Calibrate(); }, "\"Test Plugin\" cannot calibrate a logger."},
      {[noDump] { noDump->ShowOnLineValues(); }, "\"Test Plugin\" cannot display on-line values."},
  };
  for (const auto &refusal : refusals) {
    ui.clear();
    refusal.command();
    EXPECT_EQ(boxes(), QStringList{QString::fromLatin1(refusal.text)});
  }
  ui.clear();
  noDump->Configure();
  EXPECT_EQ(script.configureCalls, 1);
  EXPECT_TRUE(ui.messages().empty());

  script.capabilities = pcDump;
  TLoggerPlugin *dumpOnly = activate("full");
  for (auto [command, text] :
       {std::pair<std::function<void()>, const char *>{[dumpOnly] { dumpOnly->Configure(); },
                                                       "\"Test Plugin\" cannot be configured."},
        {[dumpOnly] { dumpOnly->StartLoggers(); }, "\"Test Plugin\" cannot start any logger."}}) {
    ui.clear();
    command();
    EXPECT_EQ(boxes(), QStringList{QString::fromLatin1(text)});
  }
  EXPECT_EQ(script.viewStartDialogCalls, 0);
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scDefault);
}

TEST_F(PluginHost, CallbackMessages) {
  TLoggerPlugin *plugin = activate("full");
  ASSERT_TRUE(plugin->Loaded());
  // 200: a plain box with the id and the parameter.
  PluginCallback(plugin->Id(), cmShowMessage, 7);
  EXPECT_EQ(boxes(), QStringList{QStringLiteral("Message ID: 200\r\nParam: 7")});
  // 400 works without looking at the id; other parameters do nothing.
  PluginCallback(12345, cmCursor, kCursorHourglass);
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scHourGlass);
  PluginCallback(12345, cmCursor, 3);
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scHourGlass);
  PluginCallback(plugin->Id(), cmCursor, kCursorNormal);
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scDefault);
  // 201 outside a dump, unknown messages and unknown ids do nothing.
  ui.clear();
  PluginCallback(plugin->Id(), cmDumpStatus, 0);
  PluginCallback(plugin->Id(), 999, 1);
  PluginCallback(plugin->Id() + 100, cmShowMessage, 1);
  EXPECT_EQ(script.getDumpStatusCalls, 0);
  EXPECT_TRUE(ui.messages().empty());
  // 300 runs the dump.
  PluginCallback(plugin->Id(), cmDumpRequest, 0);
  EXPECT_EQ(script.dumpStartCalls, 1);
  EXPECT_EQ(script.dumpCompleteCalls, 1);
  EXPECT_EQ(announced.size(), 1);
}

TEST_F(PluginHost, DumpWritesTapeTextChannelsAndValues) {
  scriptThreeChannels();
  script.title = "Cold/room";
  script.messages[0] = {cmDumpStatus, 0, -1};
  script.messages[1] = {cmShowMessage, 5, -1};
  script.messages[2] = {4711, 1, -1};
  script.messageCount = 3;
  // The started-loggers file: this logger under a title that differs in case, and another one.
  {
    TKVDatabase database;
    TKVDBItem *mine = database.add();
    mine->Name = "Test Logger";
    mine->Article = "4711";
    mine->SerialNumber = "99";
    mine->Title = "COLD/ROOM";
    TKVDBItem *other = database.add();
    other->Name = "Test Logger";
    other->Article = "4711";
    other->SerialNumber = "100";
    other->Title = "Cold/room";
    database.save(docFolder + "/kvdb.dat");
  }
  manager->LoadDatabase();
  ASSERT_EQ(manager->Database().count(), 2);

  TLoggerPlugin *plugin = activate("full");
  EXPECT_TRUE(plugin->Dump()) << boxes().join('|').toStdString();
  EXPECT_EQ(script.dumpStartCalls, 1);
  EXPECT_EQ(script.dumpCompleteCalls, 1);
  EXPECT_EQ(script.getDumpStatusCalls, 1);
  EXPECT_EQ(boxes(), QStringList{QStringLiteral("Message ID: 200\r\nParam: 5")});
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scDefault);
  EXPECT_FALSE(plugin->Dumping());
  EXPECT_EQ(plugin->DumpWnd(), nullptr);

  // "/" in the title is a blank in the file name; the title of the tape is the file's name.
  const QString path = tapePath(QStringLiteral("Cold room"));
  ASSERT_EQ(announced, QStringList{path});
  TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  ASSERT_TRUE(tape.active());
  const QStringList expectedText = {"[Logger]",
                                    "Name=Test Logger",
                                    "Article=4711",
                                    "SerialNumber=99",
                                    "Company=Testers",
                                    "",
                                    "[Sensor]",
                                    "Name=Sensor",
                                    "Article=1",
                                    "SerialNumber=2",
                                    "Company=Testers",
                                    "Number of channels=3",
                                    "Detachable=No",
                                    "Calibrated=" + FormatDateTime("ddddd tt", 46000.5),
                                    "Calibrated by=lab",
                                    "",
                                    "[Channel 1]",
                                    "Name=1",
                                    "Unit=\u00b0C",
                                    "Min=-40.00",
                                    "Max=140.00",
                                    "Digital=No",
                                    "A/D bits=12",
                                    "Offset=0.25",
                                    "Gain=1.5",
                                    "Number of logged values=5",
                                    "[Channel 2]",
                                    "Name=Door",
                                    "Unit=",
                                    "Min=0.0000",
                                    "Max=1.0000",
                                    "Digital=Yes",
                                    "Offset=0",
                                    "Gain=1",
                                    "Number of logged values=3",
                                    "[Channel 3]",
                                    "Name=Humidity",
                                    "Unit=%",
                                    "Min=0.00",
                                    "Max=100.00",
                                    "Lower limit=10.00",
                                    "Upper limit=90.00",
                                    "Digital=No",
                                    "A/D bits=12",
                                    "Offset=0",
                                    "Gain=1",
                                    "Number of logged values=0"};
  EXPECT_EQ(tape.text(0), expectedText);

  // A read tape lists the channels with data.
  ASSERT_EQ(tape.channelNames(), (QStringList{"1", "Door"}));
  const TFileChannel *first = tape.channel(tape.indexOf("1"));
  EXPECT_EQ(first->unit, QStringLiteral("\u00b0C"));
  EXPECT_FALSE(first->digital);
  EXPECT_EQ(first->limits.count(), 0); // limits equal to the range are not stored
  EXPECT_TRUE(tape.channel(tape.indexOf("Door"))->digital);

  const std::vector<StoredValue> analog = storedValues(tape, "1");
  ASSERT_EQ(analog.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(analog[i].value, 20.0f + 0.5f * i);
    EXPECT_NEAR(analog[i].time, dateTimeToSystemTime(46000 + i / 1440.0), 0.001);
  }
  const std::vector<StoredValue> door = storedValues(tape, "Door");
  ASSERT_EQ(door.size(), 3u);
  EXPECT_EQ(door[0].value, 1.0f);
  EXPECT_EQ(door[1].value, 0.0f);
  EXPECT_EQ(door[2].value, 1.0f);
  EXPECT_NEAR(tape.startTime(), dateTimeToSystemTime(45999), 0.001);
  tape.setActive(false);

  // The record of this logger is gone (also in the file), the other one stays.
  TKVDatabase saved;
  saved.load(docFolder + "/kvdb.dat");
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved.item(0)->SerialNumber, QStringLiteral("100"));
}

TEST_F(PluginHost, ChannelLimitsAndExpiry) {
  // Limits inside the range are stored as 4-byte floats and written; an expiry date is written.
  script.channelCount = 1;
  script.channels[0].name = "T";
  script.channels[0].min = 0;
  script.channels[0].max = 50;
  script.channels[0].lowerLimit = 2.5;
  script.channels[0].upperLimit = 45.125;
  script.channels[0].valueCount = 1;
  script.calibrationExpires = 46365.25;
  script.detachable = true;
  activate("full")->Dump();
  TLogFile tape;
  tape.setFileName(tapePath("Test title"));
  tape.setActive(true);
  ASSERT_TRUE(tape.active()) << boxes().join('|').toStdString();
  const TFileChannel *channel = tape.channel(0);
  ASSERT_EQ(channel->limits.count(), 2);
  EXPECT_EQ(channel->limits[0].limitType, ltLow);
  EXPECT_EQ(channel->limits[0].level, 2.5f);
  EXPECT_EQ(channel->limits[1].limitType, ltHigh);
  EXPECT_EQ(channel->limits[1].level, 45.125f);
  const QStringList text = tape.text(0);
  EXPECT_TRUE(text.contains("Detachable=Yes"));
  EXPECT_TRUE(text.contains("Calibration expires=" + FormatDateTime("ddddd tt", 46365.25)));
  EXPECT_TRUE(text.contains("Lower limit=2.500"));
  EXPECT_TRUE(text.contains("Upper limit=45.125"));
}

TEST_F(PluginHost, DuplicateChannelNameGetsNoValues) {
  script.channelCount = 3;
  script.channels[0].name = "Temp";
  script.channels[0].valueCount = 2;
  script.channels[0].first = 1;
  script.channels[1].name = " temp ";
  script.channels[1].valueCount = 3;
  script.channels[1].first = 100;
  script.channels[2].name = "After";
  script.channels[2].valueCount = 1;
  TLoggerPlugin *plugin = activate("full");
  EXPECT_TRUE(plugin->Dump());
  EXPECT_EQ(boxes(), QStringList{QStringLiteral("The attempt to add a channel to the tape failed.")});
  TLogFile tape;
  tape.setFileName(tapePath("Test title"));
  tape.setActive(true);
  EXPECT_EQ(tape.channelNames(), QStringList{"Temp"});
  const std::vector<StoredValue> values = storedValues(tape, "Temp");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].value, 1.0f);
  EXPECT_EQ(values[1].value, 2.0f);
  // The channel section of the refused channel is not written; the first one's is.
  EXPECT_TRUE(tape.text(0).contains("[Channel 1]"));
  EXPECT_FALSE(tape.text(0).contains("[Channel 2]"));
  EXPECT_EQ(script.dumpCompleteCalls, 1);
}

TEST_F(PluginHost, FailuresShowTheirTextAndAlwaysCompleteTheDump) {
  const struct {
    const char *name;
    std::function<void(TestPluginScript &)> setUp;
    QStringList texts;
    bool tapeKept;
    bool recordRemoved;
  } cases[] = {
      {"DumpStart false", [](TestPluginScript &s) { s.dumpStartResult = false; }, {}, false, false},
      {"GetLoggerInfo false",
       [](TestPluginScript &s) { s.loggerInfoResult = false; },
       {"The attempt to get information about the logger from Plug-in failed."},
       false,
       false},
      {"GetSensorInfo false",
       [](TestPluginScript &s) { s.sensorInfoResult = false; },
       {"The attempt to get information about the sensor from Plug-in failed."},
       false,
       false},
      {"GetChannelInfo false while creating",
       [](TestPluginScript &s) { s.failChannelInfoAt = 0; },
       {"The attempt to get information about the logger's channels from Plug-in failed."},
       false,
       false},
      {"GetChannelInfo false while receiving",
       [](TestPluginScript &s) { s.failChannelInfoAt = 1; },
       {"The attempt to get information about the logger's channels from Plug-in failed."},
       true,
       false},
      {"GetLoggedValue false half way",
       [](TestPluginScript &s) { s.failValueAt = 3; },
       {"The attempt to get logged value from Plug-in failed."},
       true,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(tapePath("Test title"));
    script = TestPluginScript{};
    script.channels[0].name = "T";
    script.channels[0].valueCount = 6;
    c.setUp(script);
    {
      TKVDatabase database;
      TKVDBItem *mine = database.add();
      mine->Name = "Test Logger";
      mine->Article = "4711";
      mine->SerialNumber = "99";
      mine->Title = "Test title";
      database.save(docFolder + "/kvdb.dat");
    }
    manager->LoadDatabase();
    announced.clear();
    ui.clear();
    TLoggerPlugin *plugin = activate("full");
    EXPECT_FALSE(plugin->Dump());
    EXPECT_EQ(boxes(), c.texts);
    EXPECT_EQ(script.dumpStartCalls, 1);
    EXPECT_EQ(script.dumpCompleteCalls, 1);
    EXPECT_EQ(script.dumpCompleteWithoutStart, 0);
    EXPECT_EQ(QFileInfo::exists(tapePath("Test title")), c.tapeKept);
    EXPECT_EQ(announced.size(), c.tapeKept ? 1 : 0);
    EXPECT_EQ(ScreenCursor(), TScreenCursor::scDefault);
    TKVDatabase saved;
    saved.load(docFolder + "/kvdb.dat");
    EXPECT_EQ(saved.count(), c.recordRemoved ? 0 : 1);
    if (c.name == std::string("GetLoggedValue false half way")) {
      TLogFile tape;
      tape.setFileName(tapePath("Test title"));
      tape.setActive(true);
      EXPECT_EQ(storedValues(tape, "T").size(), 3u); // the values received before the failure are kept
    }
  }
}

TEST_F(PluginHost, ExistingTapeRenamedOverwrittenOrNamed) {
  script.channels[0].name = "T";
  script.channels[0].valueCount = 2;
  writeFile(tapePath("Test title"), "old tape");
  writeFile(tapePath("Test title (2)"), "another old tape");
  TLoggerPlugin *plugin = activate("full");

  // Automatically: the first free number; the old tapes are untouched.
  manager->OnDuplicateFiles = [](TLoggerPluginManager &, QString &path) {
    path = TLoggerPluginManager::UniqueFileName(path);
  };
  EXPECT_TRUE(plugin->Dump());
  EXPECT_EQ(announced.last(), tapePath("Test title (3)"));
  EXPECT_EQ(readFile(tapePath("Test title")), QByteArray("old tape"));
  EXPECT_EQ(readFile(tapePath("Test title (2)")), QByteArray("another old tape"));

  // A chosen name that exists is overwritten without a further question.
  manager->OnDuplicateFiles = [](TLoggerPluginManager &, QString &path) {
    path = QFileInfo(path).absolutePath() + "/Test title (2).!ld";
  };
  EXPECT_TRUE(plugin->Dump());
  EXPECT_EQ(announced.last(), tapePath("Test title (2)"));
  EXPECT_NE(readFile(tapePath("Test title (2)")), QByteArray("another old tape"));

  // An answer that points outside the measurement folder keeps only its name.
  const QString outside = dir.file("outside.!ld");
  writeFile(outside, "not a tape of this folder");
  manager->OnDuplicateFiles = [outside](TLoggerPluginManager &, QString &path) { path = outside; };
  EXPECT_TRUE(plugin->Dump());
  EXPECT_EQ(announced.last(), tapePath("outside"));
  EXPECT_EQ(readFile(outside), QByteArray("not a tape of this folder"));
  EXPECT_EQ(script.dumpCompleteCalls, 3);
}

/// What the plug-in does from inside DumpStart in the concurrency test.
struct DuringDump {
  TLoggerPluginManager *manager;
  TLoggerPlugin *plugin;
  TLoggerPlugin *other;
  bool switched = true;
  bool removed = true;
  bool secondDump = true;
  bool canClose = true;
  bool loadedAfterUnload = false;
};

TEST_F(PluginHost, NothingSwitchesOrUnloadsWhileAPluginCallRuns) {
  script.channels[0].name = "T";
  script.channels[0].valueCount = 1;
  DuringDump during;
  during.manager = manager.get();
  during.other = manager->Plugins(manager->AddPlugin("noprint.kpi"));
  during.plugin = activate("full");
  script.context = &during;
  script.duringDumpStart = [](void *context) {
    auto &d = *static_cast<DuringDump *>(context);
    d.switched = d.manager->SetActivePlugin(d.other);
    d.removed = d.manager->RemovePlugin(d.plugin);
    d.secondDump = d.plugin->Dump();
    d.canClose = d.manager->CanClose();
    d.plugin->Unload(); // deferred: this code is still running
    d.loadedAfterUnload = d.plugin->Loaded();
  };
  EXPECT_TRUE(during.plugin->Dump());
  EXPECT_FALSE(during.switched);
  EXPECT_FALSE(during.removed);
  EXPECT_FALSE(during.secondDump);
  EXPECT_FALSE(during.canClose);
  EXPECT_TRUE(during.loadedAfterUnload);
  EXPECT_EQ(script.dumpStartCalls, 1);
  EXPECT_EQ(script.dumpCompleteCalls, 1);
  // The deferred unload happened once the dump had returned.
  EXPECT_FALSE(during.plugin->Loaded());
  EXPECT_TRUE(manager->CanClose());
  EXPECT_EQ(manager->ActivePlugin(), during.plugin);
}

TEST_F(PluginHost, StartSequenceRecordsTheLogger) {
  TLoggerPlugin *plugin = activate("full");
  int shown = 0;
  bool presetSeen = true;
  manager->OnShowStartInfo = [&](const TLoggerInfo &logger, const TStartInfo &start, bool startAnother) {
    EXPECT_EQ(logger.Title.text(), QStringLiteral("Test title"));
    EXPECT_EQ(start.StartTime, 46001);
    if (shown++ == 0)
      presetSeen = startAnother;
    return shown < 2; // start a second logger with the same settings
  };
  plugin->StartLoggers();
  EXPECT_EQ(script.viewStartDialogCalls, 1);
  EXPECT_EQ(script.startLoggerCalls, 2);
  EXPECT_FALSE(presetSeen);
  EXPECT_EQ(shown, 2);
  TKVDatabase saved;
  saved.load(docFolder + "/kvdb.dat");
  ASSERT_EQ(saved.count(), 1); // the same logger twice keeps one record
  EXPECT_EQ(saved.item(0)->Title, QStringLiteral("Test title"));
  EXPECT_EQ(saved.item(0)->StartTime, 46001);
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scDefault);
}

TEST_F(PluginHost, FailedStartAsksAbortOrRetry) {
  TLoggerPlugin *plugin = activate("full");
  const QString text = QStringLiteral("Unable to start the logger. Be sure that the logger is connected.");
  // Retry starts again without the start dialog.
  script.startLoggerFailures = 1;
  ui.queueMessageResult(mrRetry);
  plugin->StartLoggers();
  EXPECT_EQ(script.viewStartDialogCalls, 1);
  EXPECT_EQ(script.startLoggerCalls, 2);
  ASSERT_EQ(boxes(), QStringList{text});
  EXPECT_EQ(ui.messages()[0].request.buttons, (TMsgDlgButtons{mbAbort, mbRetry}));
  EXPECT_EQ(ui.messages()[0].cursorShape, Qt::ArrowCursor);
  TKVDatabase saved;
  saved.load(docFolder + "/kvdb.dat");
  EXPECT_EQ(saved.count(), 1);

  // Abort ends the sequence; nothing more is recorded.
  ui.clear();
  script = TestPluginScript{};
  script.startLoggerFailures = 5;
  manager->Database().clear();
  manager->SaveDatabase();
  plugin = activate("full");
  ui.queueMessageResult(mrAbort);
  plugin->StartLoggers();
  EXPECT_EQ(script.startLoggerCalls, 1);
  EXPECT_EQ(boxes(), QStringList{text});
  saved.load(docFolder + "/kvdb.dat");
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(ScreenCursor(), TScreenCursor::scDefault);
}

TEST_F(PluginHost, LongMeasurementFolderIsKeptWhole) {
  const QString deep = docFolder + "/" + QString(120, 'a') + "/" + QString(120, 'b');
  QDir().mkpath(deep);
  manager->SetHostDocFolder(deep);
  EXPECT_EQ(manager->DocFolder(), deep + "/");
  EXPECT_LT(manager->HostInfo.HostDocFolder.text().size(), deep.size());
  script.channels[0].name = "T";
  script.channels[0].valueCount = 1;
  EXPECT_TRUE(activate("full")->Dump());
  EXPECT_EQ(announced, QStringList{deep + "/Test title.!ld"});
  EXPECT_TRUE(QFileInfo::exists(deep + "/Test title.!ld"));
}

TEST_F(PluginHost, NoMeasurementFolderWritesNoTape) {
  manager->SetHostDocFolder(QString());
  script.channels[0].name = "T";
  script.channels[0].valueCount = 1;
  EXPECT_FALSE(activate("full")->Dump());
  EXPECT_EQ(boxes(), QStringList{QStringLiteral("Cannot create file \"Test title.!ld\"")});
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("Test title.!ld")));
  EXPECT_EQ(script.dumpCompleteCalls, 1);
  EXPECT_TRUE(announced.isEmpty());
}

TEST(PluginHostTexts, FileNamesAndDecimals) {
  EXPECT_EQ(TapeFileNameOf(QStringLiteral("a<b>c:d\"e/f\\g|h?i*j")), QStringLiteral("a b c d e f g h i j"));
  // Never hidden, never starting with a blank, never blank.
  const std::pair<const char *, const char *> titles[] = {
      {"..", "No title"},    {"../x", "x"},       {"   ", "No title"},  {"", "No title"},
      {".hidden", "hidden"}, {" . a.b ", "a.b "}, {"Room 4", "Room 4"},
  };
  for (const auto &[title, name] : titles)
    EXPECT_EQ(TapeFileNameOf(QString::fromUtf8(title)), QString::fromUtf8(name)) << title;
  EXPECT_EQ(ChannelDecimals(0, 50), 3);
  EXPECT_EQ(ChannelDecimals(0, 0.5), 4);
  EXPECT_EQ(ChannelDecimals(0, 250000), 0);
  EXPECT_EQ(ChannelDecimals(5, 5), 4);
  EXPECT_EQ(ChannelDecimals(10, 5), 4);
  EXPECT_EQ(ChannelDecimals(0, 1e-12), 9);
}

} // namespace

TEST_F(PluginHost, PrintPropertiesHandsThePageSetupAsThirtyThreeBytes) {
  script.capabilities = 63;
  TLoggerPlugin *plugin = activate("full");
  ASSERT_TRUE(plugin->Loaded()) << boxes().join('|').toStdString();
  ui.clear();
  PrintLoggerProperties(*manager, 1, QMargins(1500, 2000, 1250, 3000));
  EXPECT_TRUE(ui.messages().empty());
  ASSERT_EQ(script.printCalls, 1);
  // Expected bytes written out independently: orientation, then four little-endian doubles.
  unsigned char expected[33] = {1};
  const double margins[4] = {15.0, 20.0, 12.5, 30.0};
  for (int i = 0; i < 4; ++i)
    std::memcpy(expected + 1 + 8 * i, &margins[i], 8);
  EXPECT_EQ(0, std::memcmp(script.printSettings, expected, 33));
  EXPECT_EQ(script.printSettings[1 + 6], 0x2e) << "15.0 is 0x402E000000000000";
  EXPECT_EQ(script.printSettings[1 + 7], 0x40);

  // Without an active plug-in nothing is called and the user is told.
  manager->SetActivePlugin(nullptr);
  ui.clear();
  PrintLoggerProperties(*manager, 0, QMargins());
  EXPECT_EQ(boxes(), QStringList{QStringLiteral("No Plugin is set active!")});
  EXPECT_EQ(script.printCalls, 1);
}
