// kvtool as a program: a dump of kvsim through the real plug-in, then the
// tape read back with info, values, report and export.
#include "platform/Paths.h"
#include "plugin/StartTemplates.h"
#include "tape/TLogFile.h"
#include "tests/plugin/KvsimProcess.h"
#include "tests/support/TestSupport.h"

#include "tests/xls/XlsTestSupport.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace kv;
using namespace kvtest;

// The kvtool executable is started from the build's binary folder as a separate process, so each
// run exercises argument parsing, exit codes and stdout/stderr exactly as a user would see them.
const QString kKvtool = QStringLiteral(KV_BIN_DIR "/kvtool");
// kvsim listens on this port and every dump or start against the simulator passes it as --com; the
// refusal and no-logger cases use 250 instead, where nothing answers.
constexpr int kSimPort = 233;

// Outcome of one kvtool run: exitCode stays -1 when the process did not finish within the timeout
// and becomes -2 when it ended abnormally, so neither can be mistaken for a real exit code.
struct ToolRun {
  int exitCode = -1;
  QString out;
  QString err;
  // Empty pieces are dropped, so the trailing newline adds no line; the counts below rely on this,
  // e.g. 301 lines for a header plus 300 values.
  QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

class Kvtool : public testing::Test {
protected:
  // The measurement folder must exist before a dump, since dump refuses a missing --folder with
  // exit code 2; the empty sysfs root is what KVD2XX_SYSFS_ROOT points at for every run.
  void SetUp() override {
    QDir().mkpath(folder);
    QDir().mkpath(dir.file("sysfs"));
  }
  ToolRun kvtool(const QStringList &arguments) {
    QProcess process;
    // The system environment is copied and then overridden per run: TZ fixes the local-time column
    // to Berlin (+01:00 in January) and KVLT_LANGUAGE keeps the messages the tests match in
    // English.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KVD2XX_SYSFS_ROOT", dir.file("sysfs")); // no USB adapters
    environment.insert("TZ", "Europe/Berlin");
    environment.insert("KVLT_LANGUAGE", "ENU");
    process.setProcessEnvironment(environment);
    process.start(kKvtool, arguments);
    ToolRun run;
    // After two minutes the process is killed and reaped, and the run comes back with exitCode -1
    // and empty output, which fails the callers' exit-code assertions.
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    // stdout is read as UTF-8 because info prints the unit with a degree sign; stderr uses the
    // local 8-bit encoding.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }

  // dir is declared before folder because members are initialised in declaration order and folder
  // is built from dir.
  TempDir dir;
  QString folder = dir.file("measurements");
};

// Converts a tape system time to the text kvtool prints: adding 946684800 seconds moves the count
// from 2000-01-01 UTC to the Unix epoch, and the result is rounded to whole milliseconds, so
// system time 0 gives "2000-01-01T00:00:00.000Z".
QString isoUtc(double systemTime) {
  return QDateTime::fromMSecsSinceEpoch(
             static_cast<qint64>(std::llround((systemTime + 946684800.0) * 1000.0)), QTimeZone::utc())
             .toString("yyyy-MM-ddTHH:mm:ss.zzz") +
         "Z";
}

TEST_F(Kvtool, DumpThenReadTheTape) {
  const QStringList args = {
      "--generation", "2",      "--memory",     "4",       "--samples",         "300",     "--interval",
      "60",           "--wave", "sine:20,5,97", "--start", "2026-01-05T10:00Z", "--freeze"};
  // The simulated logger holds 300 samples one minute apart from a fixed start; the test goes no
  // further if it failed to come up.
  KvsimProcess sim(args, kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();

  // On success dump prints only the written tape's path on stdout, while progress text goes to
  // stderr.
  const ToolRun dump = kvtool({"dump", "--folder", folder, "--com", QString::number(kSimPort)});
  ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
  const QString tape = folder + "/Simulated measurement.!ld";
  EXPECT_EQ(dump.out, tape + "\n");
  EXPECT_TRUE(dump.err.contains("Emptying logger...")) << dump.err.toStdString();
  EXPECT_TRUE(dump.err.contains("100%"));
  // The settings keep no trace of the port given for one run.
  EXPECT_FALSE(QFileInfo(settingsFileName()).isFile() && readFile(settingsFileName()).contains("COM Port"));

  // A second dump of the same logger gets the next free name.
  const ToolRun again = kvtool({"dump", "--folder", folder, "--com", QString::number(kSimPort), "--plugin",
                                KV_BIN_DIR "/Plugins/Kalvor.kpi"});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_EQ(again.out, folder + "/Simulated measurement (2).!ld\n");
  // Both dumps are done; everything after this reads the files only.
  sim.stop();

  // The stored values, read directly, for comparison.
  std::vector<std::pair<double, float>> stored;
  {
    // The tape is read through the library directly so kvtool's printed values can be compared
    // with an independent reference.
    TLogFile file;
    file.setFileName(tape);
    file.setActive(true);
    ASSERT_TRUE(file.startReportAll("Temperature"));
    TLargeTimedArray values;
    int count = 0;
    while (!file.fetchAll(values, count)) {
    }
    // Entries run from index 1 to count; index 0 is not a stored value.
    for (int i = 1; i <= count; ++i) {
      const double time = values[i].Time; // packed: copied, not bound
      const float value = values[i].Value;
      stored.emplace_back(time, value);
    }
  }
  // 300 matches the --samples given to the simulator.
  ASSERT_EQ(stored.size(), 300u);

  const ToolRun info = kvtool({"info", tape});
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  // Each expected text must be a whole output line, so extra spacing or a different value fails
  // the check.
  for (const char *line :
       {"Channels: 1", "Channel 1: Temperature", "  Unit: \u00b0C", "  Digital: No", "  Values: 300",
        "  [Channel 1]", "  Number of logged values=300", "  Company=Varda"})
    EXPECT_TRUE(info.lines().contains(QString::fromUtf8(line))) << line << "\n" << info.out.toStdString();
  EXPECT_TRUE(info.lines().contains("Start: " + isoUtc(stored.front().first))) << info.out.toStdString();

  // The channel is named in lower case here, yet the output names "Temperature", so the name
  // lookup is case-insensitive.
  const ToolRun values = kvtool({"values", tape, "--channel", "temperature"});
  ASSERT_EQ(values.exitCode, 0) << values.err.toStdString();
  const QStringList lines = values.lines();
  ASSERT_EQ(lines.size(), 301);
  EXPECT_EQ(lines[0], QStringLiteral("channel\tutc\tlocal\tvalue"));
  for (int i = 0; i < 300; ++i) {
    const QStringList fields = lines[i + 1].split('\t');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], QStringLiteral("Temperature"));
    EXPECT_EQ(fields[1], isoUtc(stored[i].first)) << i;
    // Berlin in January: one hour ahead.
    const QDateTime utc = QDateTime::fromString(fields[1], Qt::ISODateWithMs);
    // The expected local time is built as UTC plus one hour, formatted as UTC wall time with a
    // fixed "+01:00" suffix, so it does not depend on the test host's own time zone.
    EXPECT_EQ(fields[2], utc.addSecs(3600).toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "+01:00") << i;
    EXPECT_EQ(fields[3].toFloat(), stored[i].second) << i;
  }

  // The window runs from 11:00Z to 14:00+01:00, which is 13:00Z: two whole hours at 3600 s, hence
  // the header plus two rows.
  const ToolRun report = kvtool({"report", tape, "--channel", "Temperature", "--interval", "3600", "--from",
                                 "2026-01-05T11:00:00Z", "--to", "2026-01-05T14:00:00+01:00"});
  ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();
  const QStringList rows = report.lines();
  ASSERT_EQ(rows.size(), 3); // two hours
  EXPECT_EQ(rows[0], QStringLiteral("row\tstart\taverage\tminimum\tmaximum\tlast\tquality"));
  const QStringList first = rows[1].split('\t');
  ASSERT_EQ(first.size(), 7);
  EXPECT_EQ(first[0], QStringLiteral("0"));
  EXPECT_EQ(first[1], QStringLiteral("2026-01-05T11:00:00.000Z"));
  // The average must lie between the bucket's minimum and maximum.
  EXPECT_LE(first[3].toDouble(), first[2].toDouble());
  EXPECT_GE(first[4].toDouble(), first[2].toDouble());
  EXPECT_EQ(first[6], QStringLiteral("1"));
  // The hour's minimum and maximum are those of its stored values and of the value held into it.
  const double hourStart =
      QDateTime::fromString("2026-01-05T11:00:00Z", Qt::ISODate).toSecsSinceEpoch() - 946684800.0;
  float low = 1e9f, high = -1e9f;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto [time, value] = stored[i];
    // A value counts as held when it is the last one before the hour start; a value exactly at
    // 11:00 is counted inside the hour instead, because its predecessor's successor is then not
    // strictly later.
    const bool held = time < hourStart && i + 1 < stored.size() && stored[i + 1].first > hourStart;
    // Values in the half-open hour [11:00, 12:00) count alongside the held one.
    if (held || (time >= hourStart && time < hourStart + 3600)) {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  EXPECT_EQ(first[3].toFloat(), low);
  EXPECT_EQ(first[4].toFloat(), high);

  const QString text = dir.file("raw.txt");
  const ToolRun exportText = kvtool({"export", tape, "--txt", text, "--channel", "Temperature"});
  ASSERT_EQ(exportText.exitCode, 0) << exportText.err.toStdString();
  const QList<QByteArray> textLines = readFile(text).split('\n');
  // Splitting on LF leaves each line's CR at its end, hence the trailing "\r" in the header.
  EXPECT_EQ(textLines[0], QByteArray("Temperature\t \t \r"));
  EXPECT_EQ(textLines.size(), 303); // header, 300 values, the closing line, nothing after the last CR LF
  const QString workbook = dir.file("raw.xls");
  const ToolRun exportXls = kvtool({"export", tape, "--xls", workbook});
  ASSERT_EQ(exportXls.exitCode, 0) << exportXls.err.toStdString();
  // Only the file's leading signature bytes are checked, not the workbook's contents.
  EXPECT_TRUE(readFile(workbook).startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
  // The Office Open XML workbook has the same columns: time and value per channel.
  const QString book = dir.file("raw.xlsx");
  const ToolRun exportXlsx = kvtool({"export", tape, "--xlsx", book, "--channel", "Temperature"});
  ASSERT_EQ(exportXlsx.exitCode, 0) << exportXlsx.err.toStdString();
  // Cells are keyed by (row, column); row 0 is the header and data rows follow from row 1.
  const auto cells = xlstest::xlsxCells(book);
  EXPECT_EQ(cells.at(std::pair(0, 0)), "Temperature");
  int xlsxRows = 0;
  // Counts consecutive rows that have both a time and a value cell, stopping at the first gap.
  while (cells.count(std::pair(xlsxRows + 1, 0)) && cells.count(std::pair(xlsxRows + 1, 1)))
    ++xlsxRows;
  EXPECT_EQ(xlsxRows, 300);
  EXPECT_FALSE(cells.count(std::pair(0, 2))) << "one channel chosen";

  // The signed report of the tape: its table sheet, one row an hour, to a PDF file
  // (one channel: the column bears the tape's title).
  const bool poppler = !QStandardPaths::findExecutable("pdftotext").isEmpty();
  if (!poppler && std::getenv("CI"))
    FAIL() << "pdftotext (poppler-utils) is needed";
  const QString pdf = dir.file("report.pdf");
  const ToolRun print =
      kvtool({"print", tape, "--pdf", pdf, "--interval", "3600", "--title", "Signed report"});
  ASSERT_EQ(print.exitCode, 0) << print.err.toStdString();
  EXPECT_EQ(print.out, pdf + "\n");
  if (poppler) {
    QProcess text;
    // -layout keeps the table's columns on one line, so the header can be matched with whitespace
    // between its words; "-" sends the text to stdout.
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString layout = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(layout.contains("Signed report"));
    EXPECT_TRUE(layout.contains(QRegularExpression("Time\\s+Simulated measurement"))) << layout.toStdString();
    // The sine 20 +- 5 over 300 minutes: the hourly averages stay within its bounds.
    const QRegularExpressionMatch max = QRegularExpression("\\n\\s*Max\\s+(\\S+)").match(layout);
    ASSERT_TRUE(max.hasMatch()) << layout.toStdString();
    EXPECT_LE(max.captured(1).toDouble(), 25.01);
    EXPECT_GT(max.captured(1).toDouble(), 15.0);
    EXPECT_TRUE(layout.contains("Kalvor LT - 4.0"));
  }
  const QString graphPdf = dir.file("graph.pdf");
  const ToolRun graph = kvtool({"print", tape, "--graph", "--pdf", graphPdf});
  ASSERT_EQ(graph.exitCode, 0) << graph.err.toStdString();
  // The graph output is checked only for the PDF header.
  EXPECT_TRUE(readFile(graphPdf).startsWith("%PDF"));
}

/// The values column of "kvtool values" and the seconds between the UTC times.
struct Logged {
  std::vector<double> values;
  std::vector<qint64> seconds; ///< since the first value
};

// Skips the header line and any line without exactly four tab-separated fields; values and seconds
// always grow together, one entry per accepted line, with seconds whole and counted from the first
// accepted time.
Logged parseValues(const QStringList &lines) {
  Logged logged;
  QDateTime first;
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList fields = lines[i].split('\t');
    if (fields.size() != 4)
      continue;
    const QDateTime utc = QDateTime::fromString(fields[1], Qt::ISODateWithMs);
    if (!first.isValid())
      first = utc;
    logged.seconds.push_back(first.secsTo(utc));
    logged.values.push_back(fields[3].toDouble());
  }
  return logged;
}

// A logger started by kvtool, from options and from a template, logs from
// the start: the dump after a few intervals holds the ramp from its first sample.
TEST_F(Kvtool, StartThenDumpGivesTheValuesSinceTheStart) {
  // The ramp's value is the sample index, so the values logged since the start are 0, 1, 2, ...
  KvsimProcess sim({"--generation", "2", "--memory", "4", "--interval", "600", "--wave", "ramp:0,1000,1000"},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  // Taken before the start command to bound the first logged time below.
  const QDateTime before = QDateTime::currentDateTimeUtc();
  // The title's %d becomes 1, giving "Cold room 1", and the interval is one second.
  const ToolRun start = kvtool({"start", "--folder", folder, "--com", QString::number(kSimPort), "--title",
                                "Cold room %d", "--interval", "1"});
  ASSERT_EQ(start.exitCode, 0) << start.err.toStdString();
  const QStringList lines = start.lines();
  EXPECT_TRUE(lines.contains("Title: Cold room 1")) << start.out.toStdString();
  EXPECT_TRUE(lines.contains("Interval: 00:00:01")) << start.out.toStdString();
  EXPECT_TRUE(lines.contains("Serial number: 10000001")) << start.out.toStdString();
  EXPECT_TRUE(lines.contains("Stop button: disabled"));
  // Only the "20" prefix of the stop time is checked, because the full time depends on when the
  // test runs.
  EXPECT_TRUE(start.out.contains("Stop: 20")) << start.out.toStdString(); // stops at full memory

  // Four seconds at one-second intervals gives a few samples; the limits of 3 to 12 values leave
  // room for timing slack.
  QThread::sleep(4);
  const ToolRun dump = kvtool({"dump", "--folder", folder, "--com", QString::number(kSimPort)});
  ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
  const QString tape = folder + "/Cold room 1.!ld";
  ASSERT_EQ(dump.out, tape + "\n");
  const ToolRun values = kvtool({"values", tape});
  ASSERT_EQ(values.exitCode, 0) << values.err.toStdString();
  const Logged logged = parseValues(values.lines());
  ASSERT_GE(logged.values.size(), 3u) << values.out.toStdString();
  ASSERT_LE(logged.values.size(), 12u) << values.out.toStdString();
  for (std::size_t i = 0; i < logged.values.size(); ++i) {
    // The ramp's value is its sample index, so value i must be logged i seconds after the first
    // one.
    EXPECT_NEAR(logged.values[i], double(i), 0.05) << i;
    EXPECT_EQ(logged.seconds[i], qint64(i)) << i;
  }
  const QDateTime firstUtc = QDateTime::fromString(values.lines()[1].split('\t')[1], Qt::ISODateWithMs);
  // The first sample must come no more than 2 s before the start command and at most 30 s after
  // it.
  EXPECT_GE(firstUtc.toSecsSinceEpoch(), before.toSecsSinceEpoch() - 2);
  EXPECT_LE(firstUtc.toSecsSinceEpoch(), before.toSecsSinceEpoch() + 30);

  // A template of the measurement folder's "StartInf.dat".
  TTemplateList templates;
  auto item = std::make_unique<TTemplate>();
  item->SetTitle("Freezer");
  // The interval is given in days: 2/86400 of a day is two seconds, printed below as 00:00:02.
  item->SetInterval(2.0 / 86400);
  item->SetMemFullOption(1);
  templates.Put("Freezer every 2 s", std::move(item));
  ASSERT_TRUE(templates.Save(folder + "/StartInf.dat"));
  const ToolRun fromTemplate = kvtool(
      {"start", "--folder", folder, "--com", QString::number(kSimPort), "--template", "freezer EVERY 2 s"});
  ASSERT_EQ(fromTemplate.exitCode, 0) << fromTemplate.err.toStdString();
  EXPECT_TRUE(fromTemplate.lines().contains("Title: Freezer")) << fromTemplate.out.toStdString();
  EXPECT_TRUE(fromTemplate.lines().contains("Interval: 00:00:02"));
  EXPECT_TRUE(fromTemplate.lines().contains("Stop: none (the oldest values are replaced)"));
  // Five seconds at two-second intervals yields roughly 2 to 8 values, each 2*i seconds after the
  // first.
  QThread::sleep(5);
  const ToolRun dump2 = kvtool({"dump", "--folder", folder, "--com", QString::number(kSimPort)});
  ASSERT_EQ(dump2.exitCode, 0) << dump2.err.toStdString();
  ASSERT_EQ(dump2.out, folder + "/Freezer.!ld\n");
  const Logged logged2 = parseValues(kvtool({"values", folder + "/Freezer.!ld"}).lines());
  ASSERT_GE(logged2.values.size(), 2u);
  ASSERT_LE(logged2.values.size(), 8u);
  for (std::size_t i = 0; i < logged2.values.size(); ++i) {
    EXPECT_NEAR(logged2.values[i], double(i), 0.05) << i;
    EXPECT_EQ(logged2.seconds[i], qint64(2 * i)) << i;
  }
  sim.stop();
}

// Usage errors, caught before any logger is contacted, exit with 2; the last case is valid but
// nothing answers on port 250, so it fails with 1 ("not started"); stdout stays empty in every
// case.
TEST_F(Kvtool, StartRefusals) {
  const struct {
    QStringList arguments;
    int exitCode;
    const char *message;
  } cases[] = {
      {{"start", "--folder", folder, "--title", "x", "--interval", "10"}, 2, "--com"},
      {{"start", "--folder", folder, "--com", "250", "--title", "x"}, 2, "--interval"},
      {{"start", "--folder", folder, "--com", "250", "--title", "x", "--interval", "43201"}, 2, "43200"},
      {{"start", "--folder", folder, "--com", "250", "--title", "x", "--interval", "5", "--at",
        "2001-01-01T10:00"},
       2,
       "future"},
      {{"start", "--folder", folder, "--com", "250", "--title", "x", "--interval", "5", "--at",
        "2099-01-01T10:00", "--button"},
       2,
       "exclude"},
      {{"start", "--folder", folder, "--com", "250", "--template", "none"}, 2, "no template"},
      {{"start", "--folder", folder, "--com", "250", "--title", "x", "--interval", "5"}, 1, "not started"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ToolRun run = kvtool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
}

// Help exits with 0 and prints each command's synopsis; each error case is checked only for its
// exit code and for some text on stderr.
TEST_F(Kvtool, ErrorsAndHelp) {
  const ToolRun help = kvtool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("dump [--plugin FILE] [--folder DIR] [--com N]"));
  EXPECT_TRUE(help.out.contains("print TAPE --pdf FILE [--graph] [--interval SECONDS] [--title TEXT]"));
  EXPECT_TRUE(help.out.contains("start [--plugin FILE] [--folder DIR] --com N (--template NAME |"));

  const struct {
    QStringList arguments;
    int exitCode;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"values", dir.file("missing.!ld")}, 1},
      {{"dump", "--folder", dir.file("no such folder")}, 2},
      {{"dump", "--folder", dir.path(), "--com", "zero"}, 2},
      {{"report", dir.file("missing.!ld"), "--channel", "x"}, 2},
      {{"export", dir.file("missing.!ld")}, 2},
      {{"info"}, 2},
      {{"print", dir.file("missing.!ld")}, 2},
      {{"print", dir.file("missing.!ld"), "--pdf", dir.file("x.pdf")}, 1},
      {{"print", dir.file("missing.!ld"), "--pdf", dir.file("x.pdf"), "--interval", "0"}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ToolRun run = kvtool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_FALSE(run.err.isEmpty());
  }
}

// With no logger answering, dump exits with 1 and must leave no .!ld file behind in the folder.
TEST_F(Kvtool, DumpWithoutLoggerWritesNoTape) {
  // A port with nothing on it.
  const ToolRun run = kvtool({"dump", "--folder", folder, "--com", "250"});
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_TRUE(run.err.contains("no tape was written")) << run.err.toStdString();
  EXPECT_TRUE(QDir(folder).entryList({"*.!ld"}, QDir::Files).isEmpty());
}

} // namespace
