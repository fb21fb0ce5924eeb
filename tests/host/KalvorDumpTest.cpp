// End to end: the real Kalvor.kpi, loaded by the host from its plug-in
// folder, dumps kvsim of every generation into a tape.
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "plugin/KvLoggerCom.h"
#include "tape/TKVDatabase.h"
#include "tape/TLogFile.h"
#include "tests/host/HostFixture.h"
#include "tests/plugin/KvsimProcess.h"
#include "tests/support/TapeValues.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstring>
#include <functional>

namespace {

using namespace kv;
using namespace kvtest;

constexpr int kSimPort = 231;
using TInstallUiProc = IUiService *(*)(IUiService *);

QStringList simArguments(int generation) {
  return {"--generation", QString::number(generation),
          "--memory",     "4",
          "--samples",    "300",
          "--interval",   "60",
          "--wave",       "sine:20,5,97",
          "--start",      "2026-01-05T10:00Z",
          "--serial",     "123",
          "--freeze"};
}

/// kvsim's memory converted by the plug-in's own logger object.
std::unique_ptr<TKalvorLogger> expectedDump(const QByteArray &memory, int generation) {
  auto logger = std::make_unique<TKalvorLogger>();
  const int majors[] = {2, 20, 55, 85};
  auto image = logger->Image();
  std::memcpy(image.data(), memory.constData(), std::min<std::size_t>(image.size(), memory.size()));
  logger->ApplyIdentifyAnswer(0, static_cast<std::uint8_t>(majors[generation]),
                              static_cast<std::uint8_t>(memory.size() / 1024));
  logger->Convert();
  return logger;
}

class KalvorDump : public HostFixture {
protected:
  void SetUp() override {
    HostFixture::SetUp();
    qputenv("KVD2XX_SYSFS_ROOT", dir.file("sysfs").toLocal8Bit()); // no USB adapters
    manager->SetPluginDir(QStringLiteral(KV_BIN_DIR "/Plugins"));
    manager->SetHostIniFile(settingsFileName());
    manager->OnLibraryLoaded = [this](TLoggerPlugin &, void *handle) {
      if (auto install = reinterpret_cast<TInstallUiProc>(dlsym(handle, "KvTestInstallUiService")))
        install(&pluginUi);
    };
    TIniFile(settingsFileName()).writeInteger("Kalvor", "COM Port", kSimPort);
  }
  void TearDown() override {
    HostFixture::TearDown();
    qunsetenv("KVD2XX_SYSFS_ROOT");
  }
  ScriptedUiService pluginUi;
};

TEST_F(KalvorDump, EveryGenerationIntoATape) {
  TLoggerPlugin *kalvor = manager->Plugins(manager->AddPlugin("Kalvor.kpi"));
  ASSERT_EQ(kalvor->Name(), QStringLiteral("Kalvor"));
  for (int generation = 0; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    const QStringList args = simArguments(generation);
    const auto expected = expectedDump(KvsimProcess::builtImage(args, dir.file("image.bin")), generation);
    const plugin::TLoggedValues &values = expected->LoggedValues();
    ASSERT_EQ(values.Count(), 300);
    KvsimProcess sim(args, kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();

    const QString loggerName = QStringLiteral("Kalvor ") + expected->ModelName();
    {
      TKVDatabase database;
      TKVDBItem *item = database.add();
      item->Name = loggerName;
      item->Article = "18501";
      item->SerialNumber = "123";
      item->Title = "simulated MEASUREMENT";
      database.add()->Name = "another logger";
      database.save(docFolder + "/kvdb.dat");
    }
    manager->LoadDatabase();
    announced.clear();
    ASSERT_TRUE(manager->SetActivePlugin(kalvor));
    const bool written = kalvor->Dump();
    QStringList pluginBoxes;
    for (const auto &message : pluginUi.messages())
      pluginBoxes << message.request.text;
    ASSERT_TRUE(written) << (boxes() + pluginBoxes).join('|').toStdString();
    EXPECT_TRUE(ui.messages().empty()) << boxes().join('|').toStdString();
    manager->SetActivePlugin(nullptr);

    const QString path = docFolder + "/Simulated measurement.!ld";
    ASSERT_EQ(announced, QStringList{path});
    TLogFile tape;
    tape.setFileName(path);
    tape.setActive(true);
    ASSERT_TRUE(tape.active());
    ASSERT_EQ(tape.channelNames(), QStringList{"Temperature"});
    const TFileChannel *channel = tape.channel(0);
    EXPECT_EQ(channel->unit, QStringLiteral("\u00b0C"));
    EXPECT_EQ(channel->limits.count(), 0);
    EXPECT_FALSE(channel->digital);
    const QStringList text = tape.text(0);
    EXPECT_EQ(text.mid(0, 5), (QStringList{"[Logger]", "Name=" + loggerName, "Article=18501",
                                           "SerialNumber=123", "Company=Varda"}));
    for (const char *line : {"Number of channels=1", "[Channel 1]", "Name=Temperature", "Unit=\u00b0C",
                             "Min=-40.00", "Max=140.00", "Digital=No", "A/D bits=12", "Offset=0", "Gain=1",
                             "Number of logged values=300", "Calibrated by=kvsim"})
      EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(text.contains(generation >= 2 ? "Detachable=Yes" : "Detachable=No"));

    EXPECT_NEAR(tape.startTime(), dateTimeToSystemTime(values.Time(0)), 0.0005);
    tape.setActive(false);

    const std::vector<TapeValue> stored = tapeValues(path, "Temperature");
    ASSERT_EQ(stored.size(), 300u);
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(stored[i].value, static_cast<float>(values.Value(i))) << i;
      ASSERT_NEAR(stored[i].time, dateTimeToSystemTime(values.Time(i)), 0.0005) << i;
    }

    TKVDatabase saved;
    saved.load(docFolder + "/kvdb.dat");
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.item(0)->Name, QStringLiteral("another logger"));
    QFile::remove(path);
  }
}

} // namespace

namespace {

/// Runs action on the next modal window (the start dialog, then the input box).
void onNextModal(QWidget *previous, std::function<void(QWidget *)> action) {
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, previous, action] {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != previous) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start(20);
}

} // namespace

// The host's start sequence with the real plug-in: the start dialog (driven
// like a user), the start information, and a second logger started with the
// same settings; kvsim's memory holds the second start's header.
TEST_F(KalvorDump, StartSequenceStartsAnotherWithTheSameSettings) {
  TLoggerPlugin *kalvor = manager->Plugins(manager->AddPlugin("Kalvor.kpi"));
  const QString saved = dir.file("started.bin");
  KvsimProcess sim(
      {"--generation", "1", "--memory", "4", "--serial", "555", "--freeze", "--save-on-exit", saved},
      kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  ASSERT_TRUE(manager->SetActivePlugin(kalvor));
  ASSERT_TRUE(kalvor->HasCapability(pcStart));

  std::vector<std::pair<TStartInfo, bool>> shown;
  QStringList titles;
  manager->OnShowStartInfo = [&](const TLoggerInfo &logger, const TStartInfo &start, bool startAnother) {
    shown.emplace_back(start, startAnother);
    titles << logger.Title.text();
    return shown.size() < 2; // start one more logger, then stop
  };
  QString offered;
  onNextModal(nullptr, [&offered](QWidget *dialog) {
    dialog->findChild<QLineEdit *>("EdTitle")->setText("Batch %d");
    dialog->findChild<QRadioButton *>("ReplaceOldestR")->click();
    dialog->findChild<QWidget *>("IntvMinutesE")->findChild<QLineEdit *>("Edit")->setText("0");
    dialog->findChild<QWidget *>("IntvSecondsE")->findChild<QLineEdit *>("Edit")->setText("20");
    dialog->findChild<QPushButton *>("OkBtn")->click();
    onNextModal(dialog, [&offered](QWidget *box) {
      auto *input = qobject_cast<QInputDialog *>(box);
      ASSERT_NE(input, nullptr);
      offered = input->textValue();
      input->accept();
    });
  });
  kalvor->StartLoggers();
  QStringList pluginBoxes;
  for (const auto &message : pluginUi.messages())
    pluginBoxes << message.request.text;
  ASSERT_EQ(shown.size(), 2u) << (boxes() + pluginBoxes).join('|').toStdString();
  EXPECT_FALSE(shown[0].second);
  EXPECT_TRUE(shown[1].second);
  EXPECT_EQ(offered, QStringLiteral("Batch %d"));
  EXPECT_EQ(titles, (QStringList{"Batch 1", "Batch %d"}));
  for (const auto &entry : shown) {
    const double interval = entry.first.Interval; // packed: copied, not bound
    const double stop = entry.first.StopTime;
    EXPECT_NEAR(interval, 20.0 / 86400, 1e-12);
    EXPECT_EQ(stop, 0); // replace the oldest value, also for the second logger
  }
  EXPECT_EQ(manager->Database().count(), 1);
  manager->SetActivePlugin(nullptr);

  ASSERT_TRUE(sim.stop());
  const QByteArray memory = readFile(saved);
  ASSERT_GE(memory.size(), 48);
  EXPECT_EQ(std::uint8_t(memory[4]) | std::uint8_t(memory[5]) << 8, 20); // interval in seconds
  EXPECT_EQ(std::uint8_t(memory[6]), 0x02);                              // start now, replace oldest
  EXPECT_EQ(memory.mid(13, 9), QByteArray("Batch %d\0", 9));
}
