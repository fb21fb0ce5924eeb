#include "tools/kvtool/KvTool.h"

#include "app/print/PrintPresentation.h"
#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "data/TapeColumns.h"
#include "host/DumpProgress.h"
#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"
#include "plugin/StartTemplates.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "tools/kvtool/ConsoleUiService.h"
#include "views/TAxis.h"
#include "views/TDataGraph.h"
#include "xls/SheetExport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace kv {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char *const kHelp = "Usage: kvtool COMMAND [OPTIONS]\n"
                          "\n"
                          "Commands:\n"
                          "  dump [--plugin FILE] [--folder DIR] [--com N]\n"
                          "      Dumps the connected logger through the plug-in (default: the default\n"
                          "      plug-in of the program's Plugins folder) into a new tape of the\n"
                          "      measurement folder (default: the program's measurement folder); --com N\n"
                          "      uses COM port N for this run only. An existing tape is never overwritten:\n"
                          "      the new one is renamed \"Title (2)\" ... Prints the tape's path; exit code\n"
                          "      0 only when a tape was written completely.\n"
                          "  start [--plugin FILE] [--folder DIR] --com N (--template NAME |\n"
                          "        --title TEXT --interval SECONDS [--at TIME | --button]\n"
                          "        [--replace-oldest] [--stop-button])\n"
                          "      Starts the logger on COM port N without a window: with the start\n"
                          "      template NAME of \"StartInf.dat\" in the measurement folder, or with a\n"
                          "      title (the logger keeps 34 characters; \"%d\" becomes 1), an interval of\n"
                          "      1 to 43200 seconds and a start now (default), at TIME (ISO 8601, in the\n"
                          "      future) or by the logger's button. The logger stops when its memory is\n"
                          "      full unless --replace-oldest. Records the logger among the started\n"
                          "      loggers and prints what was started; exit code 0 only when the logger\n"
                          "      accepted the start.\n"
                          "  info TAPE\n"
                          "      Channels, units, limits, start and end, value counts and the logger text.\n"
                          "  values TAPE [--channel NAME]\n"
                          "      Every stored value: channel, UTC time, local time, value (tab-separated).\n"
                          "  report TAPE --channel NAME --interval SECONDS [--from TIME] [--to TIME]\n"
                          "         [--at-least N] [--spread PERCENT]\n"
                          "      The channel in time buckets as the table view reads it: row, bucket start\n"
                          "      (UTC), average, minimum, maximum, last value, quality (1 qualified,\n"
                          "      2 not qualified, 0 no samples). TIME is ISO 8601 (\"Z\" or an offset,\n"
                          "      else local time); by default the tape's start and end.\n"
                          "  export TAPE (--xls FILE | --xlsx FILE | --txt FILE) [--channel NAME ...]\n"
                          "      The raw values of the channels (default: all) as a workbook (Excel 5\n"
                          "      or Office Open XML) or as tab-separated text.\n"
                          "  print TAPE --pdf FILE [--graph] [--interval SECONDS] [--title TEXT]\n"
                          "      The table sheet of a new presentation of the tape (every channel with\n"
                          "      its values and the rows Max, Min, Average and Sum), or with --graph the\n"
                          "      graph sheet, printed to a PDF file as the program prints it; no window\n"
                          "      and no printer are needed. --interval sets the table's time step (default:\n"
                          "      the presentation's own, 400 rows over the tape); --title the page title\n"
                          "      (default: the tape's title).\n"
                          "  --help\n"
                          "      This text.\n"
                          "\n"
                          "Message boxes are printed on standard error and answered with their most\n"
                          "cautious button; progress goes to standard error.\n";

void printOut(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

void printError(const QString &text) {
  const QByteArray bytes = (QStringLiteral("kvtool: ") + text + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

class UsageError : public Exception {
public:
  using Exception::Exception;
};

/// The options of one command: flags with one value each, some repeatable, and positional arguments.
struct Options {
  QStringList positional;
  QMultiMap<QString, QString> values;

  static Options parse(const QStringList &arguments, const QStringList &known) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
      const QString &argument = arguments[i];
      if (argument.startsWith(QLatin1String("--"))) {
        if (!known.contains(argument))
          throw UsageError(QStringLiteral("unknown option %1").arg(argument));
        if (i + 1 >= arguments.size())
          throw UsageError(QStringLiteral("%1 needs a value").arg(argument));
        options.values.insert(argument, arguments[++i]);
      } else {
        options.positional << argument;
      }
    }
    return options;
  }
  std::optional<QString> value(const QString &name) const {
    const QStringList all = values.values(name);
    if (all.isEmpty())
      return std::nullopt;
    if (all.size() > 1)
      throw UsageError(QStringLiteral("%1 given more than once").arg(name));
    return all.front();
  }
  QStringList all(const QString &name) const {
    QStringList list = values.values(name);
    std::reverse(list.begin(), list.end()); // QMultiMap hands out the latest first
    return list;
  }
};

int integerOption(const Options &options, const QString &name, int fallback, int low, int high) {
  const std::optional<QString> text = options.value(name);
  if (!text)
    return fallback;
  bool ok = false;
  const int value = text->toInt(&ok);
  if (!ok || value < low || value > high)
    throw UsageError(QStringLiteral("%1 must be a whole number from %2 to %3").arg(name).arg(low).arg(high));
  return value;
}

// ---------------------------------------------------------------------------
// Times

QString isoUtc(TDateTime utc) {
  return QDateTime::fromMSecsSinceEpoch(dateTimeToUnixMilliseconds(utc), QTimeZone::utc())
             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         QLatin1Char('Z');
}

QString isoLocal(TDateTime utc) {
  const TDateTime local = utcToLocal(utc);
  const long offset = utcOffsetSeconds(utc);
  const long minutes = std::labs(offset) / 60;
  return QDateTime::fromMSecsSinceEpoch(dateTimeToUnixMilliseconds(local), QTimeZone::utc())
             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         QStringLiteral("%1%2:%3")
             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

/// ISO 8601 with "Z" or an offset, else local time; answers a local date-time.
TDateTime parseTime(const QString &text) {
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid())
    parsed = QDateTime::fromString(text, Qt::ISODate);
  if (!parsed.isValid())
    throw UsageError(QStringLiteral("\"%1\" is not an ISO 8601 time").arg(text));
  if (parsed.timeSpec() == Qt::LocalTime) {
    const QDate date = parsed.date();
    const QTime time = parsed.time();
    return encodeDate(date.year(), date.month(), date.day()) +
           encodeTime(time.hour(), time.minute(), time.second(), time.msec());
  }
  return utcToLocal(unixMillisecondsToDateTime(parsed.toMSecsSinceEpoch()));
}

QString number9(float value) {
  return QString::number(static_cast<double>(value), 'g', 9);
}

// ---------------------------------------------------------------------------
// Tapes

std::unique_ptr<TLogFile> openTape(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile())
    throw Exception(QStringLiteral("no tape \"%1\"").arg(path));
  auto tape = std::make_unique<TLogFile>();
  tape->setReadOnly(true);
  tape->setFileName(info.absoluteFilePath());
  tape->setActive(true);
  if (!tape->active())
    throw Exception(QStringLiteral("cannot open the tape \"%1\"").arg(path));
  return tape;
}

/// Every stored value of a channel (element 0 holds the count).
TLargeTimedArray readAllValues(TLogFile &tape, const QString &channel, int &count) {
  TLargeTimedArray values;
  count = 0;
  if (!tape.startReportAll(channel))
    return values;
  while (!tape.fetchAll(values, count)) {
  }
  if (count < 0 || values.empty())
    count = 0;
  count = std::min(count, static_cast<int>(values.size()) - 1);
  return values;
}

QString channelOf(const TLogFile &tape, const QString &name) {
  const int index = tape.indexOf(name);
  if (index < 0)
    throw UsageError(QStringLiteral("the tape has no channel \"%1\"").arg(name));
  return tape.channelName(index);
}

int commandInfo(const QStringList &arguments) {
  const Options options = Options::parse(arguments, {});
  if (options.positional.size() != 1)
    throw UsageError(QStringLiteral("info needs one tape"));
  auto tape = openTape(options.positional.front());
  QString out;
  const QFileInfo info(tape->fullName());
  out += QStringLiteral("Tape: %1\n").arg(info.absoluteFilePath());
  out += QStringLiteral("Title: %1\n").arg(info.completeBaseName());
  if (TLogFileStream *stream = tape->stream())
    out += QStringLiteral("Logger type: %1\n").arg(stream->infoText(1));
  out += QStringLiteral("Start: %1\n").arg(isoUtc(systemTimeToDateTime(tape->startTime())));
  out += QStringLiteral("End: %1\n").arg(isoUtc(systemTimeToDateTime(tape->endTime())));
  out += QStringLiteral("Start (local): %1\n").arg(isoLocal(systemTimeToDateTime(tape->startTime())));
  out += QStringLiteral("End (local): %1\n").arg(isoLocal(systemTimeToDateTime(tape->endTime())));
  out += QStringLiteral("Channels: %1\n").arg(tape->channelCount());
  for (int index = 0; index < tape->channelCount(); ++index) {
    const TFileChannel *channel = tape->channel(index);
    const QString name = tape->channelName(index);
    out += QStringLiteral("Channel %1: %2\n").arg(channel->number).arg(name);
    out += QStringLiteral("  Unit: %1\n").arg(channel->unit);
    out += QStringLiteral("  Digital: %1\n")
               .arg(channel->digital ? QStringLiteral("Yes") : QStringLiteral("No"));
    for (int limit = 0; limit < channel->limits.count(); ++limit) {
      const TLogLimit &level = channel->limits[limit];
      out += QStringLiteral("  %1 limit: %2\n")
                 .arg(level.limitType == ltHigh ? QStringLiteral("Upper") : QStringLiteral("Lower"),
                      number9(level.level));
    }
    int count = 0;
    const TLargeTimedArray values = readAllValues(*tape, name, count);
    out += QStringLiteral("  Values: %1\n").arg(count);
    if (count > 0) {
      out += QStringLiteral("  First: %1\n").arg(isoUtc(systemTimeToDateTime(values[1].Time)));
      out += QStringLiteral("  Last: %1\n").arg(isoUtc(systemTimeToDateTime(values[count].Time)));
    }
  }
  out += QStringLiteral("Logger text:\n");
  for (const QString &line : tape->text(0))
    out += QStringLiteral("  %1\n").arg(line);
  printOut(out);
  return kExitOk;
}

int commandValues(const QStringList &arguments) {
  const Options options = Options::parse(arguments, {QStringLiteral("--channel")});
  if (options.positional.size() != 1)
    throw UsageError(QStringLiteral("values needs one tape"));
  auto tape = openTape(options.positional.front());
  QStringList channels = tape->channelNames();
  if (const std::optional<QString> channel = options.value(QStringLiteral("--channel")))
    channels = {channelOf(*tape, *channel)};
  printOut(QStringLiteral("channel\tutc\tlocal\tvalue\n"));
  for (const QString &name : channels) {
    int count = 0;
    const TLargeTimedArray values = readAllValues(*tape, name, count);
    QString out;
    for (int i = 1; i <= count; ++i) {
      const TDateTime utc = systemTimeToDateTime(values[static_cast<std::size_t>(i)].Time);
      out += name + QLatin1Char('\t') + isoUtc(utc) + QLatin1Char('\t') + isoLocal(utc) + QLatin1Char('\t') +
             number9(values[static_cast<std::size_t>(i)].Value) + QLatin1Char('\n');
      if (out.size() > 65536) {
        printOut(out);
        out.clear();
      }
    }
    printOut(out);
  }
  return kExitOk;
}

int commandReport(const QStringList &arguments) {
  const Options options = Options::parse(
      arguments, {QStringLiteral("--channel"), QStringLiteral("--interval"), QStringLiteral("--from"),
                  QStringLiteral("--to"), QStringLiteral("--at-least"), QStringLiteral("--spread")});
  if (options.positional.size() != 1)
    throw UsageError(QStringLiteral("report needs one tape"));
  const std::optional<QString> channelOption = options.value(QStringLiteral("--channel"));
  const std::optional<QString> intervalOption = options.value(QStringLiteral("--interval"));
  if (!channelOption || !intervalOption)
    throw UsageError(QStringLiteral("report needs --channel and --interval"));
  bool ok = false;
  const double seconds = intervalOption->toDouble(&ok);
  if (!ok || !(seconds > 0) || !std::isfinite(seconds))
    throw UsageError(QStringLiteral("--interval must be a number of seconds above 0"));
  auto tape = openTape(options.positional.front());
  const QString channel = channelOf(*tape, *channelOption);
  tape->setQualifyAtLeast(integerOption(options, QStringLiteral("--at-least"), 0, 0, 1000000000));
  tape->setQualifySpreadTime(integerOption(options, QStringLiteral("--spread"), 0, 0, 100));
  const std::optional<QString> from = options.value(QStringLiteral("--from"));
  const std::optional<QString> to = options.value(QStringLiteral("--to"));
  const TDateTime start = from ? parseTime(*from) : tape->displayTime(0);
  const TDateTime end = to ? parseTime(*to) : tape->displayTime(1);
  if (end < start)
    throw UsageError(QStringLiteral("--to lies before --from"));
  int rowOffset = 0;
  if (!tape->startReport(channel, rowOffset, seconds / kSecondsPerDay, end, start))
    throw Exception(QStringLiteral("the report cannot start"));
  TLargeDataArray buckets;
  int count = 0;
  while (!tape->fetchReport(buckets, count)) {
  }
  count = buckets.empty() ? 0 : std::min(count, static_cast<int>(buckets.size()) - 1);
  const double requestedStart = dateTimeToSystemTime(localToUtc(start));
  QString out = QStringLiteral("row\tstart\taverage\tminimum\tmaximum\tlast\tquality\n");
  for (int k = 1; k <= count; ++k) {
    const TLargeDataElement &bucket = buckets[static_cast<std::size_t>(k)];
    const int row = rowOffset + k - 1;
    const TDateTime bucketStart = systemTimeToDateTime(requestedStart + row * seconds);
    out += QString::number(row) + QLatin1Char('\t') + isoUtc(bucketStart);
    if (bucket.Quality == 0)
      out += QStringLiteral("\t\t\t\t\t0\n");
    else
      out += QLatin1Char('\t') + number9(bucket.Average) + QLatin1Char('\t') + number9(bucket.Minimum) +
             QLatin1Char('\t') + number9(bucket.Maximum) + QLatin1Char('\t') + number9(bucket.Last) +
             QLatin1Char('\t') + QString::number(bucket.Quality) + QLatin1Char('\n');
  }
  printOut(out);
  return kExitOk;
}

int commandPrint(const QStringList &arguments) {
  // --graph is a switch without a value.
  QStringList rest = arguments;
  const bool graphSheet = rest.removeAll(QStringLiteral("--graph")) > 0;
  const Options options = Options::parse(
      rest, {QStringLiteral("--pdf"), QStringLiteral("--interval"), QStringLiteral("--title")});
  const QStringList &positional = options.positional;
  if (positional.size() != 1)
    throw UsageError(QStringLiteral("print needs one tape"));
  const std::optional<QString> pdf = options.value(QStringLiteral("--pdf"));
  if (!pdf || pdf->isEmpty())
    throw UsageError(QStringLiteral("print needs --pdf FILE"));
  std::optional<double> seconds;
  if (const std::optional<QString> interval = options.value(QStringLiteral("--interval"))) {
    bool ok = false;
    seconds = interval->toDouble(&ok);
    if (!ok || !(*seconds > 0) || !std::isfinite(*seconds))
      throw UsageError(QStringLiteral("--interval must be a number of seconds above 0"));
  }
  auto tape = openTape(positional.front());
  TDataSheet sheet;
  std::unique_ptr<TDataGraph> graph;
  if (graphSheet) {
    // The graph of a new presentation, as the main window sets it up.
    graph = std::make_unique<TDataGraph>();
    graph->timeAxis()->setRelTimeFactor(1.0 / 86400.0);
    graph->axis(2)->setOptions(31);
    graph->resetAxes();
    graph->setDataSheet(&sheet);
  }
  AddTapeColumns(sheet, *tape);
  if (seconds) {
    sheet.timeColumn()->setInterval(*seconds / kSecondsPerDay);
    sheet.recalculate();
  }
  sheet.notifySheetChanged();
  TReportSetup setup;
  setup.title = options.value(QStringLiteral("--title")).value_or(tape->title());
  setup.footer = productFooterText();
  TPrintDialogResult target;
  target.printer = QString::fromLatin1(kPdfPrinterName);
  target.outputFile = QFileInfo(*pdf).absoluteFilePath();
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, graphSheet ? 0 : 1, &target);
  PrintPresentationSheet(printer, setup, sheet, graph.get());
  if (graph)
    graph->setDataSheet(nullptr);
  if (!QFileInfo(target.outputFile).isFile())
    throw Exception(QStringLiteral("the PDF file %1 could not be written").arg(target.outputFile));
  printOut(target.outputFile + QLatin1Char('\n'));
  return kExitOk;
}

int commandExport(const QStringList &arguments) {
  const Options options = Options::parse(arguments, {QStringLiteral("--xls"), QStringLiteral("--xlsx"),
                                                     QStringLiteral("--txt"), QStringLiteral("--channel")});
  if (options.positional.size() != 1)
    throw UsageError(QStringLiteral("export needs one tape"));
  const std::optional<QString> xls = options.value(QStringLiteral("--xls"));
  const std::optional<QString> xlsx = options.value(QStringLiteral("--xlsx"));
  const std::optional<QString> txt = options.value(QStringLiteral("--txt"));
  if (xls.has_value() + xlsx.has_value() + txt.has_value() != 1)
    throw UsageError(QStringLiteral("export needs one of --xls FILE, --xlsx FILE or --txt FILE"));
  auto tape = openTape(options.positional.front());
  QStringList channels;
  for (const QString &name : options.all(QStringLiteral("--channel")))
    channels << channelOf(*tape, name);
  if (channels.isEmpty())
    channels = tape->channelNames();
  const std::vector<TRawChannel> data = ReadRawChannels(*tape, channels);
  const TFormatSettings &settings = formatSettings();
  if (xls)
    WriteRawWorkbook(data, *xls, settings.shortDateFormat, settings.longTimeFormat);
  else if (xlsx)
    WriteRawXlsx(data, *xlsx, settings.shortDateFormat, settings.longTimeFormat);
  else
    WriteRawText(data, *txt, settings.shortDateFormat, settings.longTimeFormat);
  return kExitOk;
}

// ---------------------------------------------------------------------------
// Dump

/// Progress on standard error: each phase and status once, the percentage in steps of ten.
class ConsoleProgress : public TQuietDumpProgress {
public:
  void SetStatus(const QString &text) override {
    if (!text.isEmpty() && text != status_)
      printError(text);
    status_ = text;
  }
  void SetInfo(const QString &text) override {
    if (!text.isEmpty() && text != info_)
      printError(text);
    info_ = text;
  }
  void SetPosition(int percent) override {
    if (percent / 10 != Position() / 10 && percent > 0)
      printError(QStringLiteral("%1%").arg(percent));
    TQuietDumpProgress::SetPosition(percent);
  }

private:
  QString status_;
  QString info_;
};

class ConsoleManager : public TLoggerPluginManager {
public:
  std::unique_ptr<IDumpProgress> CreateDumpProgress() override { return std::make_unique<ConsoleProgress>(); }
};

QString withoutDelimiter(QString folder) {
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder;
}

QString defaultMeasurementFolder() {
  const QString fromSettings =
      TIniFile(settingsFileName())
          .readString(QStringLiteral("Paths"), QStringLiteral("Default folder"), QString());
  if (!fromSettings.isEmpty())
    return fromSettings;
  return TIniFile(registryFileName())
      .readString(QStringLiteral("Paths"), QStringLiteral("Default folder"), QString());
}

/// The plug-in a logger command drives: the manager with the host record,
/// the chosen plug-in made active, and a private settings copy for --com.
struct PluginSession {
  ConsoleManager manager;
  QTemporaryDir settingsCopy;
  TLoggerPlugin *chosen = nullptr;
  ~PluginSession() { manager.SetActivePlugin(nullptr); }
};

/// Reads --plugin, --folder and --com; kExitOk when the plug-in is active,
/// else the exit code after the message.
int openPlugin(const Options &options, PluginSession &session) {
  const int comPort = integerOption(options, QStringLiteral("--com"), 0, 1, 255);
  const QString folder =
      withoutDelimiter(options.value(QStringLiteral("--folder")).value_or(defaultMeasurementFolder()));
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    printError(folder.isEmpty() ? QStringLiteral("no measurement folder is set; give one with --folder")
                                : QStringLiteral("the measurement folder \"%1\" does not exist").arg(folder));
    return kExitUsage;
  }

  TLoggerPluginManager &manager = session.manager;
  manager.SetRememberDefault(false);
  manager.SetHostName(QString::fromLatin1(kProductName));
  manager.SetHostVersion(QString::fromLatin1(kProductVersion));
  manager.SetHostIniFile(settingsFileName());
  manager.SetHostDocFolder(QFileInfo(folder).absoluteFilePath());

  TLoggerPlugin *&chosen = session.chosen;
  if (const std::optional<QString> file = options.value(QStringLiteral("--plugin"))) {
    const QFileInfo info(*file);
    if (!info.isFile()) {
      printError(QStringLiteral("no plug-in file \"%1\"").arg(*file));
      return kExitUsage;
    }
    manager.SetPluginDir(info.absolutePath());
    chosen = manager.Plugins(manager.AddPlugin(info.fileName()));
  } else {
    manager.SetPluginDir(programFolder() + QStringLiteral("Plugins/"));
    const QStringList files =
        QDir(manager.PluginDir())
            .entryList({QStringLiteral("*.kpi")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : files)
      manager.AddPlugin(name);
    const QString saved =
        TIniFile(registryFileName())
            .readString(QStringLiteral("Plug-ins"), QStringLiteral("Default Plug-in"), QString());
    for (int index = 0; index < manager.Count() && chosen == nullptr; ++index)
      if (manager.Plugins(index)->FileName().compare(saved, Qt::CaseInsensitive) == 0)
        chosen = manager.Plugins(index);
    if (chosen == nullptr)
      chosen = manager.Plugins(0);
    if (chosen == nullptr) {
      printError(QStringLiteral("no plug-in in \"%1\"").arg(manager.PluginDir()));
      return kExitFailed;
    }
  }

  // A COM port for this run only: the plug-in reads it from a private copy of the settings.
  if (comPort > 0) {
    if (!session.settingsCopy.isValid()) {
      printError(QStringLiteral("cannot make a temporary settings file"));
      return kExitFailed;
    }
    const QString copy = session.settingsCopy.filePath(QStringLiteral("settings.ini"));
    if (QFileInfo(settingsFileName()).isFile())
      QFile::copy(settingsFileName(), copy);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    TIniFile(copy).writeInteger(chosen->Name(), QStringLiteral("COM Port"), comPort);
    manager.SetHostIniFile(copy);
  }
  if (!manager.SetActivePlugin(chosen))
    return kExitFailed;
  return kExitOk;
}

int commandDump(const QStringList &arguments) {
  const Options options = Options::parse(
      arguments, {QStringLiteral("--plugin"), QStringLiteral("--folder"), QStringLiteral("--com")});
  if (!options.positional.isEmpty())
    throw UsageError(QStringLiteral("dump takes no file"));
  PluginSession session;
  if (const int failed = openPlugin(options, session); failed != kExitOk)
    return failed;
  TLoggerPluginManager &manager = session.manager;

  QString tapePath;
  manager.OnDuplicateFiles = [](TLoggerPluginManager &, QString &path) {
    path = TLoggerPluginManager::UniqueFileName(path);
  };
  manager.OnTapeAvail = [&tapePath](TLoggerPluginManager &, const QString &path) { tapePath = path; };
  const bool complete = session.chosen->Dump();
  manager.SetActivePlugin(nullptr);
  if (!tapePath.isEmpty())
    printOut(tapePath + QLatin1Char('\n'));
  if (!complete) {
    printError(tapePath.isEmpty() ? QStringLiteral("no tape was written")
                                  : QStringLiteral("the tape is incomplete"));
    return kExitFailed;
  }
  return kExitOk;
}

// ---------------------------------------------------------------------------
// Start

/// A time span as hh:mm:ss, with whole days before it when longer than a day.
QString durationText(TDateTime days, bool withDays) {
  const long long seconds = roundHalfEven(days * 86400);
  const QString clock = QStringLiteral("%1:%2:%3")
                            .arg(seconds % 86400 / 3600, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
                            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (withDays && seconds >= 86400)
    return QStringLiteral("%1d %2").arg(seconds / 86400).arg(clock);
  return clock;
}

QString localText(TDateTime local) {
  return isoLocal(localToUtc(local)).left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
}

/// The start information as the start information dialog shows it, one item a line.
QString startInfoText(const TLoggerInfo &logger, const TStartInfo &start) {
  QString text;
  text += QStringLiteral("Logger: %1\n").arg(logger.Name.text());
  text += QStringLiteral("Title: %1\n").arg(logger.Title.text());
  text += QStringLiteral("Serial number: %1\n").arg(logger.SerialNumber.text());
  text +=
      QStringLiteral("Start: %1\n")
          .arg(start.StartTime != 0 ? localText(start.StartTime) : QStringLiteral("by the logger's button"));
  if (start.StopTime == 0)
    text += QStringLiteral("Stop: none (the oldest values are replaced)\n");
  else if (start.StartTime > 0)
    text += QStringLiteral("Stop: %1\n").arg(localText(start.StopTime));
  else
    text += QStringLiteral("Stop: after %1\n").arg(durationText(start.StopTime, true));
  text +=
      QStringLiteral("Interval: %1\n")
          .arg(start.Interval != 0 ? durationText(start.Interval, false) : QStringLiteral("event logging"));
  text += QStringLiteral("Stop button: %1\n")
              .arg(start.StopButton ? QStringLiteral("enabled") : QStringLiteral("disabled"));
  return text;
}

/// The request of a template of "StartInf.dat" in the measurement folder.
bool requestFromTemplate(const QString &folder, const QString &name, TStartRequest &request) {
  TTemplateList templates;
  templates.Load(TTemplateClass::Basic, folder + QStringLiteral("/StartInf.dat"));
  const int index = templates.IndexOf(name);
  if (index < 0) {
    printError(
        QStringLiteral("no template \"%1\" in \"%2\"").arg(name, folder + QStringLiteral("/StartInf.dat")));
    return false;
  }
  const TTemplate &item = *templates.At(index).Template;
  request.Title = item.Title();
  request.StartMode = item.StartMode();
  request.ReplaceOldest = item.MemFullOption() == 1;
  request.StopButton = item.StopButton();
  request.Interval = item.Interval();
  if (item.StartMode() == 1) {
    // The template's time of day today, tomorrow when it has passed, as the start dialogs do.
    const TDateTime now = nowLocal();
    request.StartTime = std::floor(now) + item.StartTimeOfDay();
    if (request.StartTime <= now)
      request.StartTime += 1;
  }
  return true;
}

int commandStart(const QStringList &arguments) {
  QStringList rest;
  bool button = false, replaceOldest = false, stopButton = false;
  for (const QString &argument : arguments) {
    if (argument == QLatin1String("--button"))
      button = true;
    else if (argument == QLatin1String("--replace-oldest"))
      replaceOldest = true;
    else if (argument == QLatin1String("--stop-button"))
      stopButton = true;
    else
      rest << argument;
  }
  const Options options =
      Options::parse(rest, {QStringLiteral("--plugin"), QStringLiteral("--folder"), QStringLiteral("--com"),
                            QStringLiteral("--template"), QStringLiteral("--title"),
                            QStringLiteral("--interval"), QStringLiteral("--at")});
  if (!options.positional.isEmpty())
    throw UsageError(QStringLiteral("start takes no file"));
  if (options.value(QStringLiteral("--com")) == std::nullopt)
    throw UsageError(QStringLiteral("start needs --com N"));
  const std::optional<QString> templateName = options.value(QStringLiteral("--template"));
  const std::optional<QString> title = options.value(QStringLiteral("--title"));
  const std::optional<QString> at = options.value(QStringLiteral("--at"));
  TStartRequest request{};
  if (templateName) {
    if (title || options.value(QStringLiteral("--interval")) || at || button || replaceOldest || stopButton)
      throw UsageError(QStringLiteral("--template takes no other start option"));
  } else {
    if (!title || title->trimmed().isEmpty())
      throw UsageError(QStringLiteral("start needs --template NAME or --title TEXT and --interval SECONDS"));
    if (!options.value(QStringLiteral("--interval")))
      throw UsageError(QStringLiteral("start needs --interval SECONDS"));
    if (at && button)
      throw UsageError(QStringLiteral("--at and --button exclude each other"));
    request.Title = *title;
    request.Interval = integerOption(options, QStringLiteral("--interval"), 0, 1, 43200) / 86400.0;
    request.StartMode = at ? 1 : button ? 2 : 0;
    request.ReplaceOldest = replaceOldest;
    request.StopButton = stopButton;
    if (at) {
      request.StartTime = parseTime(*at);
      if (request.StartTime <= nowLocal())
        throw UsageError(QStringLiteral("Start time must be in the future."));
    }
  }

  PluginSession session;
  if (const int failed = openPlugin(options, session); failed != kExitOk)
    return failed;
  if (templateName &&
      !requestFromTemplate(
          withoutDelimiter(options.value(QStringLiteral("--folder")).value_or(defaultMeasurementFolder())),
          *templateName, request))
    return kExitUsage;
  if (!session.chosen->CanStartWithoutWindow()) {
    printError(QStringLiteral("the plug-in \"%1\" cannot start a logger without a window")
                   .arg(session.chosen->Name()));
    return kExitFailed;
  }
  TStartInfo startInfo{};
  TLoggerInfo loggerInfo{};
  if (!session.chosen->StartLoggerNoWindow(request, startInfo, loggerInfo)) {
    printError(QStringLiteral("the logger was not started"));
    return kExitFailed;
  }
  printOut(startInfoText(loggerInfo, startInfo));
  return kExitOk;
}

} // namespace

int RunKvTool(const QStringList &arguments) {
  ConsoleUiService console;
  ScopedUiService scoped(console);
  LoadLanguage();
  if (arguments.isEmpty() || arguments.front() == QLatin1String("--help") ||
      arguments.front() == QLatin1String("-h") || arguments.front() == QLatin1String("help")) {
    std::fputs(kHelp, arguments.isEmpty() ? stderr : stdout);
    return arguments.isEmpty() ? kExitUsage : kExitOk;
  }
  const QString command = arguments.front();
  const QStringList rest = arguments.mid(1);
  try {
    if (command == QLatin1String("dump"))
      return commandDump(rest);
    if (command == QLatin1String("start"))
      return commandStart(rest);
    if (command == QLatin1String("info"))
      return commandInfo(rest);
    if (command == QLatin1String("values"))
      return commandValues(rest);
    if (command == QLatin1String("report"))
      return commandReport(rest);
    if (command == QLatin1String("export"))
      return commandExport(rest);
    if (command == QLatin1String("print"))
      return commandPrint(rest);
    throw UsageError(QStringLiteral("unknown command \"%1\" (see kvtool --help)").arg(command));
  } catch (const UsageError &error) {
    printError(error.message());
    return kExitUsage;
  } catch (const Exception &error) {
    printError(QString(error.message()).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    return kExitFailed;
  } catch (const std::exception &error) {
    printError(QString::fromLocal8Bit(error.what()));
    return kExitFailed;
  }
}

} // namespace kv
