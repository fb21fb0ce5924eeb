// The dump of a logger into a new tape of the measurement folder: the order
// of the plug-in calls, the tape's logger text, the channels' setup and the
// values, the started-loggers record and the announcement of the tape.
#include "host/DumpProgress.h"
#include "host/ScreenCursor.h"
#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/ProcessMessages.h"
#include "platform/VardaMultiLang.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

namespace kv {

namespace {

/// A plug-in without manager shows no progress.
using SilentProgress = TQuietDumpProgress;

QString yesNo(bool value) {
  return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString valuePattern(int decimals) {
  return decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
}

QString channelInfoFailedText() {
  return Translate(
      QStringLiteral("The attempt to get information about the logger's channels from Plug-in failed."),
      18186);
}

int indexOfChannel(const TLogFile &tape, const TFileChannel *target) {
  if (target == nullptr)
    return -1;
  for (int index = 0; index < tape.channelCount(); ++index)
    if (tape.channel(index) == target)
      return index;
  return -1;
}

} // namespace

QString TapeFileNameOf(const QString &title) {
  QString name = title;
  for (const char c : std::string_view(kInvalidFileNameChars))
    name.replace(QLatin1Char(c), QLatin1Char(' '));
  // A name starting with a dot is hidden by Linux file dialogs, one starting
  // with a blank is easily mistaken; a blank name is no name at all.
  qsizetype lead = 0;
  while (lead < name.size() && (name[lead] == QLatin1Char('.') || name[lead].isSpace()))
    ++lead;
  name.remove(0, lead);
  if (name.trimmed().isEmpty())
    name = Translate(QStringLiteral("No title"), 28008);
  return name;
}

bool HasInvalidFileNameChars(const QString &name) {
  for (const char c : std::string_view(kInvalidFileNameChars))
    if (name.contains(QLatin1Char(c)))
      return true;
  return false;
}

int ChannelDecimals(double min, double max) {
  const double low = static_cast<float>(min);
  const double high = static_cast<float>(max);
  if (!(high > low))
    return 4;
  const double magnitude = std::log10(high - low);
  if (!std::isfinite(magnitude))
    return magnitude > 0 ? 0 : 9;
  const double decimals = 5.0 - std::trunc(magnitude) - 1.0;
  return static_cast<int>(std::clamp(decimals, 0.0, 9.0));
}

QStringList LoggerSections(const TLoggerInfo &logger, const TSensorInfo &sensor) {
  QStringList lines;
  lines << QStringLiteral("[Logger]") << QStringLiteral("Name=") + logger.Name.text()
        << QStringLiteral("Article=") + logger.Article.text()
        << QStringLiteral("SerialNumber=") + logger.SerialNumber.text()
        << QStringLiteral("Company=") + logger.Company.text() << QString();
  lines << QStringLiteral("[Sensor]") << QStringLiteral("Name=") + sensor.Name.text()
        << QStringLiteral("Article=") + sensor.Article.text()
        << QStringLiteral("SerialNumber=") + sensor.SerialNumber.text()
        << QStringLiteral("Company=") + sensor.Company.text()
        << QStringLiteral("Number of channels=") + QString::number(sensor.ChannelCount)
        << QStringLiteral("Detachable=") + yesNo(sensor.Detachable)
        << QStringLiteral("Calibrated=") + FormatDateTime(QStringLiteral("ddddd tt"), sensor.Calibrated)
        << QStringLiteral("Calibrated by=") + sensor.CalibratedBy.text();
  if (sensor.CalibrationExpires != 0)
    lines << QStringLiteral("Calibration expires=") +
                 FormatDateTime(QStringLiteral("ddddd tt"), sensor.CalibrationExpires);
  lines << QString();
  return lines;
}

QStringList ChannelSection(int number, const QString &name, const TChannelInfo &channel) {
  const QString pattern = valuePattern(ChannelDecimals(channel.Min, channel.Max));
  QStringList lines;
  lines << Format(QStringLiteral("[Channel %d]"), {number}) << QStringLiteral("Name=") + name
        << QStringLiteral("Unit=") + channel.Unit.text()
        << QStringLiteral("Min=") + FormatFloat(pattern, channel.Min)
        << QStringLiteral("Max=") + FormatFloat(pattern, channel.Max);
  if (channel.LowerLimit != channel.Min)
    lines << QStringLiteral("Lower limit=") + FormatFloat(pattern, channel.LowerLimit);
  if (channel.UpperLimit != channel.Max)
    lines << QStringLiteral("Upper limit=") + FormatFloat(pattern, channel.UpperLimit);
  if (channel.Digital)
    lines << QStringLiteral("Digital=Yes");
  else
    lines << QStringLiteral("Digital=No") << QStringLiteral("A/D bits=") + QString::number(channel.ADBits);
  lines << QStringLiteral("Offset=") + Format(QStringLiteral("%.6g"), {channel.Offset})
        << QStringLiteral("Gain=") + Format(QStringLiteral("%.6g"), {channel.Gain})
        << QStringLiteral("Number of logged values=") + QString::number(channel.ValueCount);
  return lines;
}

bool TLoggerPlugin::Dump() {
  if (!CanRun(pcDump, "\"%s\" cannot dump values from logger."))
    return false; // also a second dump while one runs
  CallGuard guard(*this);
  struct RunningFlag {
    TLoggerPluginManager *manager;
    explicit RunningFlag(TLoggerPluginManager *m) : manager(m) {
      if (manager)
        manager->dumpRunning_ = true;
    }
    ~RunningFlag() {
      if (manager)
        manager->dumpRunning_ = false;
    }
  } running(Manager_);

  SetScreenCursor(TScreenCursor::scHourGlass);
  std::unique_ptr<IDumpProgress> window = Manager_ ? Manager_->CreateDumpProgress() : nullptr;
  if (!window)
    window = std::make_unique<SilentProgress>();
  DumpWnd_ = window.get();
  auto tape = std::make_unique<TLogFile>();
  bool started = false;
  bool complete = false;

  try {
    window->SetStatus(Translate(QStringLiteral("Emptying logger..."), 18183));
    window->SetInfo(QString());
    window->SetPosition(0);
    window->ShowProgress();
    ProcessMessages(true);

    Dumping_ = true;
    started = true;
    const bool dumped = DumpStart_() != 0;
    Dumping_ = false;
    if (dumped) {
      window->StopProgress();
      window->SetStatus(QString());
      window->SetInfo(QString());
      window->SetPosition(0);
      window->SelectAnimation(1);
      window->Repaint();
      window->SetStatus(Translate(QStringLiteral("Quering logger..."), 18184));

      TLoggerInfo loggerInfo;
      TSensorInfo sensorInfo;
      std::memset(&loggerInfo, 0, sizeof loggerInfo);
      std::memset(&sensorInfo, 0, sizeof sensorInfo);
      std::vector<TFileChannel *> tapeChannels;
      std::int64_t valueTotal = 0;
      if (!ReadLoggerInfo(loggerInfo)) {
        ShowPluginError(Translate(
            QStringLiteral("The attempt to get information about the logger from Plug-in failed."), 18189));
      } else if (!ReadSensorInfo(sensorInfo)) {
        ShowPluginError(Translate(
            QStringLiteral("The attempt to get information about the sensor from Plug-in failed."), 0));
      } else if (CreateTape(*tape, loggerInfo, sensorInfo, tapeChannels, valueTotal) ==
                 TCreateResult::crChannelInfoFailed) {
        // A tape without its channels holds nothing: it is not kept.
        const QString path = tape->fullName();
        tape->reset();
        if (!path.isEmpty())
          QFile::remove(path);
      } else {
        window->StartProgress();
        window->SetStatus(
            Format(Translate(QStringLiteral("Recieving data from \"%s\""), 18185), {loggerInfo.Name.text()}));
        const bool allValues = ReceiveValues(*tape, loggerInfo, tapeChannels, valueTotal);
        const QString tapePath = tape->filePath() + tape->fileName();
        tape->setActive(false);
        // A logger whose values did not all arrive stays in the started-loggers list.
        if (allValues)
          RemoveStartedLogger(loggerInfo);
        window->StopProgress();
        window->HideProgress();
        if (Manager_)
          Manager_->DoTapeAvail(tapePath);
        complete = allValues;
      }
    }
  } catch (const Exception &error) {
    ShowPluginError(error.message());
  } catch (const std::exception &error) {
    ShowPluginError(QString::fromLocal8Bit(error.what()));
  }

  if (started && DumpComplete_)
    DumpComplete_();
  Dumping_ = false;
  try {
    tape.reset();
  } catch (const Exception &error) {
    ShowPluginError(error.message());
    complete = false;
  }
  DumpWnd_ = nullptr;
  window.reset();
  SetScreenCursor(TScreenCursor::scDefault);
  return complete;
}

TLoggerPlugin::TCreateResult TLoggerPlugin::CreateTape(TLogFile &tape, const TLoggerInfo &loggerInfo,
                                                       const TSensorInfo &sensorInfo,
                                                       std::vector<TFileChannel *> &tapeChannels,
                                                       std::int64_t &valueTotal) {
  QStringList text;
  tape.setReadOnly(false);
  const QString folder = Manager_ ? Manager_->DocFolder() : QString();
  QString path = folder + TapeFileNameOf(loggerInfo.Title.text()) + QLatin1String(TLogFile::kDefaultExt);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) // never a tape in whatever folder is current
    throw EFCreateError(Format(QStringLiteral("Cannot create file \"%s\""), {path}));
  if (QFileInfo::exists(path)) {
    if (Manager_)
      Manager_->DoDuplicateFiles(path);
    // Whatever the answer, the tape stays a tape of the measurement folder.
    path = folder + QFileInfo(path).completeBaseName() + QLatin1String(TLogFile::kDefaultExt);
    if (QFileInfo(path).isFile())
      QFile::remove(path);
  }
  DumpWnd_->StartProgress();
  tape.setFileName(path);
  tape.setTitle(QFileInfo(path).completeBaseName());
  if (!tape.createTape())
    throw EFCreateError(Format(QStringLiteral("Cannot create file \"%s\""), {path}));
  tape.setInfo(2, LoggerType());
  text << LoggerSections(loggerInfo, sensorInfo);

  for (int c = 0; c < sensorInfo.ChannelCount; ++c) {
    TChannelInfo channel;
    if (!ReadChannelInfo(c, channel)) {
      ShowPluginError(channelInfoFailedText());
      return TCreateResult::crChannelInfoFailed;
    }
    if (channel.ValueCount > 0)
      valueTotal += channel.ValueCount;
    QString name = channel.Name.text();
    if (name.isEmpty()) {
      name = QString::number(c + 1);
      channel.Name = name;
    }
    const int index = tape.addChannel(name);
    if (index < 0) {
      ShowPluginError(Translate(QStringLiteral("The attempt to add a channel to the tape failed."), 18187));
      break;
    }
    TFileChannel *target = tape.channel(index);
    target->unit = channel.Unit.text();
    target->digital = channel.Digital;
    if (channel.LowerLimit != channel.Min)
      target->limits.add(ltLow, static_cast<float>(channel.LowerLimit));
    if (channel.UpperLimit != channel.Max)
      target->limits.add(ltHigh, static_cast<float>(channel.UpperLimit));
    text << ChannelSection(index + 1, name, channel);
    tapeChannels.push_back(target);
  }
  tape.setText(0, text);
  tape.saveChannels();
  return TCreateResult::crCreated;
}

bool TLoggerPlugin::ReceiveValues(TLogFile &tape, const TLoggerInfo &loggerInfo,
                                  const std::vector<TFileChannel *> &tapeChannels, std::int64_t valueTotal) {
  std::int64_t valueCount = 0;
  TDateTime earliest = nowUtc();
  const int channelCount = static_cast<int>(tapeChannels.size());
  for (int c = 0; c < channelCount; ++c) {
    TChannelInfo channel;
    if (!ReadChannelInfo(c, channel)) {
      ShowPluginError(channelInfoFailedText());
      return false;
    }
    QString name = channel.Name.text();
    if (name.isEmpty())
      name = QString::number(c + 1);
    // The channel that was created for this plug-in channel, found again
    // because later channels may have moved it in the name-sorted list.
    const int index = indexOfChannel(tape, tapeChannels[static_cast<std::size_t>(c)]);
    if (index < 0)
      continue;
    DumpWnd_->SetInfo(Format(QStringLiteral("%s - %s"), {loggerInfo.Title.text(), name}));
    for (std::int32_t i = 0; i < channel.ValueCount; ++i) {
      TLoggedValue value;
      std::memset(&value, 0, sizeof value);
      bool ok;
      {
        CallGuard guard(*this);
        ok = GetLoggedValue_(c, i, &value) != 0;
      }
      if (!ok) {
        ShowPluginError(
            Translate(QStringLiteral("The attempt to get logged value from Plug-in failed."), 18188));
        return false;
      }
      if (value.Time < earliest)
        earliest = value.Time;
      tape.addValue(index, static_cast<float>(value.Value), dateTimeToSystemTime(value.Time));
      ++valueCount;
      if (valueTotal > 0)
        DumpWnd_->SetPosition(
            static_cast<int>(roundHalfEven(double(valueCount) * 100.0 / double(valueTotal))));
    }
  }
  if (TLogFileStream *stream = tape.stream())
    stream->setStartTime(dateTimeToSystemTime(earliest));
  return true;
}

} // namespace kv
