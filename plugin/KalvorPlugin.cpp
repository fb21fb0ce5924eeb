#include "plugin/KalvorPlugin.h"

#include "plugin/FtdiInterface.h"
#include "plugin/KvArticles.h"
#include "plugin/KvInputQuery.h"
#include "plugin/StartDlgClassic.h"
#include "plugin/StartDlgWzd.h"
#include "plugin/TAboutPluginDialog.h"
#include "plugin/TConfigDialog.h"

#include "platform/IniFile.h"
#include "platform/LogCategories.h"
#include "platform/ProcessMessages.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"
#include "platform/WaitCursor.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <thread>

namespace kv {

namespace {

const QString kKalvorName = QStringLiteral("Kalvor");
const QString kTripoName = QStringLiteral("Tripo USB");
const QString kTripoCompany = QStringLiteral("Tripo");
const QString kComPortKey = QStringLiteral("COM Port");
const QString kStartDialogKey = QStringLiteral("Start dialog");
const QString kBaudKey = QStringLiteral("Baud");

/// "%s" of a text replaced by the argument (texts of the language table keep their C format).
QString withArgument(QString text, const QString &argument) {
  const int at = text.indexOf(QLatin1String("%s"));
  if (at >= 0)
    text.replace(at, 2, argument);
  return text;
}

/// Closes the logger connection on every path out of a command.
class DisconnectGuard {
public:
  explicit DisconnectGuard(TKalvDM &dm) : dm_(dm) {}
  ~DisconnectGuard() { dm_.Disconnect(); }
  DisconnectGuard(const DisconnectGuard &) = delete;
  DisconnectGuard &operator=(const DisconnectGuard &) = delete;

private:
  TKalvDM &dm_;
};

} // namespace

QString FormatStartTitle(const QString &title, int counter) {
  QString result = title;
  const int at = result.indexOf(QLatin1String("%d"));
  if (at >= 0)
    result.replace(at, 2, QString::number(counter));
  return result;
}

TDateTime IncMonth(TDateTime value, int months) {
  int year = 0, month = 0, day = 0;
  decodeDate(value, year, month, day);
  const double timeOfDay = std::fabs(value - std::trunc(value));
  int total = year * 12 + (month - 1) + months;
  year = total / 12;
  month = total % 12 + 1;
  day = std::min(day, daysInMonth(year, month));
  TDateTime date = 0;
  if (!tryEncodeDate(year, month, day, date))
    return value;
  return date >= 0 ? date + timeOfDay : date - timeOfDay;
}

// ---------------------------------------------------------------------------
// TKalvDM

TKalvDM::TKalvDM(TKalvorPlugin &plugin) : plugin_(plugin) {
  Kalvor.SetComPort(&ComPort);
  ComPort.setRxBuffer(8500);
  ComPort.setTxBuffer(4000);
  Kalvor.SetComPortNumber(0);
  Kalvor.OnConnectError = [this](TKalvorLogger *sender, TKVResult errCode) {
    KalvorConnectError(sender, errCode);
  };
}

TKalvDM::~TKalvDM() {
  Kalvor.OnConnectError = nullptr;
  try {
    Kalvor.Open(false);
  } catch (const std::exception &) {
    // The port is closed either way.
  }
  Kalvor.SetComPort(nullptr);
}

bool TKalvDM::Connect() {
  if (Kalvor.Connected())
    return true;
  qCDebug(lcPlugin) << "connecting";
  const int index = ftdi::FindUsbLogger();
  if (index == ftdi::kSeveralLoggers || index == ftdi::kDevicesChanged)
    return false;
  TFT_USER_Data texts;
  const int port = ftdi::OpenUsbLogger(index, &texts);
  Kalvor.SetComPortNumber(port);
  if (port == 0) {
    Kalvor.SetComPortNumber(plugin_.ComPortSetting());
    Kalvor.UsbTexts = TFT_USER_Data();
  } else {
    Kalvor.UsbTexts = texts;
  }
  try {
    Kalvor.Open(true);
  } catch (const std::exception &) {
    // The port's own message follows: which device, and why it did not open.
    QString text = Translate(
        QStringLiteral("There are no available USB logger or selected COM-ports in Settings!"), 18849);
    if (!Kalvor.OpenFailure().isEmpty())
      text += QStringLiteral("\n\n") + Kalvor.OpenFailure();
    MessageDialog(text, mtConfirmation, {mbOK});
    return false;
  }
  bool ok = Kalvor.Identify() == kvOK && Kalvor.ReadCalibration() == kvOK && Kalvor.ReadSensorHead() == kvOK;
  if (ok && Kalvor.HasSensorHead())
    ok = Kalvor.ReadSensorId() == kvOK;
  qCDebug(lcPlugin) << "connected:" << ok << "generation" << Kalvor.Generation() << "memory"
                    << Kalvor.MemorySize() << "article" << Kalvor.Article(kbLogger);
  if (ok && Kalvor.Connected())
    return true;
  Disconnect();
  MessageDialog(QStringLiteral("No logger is connected!"), mtError, {mbOK});
  return false;
}

void TKalvDM::Disconnect() {
  try {
    Kalvor.Open(false);
  } catch (const std::exception &) {
    // Without a port there is nothing to close.
  }
}

void TKalvDM::KalvorConnectError(TKalvorLogger *sender, TKVResult errCode) {
  Disconnect();
  QString text;
  switch (errCode) {
  case kvNoPort:
    text = Translate(QStringLiteral("Port not open"), 28001);
    break;
  case kvNoConnect:
    text = Translate(QStringLiteral("No logger connected"), 28002);
    break;
  case kvUnknown:
    text = Translate(QStringLiteral("This version of %s cannot handle this function"), 28003);
    break;
  case kvBadTransfer:
    text = Translate(QStringLiteral("Error in transfer. Try again"), 28004);
    break;
  default:
    break;
  }
  if (!text.isEmpty())
    MessageDialog(withArgument(text, (sender ? sender : &Kalvor)->ModelName()), mtError, {mbOK});
  if (OnConnectErrorNotify)
    OnConnectErrorNotify();
}

// ---------------------------------------------------------------------------
// TKalvorPlugin: lifecycle and settings

TKalvorPlugin::TKalvorPlugin(const THostInfo &hostInfo, const QString &libraryFile) {
  const QFileInfo library(libraryFile);
  tripo_ = library.fileName().startsWith(QLatin1String("Tripo"), Qt::CaseInsensitive);
  pluginName_ = tripo_ ? kTripoName : kKalvorName;
  company_ = tripo_ ? kTripoCompany : QString::fromLatin1(kCompanyName);
  helpFile_ = library.absolutePath() + QLatin1Char('/') + library.completeBaseName() + QStringLiteral(".chm");
  helpFile_ = LanguageFileName(helpFile_, true);
  SetHelpFile(helpFile_);

  hostInfo_ = hostInfo;
  dm_ = std::make_unique<TKalvDM>(*this);
  const TIniFile ini(hostInfo_.HostIniFile.text());
  comPort_ = ini.readInteger(pluginName_, kComPortKey, 0);
  wizard_ = ini.readString(pluginName_, kStartDialogKey, QStringLiteral("Classic"))
                .compare(QLatin1String("Wizard"), Qt::CaseInsensitive) == 0;
  try {
    dm_->ComPort.setBaudrate(ini.readInteger(pluginName_, kBaudKey, 9600));
  } catch (const std::exception &) {
    dm_->ComPort.setBaudrate(9600);
  }
  ftdi::MarkNotLoaded();
}

TKalvorPlugin::~TKalvorPlugin() {
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ftdi::FreeFtdiLibrary();
  dm_.reset();
}

QString TKalvorPlugin::ProductName() const {
  return dm_ ? dm_->Kalvor.FamilyName(false) : pluginName_;
}

QString TKalvorPlugin::FileVersionText() {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(kFileVersionMajor)
      .arg(kFileVersionMinor)
      .arg(kFileVersionRelease)
      .arg(kFileVersionBuild);
}

void TKalvorPlugin::GetPluginInfo(TPluginInfo &info) const {
  info.Name = pluginName_;
  info.Company = company_;
  info.Version = FileVersionText();
  info.Capabilities = kCapabilities;
  info.Digits = QStringLiteral("0123456789ABCDEF");
  info.Mark = 1;
}

bool TKalvorPlugin::InstallCallbackProc(std::int32_t pluginId, THostCallback callback) {
  pluginId_ = pluginId;
  callback_ = callback;
  return callback != nullptr;
}

void TKalvorPlugin::sendCallback(std::int32_t message, std::int32_t param) const {
  if (callback_)
    callback_(pluginId_, message, param);
}

void TKalvorPlugin::AboutPlugin() {
  TAboutPluginDialog dialog(pluginName_, FileVersionText(), tripo_, QApplication::activeWindow());
  {
    TArrowCursor arrow;
    dialog.exec();
  }
  TWaitCursor wait;
}

void TKalvorPlugin::StoreSettings(int comPort, bool wizard) {
  comPort_ = comPort;
  wizard_ = wizard;
  TIniFile ini(hostInfo_.HostIniFile.text());
  ini.writeInteger(pluginName_, kComPortKey, comPort_);
  ini.writeString(pluginName_, kStartDialogKey,
                  wizard_ ? QStringLiteral("Wizard") : QStringLiteral("Classic"));
}

void TKalvorPlugin::ConfigurePlugin() {
  TConfigDialog dialog(pluginName_, helpFile_, QApplication::activeWindow());
  dialog.FillPortList();
  dialog.OkBtn->setEnabled(true);
  dialog.SelectPort(comPort_);
  if (dialog.PortCombo->currentIndex() < 0 && dialog.PortCombo->count() > 0)
    dialog.PortCombo->setCurrentIndex(0);
  dialog.OkBtn->setEnabled(true);
  dialog.SetWizardChecked(wizard_);
  int result = QDialog::Rejected;
  {
    TArrowCursor arrow;
    result = dialog.exec();
  }
  if (result != QDialog::Accepted)
    return;
  TWaitCursor wait;
  try {
    StoreSettings(dialog.SelectedPort(), dialog.WizardChecked());
  } catch (const Exception &error) {
    MessageDialog(error.message(), mtError, {mbOK});
  }
}

bool TKalvorPlugin::GetCustomMenuItem(TPluginMenuItem &item) const {
  if (item.Index == 0)
    item.Caption = Translate(QStringLiteral("Linearize connected sensor..."), 18980);
  return true;
}

// ---------------------------------------------------------------------------
// Dump

bool TKalvorPlugin::DumpStart() {
  TKalvDM &dm = *dm_;
  TKalvorLogger &logger = dm.Kalvor;
  if (!dm.Connect())
    return false;
  if (logger.ReadMemory() != kvOK)
    return false;
  dm.DumpStatus.Text =
      withArgument(Translate(QStringLiteral("Receiving data from %s..."), 18981), ProductName());
  dm.DumpStatus.Total = 100;
  dm.DumpStatus.Done = 0;
  sendCallback(cmDumpStatus, 0);
  ProcessMessages(true);
  TKVResult error = kvOK;
  do {
    const int done = logger.ReadProgress(error);
    const bool moved = static_cast<std::uint32_t>(done) != dm.DumpStatus.Done;
    dm.DumpStatus.Done = static_cast<std::uint32_t>(std::max(0, done));
    sendCallback(cmDumpStatus, 0);
    ProcessMessages(true);
    if (!moved)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  } while (dm.DumpStatus.Done != 100 && error == kvOK);
  if (error != kvOK)
    return false;
  if (logger.Title().isEmpty())
    logger.SetTitle(Translate(QStringLiteral("No title"), 28008));
  logger.Convert();
  return logger.ValueCount() > 0;
}

void TKalvorPlugin::GetDumpStatus(TDumpStatus &status) const {
  status = dm_->DumpStatus;
}

void TKalvorPlugin::DumpComplete() {
  dm_->Disconnect();
}

bool TKalvorPlugin::GetChannelInfo(std::int32_t channel, TChannelInfo &info) {
  TKalvorLogger &logger = dm_->Kalvor;
  QString name = logger.ChannelName();
  if (name.isEmpty())
    name = Translate(QStringLiteral("Channel"), 19303) + QString::number(static_cast<qint64>(channel) + 1);
  info.Name = name;
  info.Unit = logger.UnitText();
  info.Min = logger.RangeLimit(0);
  info.Max = logger.RangeLimit(1);
  info.LowerLimit = info.Min;
  info.UpperLimit = info.Max;
  info.Digital = false;
  info.ADBits = 12;
  info.Offset = logger.Offset(kbActive);
  info.Gain = logger.Gain(kbActive);
  info.ValueCount = logger.ValueCount();
  return true;
}

bool TKalvorPlugin::GetLoggedValue(std::int32_t, std::int32_t index, TLoggedValue &value) const {
  const plugin::TLoggedValues &values = dm_->Kalvor.LoggedValues();
  value.Time = values.Time(index);
  value.Value = values.Value(index);
  value.Flags = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Logger and sensor information

bool TKalvorPlugin::GetLoggerInfo(TLoggerInfo &info) {
  TKalvorLogger &logger = dm_->Kalvor;
  info.Name = logger.FamilyName(false) + QLatin1Char(' ') + logger.ModelName();
  info.Article = QString::number(logger.Article(kbLogger));
  info.SerialNumber = QString::number(logger.SerialNumber(kbLogger));
  info.Company = company_;
  info.Title = logger.Title();
  dm_->Disconnect();
  return true;
}

bool TKalvorPlugin::GetSensorInfo(TSensorInfo &info) const {
  const TKalvorLogger &logger = dm_->Kalvor;
  const bool sensorHead = logger.HasSensorHead();
  const TKvBlock source = sensorHead ? kbSensor : kbLogger;
  info.Company = company_;
  info.ChannelCount = 1;
  info.Detachable = sensorHead;
  info.Name = ArticleInfo(logger.Article(source)).SensorName;
  info.Article = QString::number(logger.Article(source));
  info.SerialNumber = QString::number(logger.SerialNumber(source));
  info.Calibrated = logger.Time(sensorHead ? ktSensorCalibration : ktLoggerCalibration);
  const int months = logger.CalibrationMonths();
  if (months >= 1 && months <= 60) {
    info.CalibratedBy = logger.CalibratedBy();
    info.CalibrationExpires = IncMonth(info.Calibrated, months);
  } else {
    info.CalibratedBy = QString();
    info.CalibrationExpires = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Start

bool TKalvorPlugin::SensorCheckFails() {
  TKalvorLogger &logger = dm_->Kalvor;
  if (!logger.HasSensorHead() || logger.SensorHeadValid() || logger.StartMode() != 0)
    return false;
  const QString product = ProductName();
  QString text = Translate(
      QStringLiteral(
          "You cannot start a %s %s immediatly without a sensor head connected.\r\n\r\nConnect a "
          "sensor head now, or if you choose to start at a certain time or with the start button, be "
          "sure to connect %s to the sensor head before the measurement is started."),
      18971);
  text = withArgument(text, product);
  text = withArgument(text, logger.ModelName());
  text = withArgument(text, product);
  MessageDialog(text, mtError, {mbOK});
  return true;
}

bool TKalvorPlugin::AcceptStartParameters(const TStartParameters &parameters) {
  TKalvorLogger &logger = dm_->Kalvor;
  logger.SetTitle(parameters.Title);
  logger.SetStartMode(parameters.StartMode);
  logger.SetWrap(parameters.ReplaceOldest);
  logger.SetStopButton(parameters.StopButton);
  logger.SetTime(ktInterval, parameters.Interval);
  logger.SetTime(ktStart, parameters.StartTime);
  lastTitle_ = logger.Title();
  return !SensorCheckFails();
}

bool TKalvorPlugin::ViewStartDialog() {
  TKalvDM &dm = *dm_;
  TKalvorLogger &logger = dm.Kalvor;
  if (!dm.Connect())
    return false;
  DisconnectGuard disconnect(dm);
  // The capacity needs the logger identified once more; a failed identify has
  // told the user why, and a dialog with a guessed capacity would compute a
  // wrong interval.
  if (logger.Identify() != kvOK)
    return false;
  std::unique_ptr<TStartDialog> dialog;
  if (wizard_)
    dialog = std::make_unique<TStartWizard>(QApplication::activeWindow());
  else
    dialog = std::make_unique<TStartClassic>(QApplication::activeWindow());
  dialog->SetProductName(ProductName());
  dialog->SetTemplateFile(hostInfo_.HostDocFolder.text() + QStringLiteral("StartInf.dat"));
  ResetStartCounter();
  dialog->SetCapacity(logger.Capacity());
  dialog->SetHasStartButton(logger.HasStartButton());
  dialog->SetTitle(logger.Title());
  dialog->SetStartMode(logger.StartMode());
  dialog->SetMemFullOption(logger.Wrap() ? 1 : 0);
  dialog->SetStopButtonEnabled(logger.StopButton());
  dialog->SetInterval(logger.Time(ktInterval));
  dialog->SetStartTime(logger.Time(ktStart));
  const int months = logger.CalibrationMonths();
  dialog->SetNextCalibration(months != 0 ? IncMonth(logger.Time(ktActiveCalibration), months) : 0.0);
  int result = QDialog::Rejected;
  {
    TArrowCursor arrow;
    result = dialog->exec();
  }
  TWaitCursor wait;
  if (result != QDialog::Accepted)
    return false;
  TStartParameters parameters;
  parameters.Title = dialog->Title();
  parameters.StartMode = dialog->StartMode();
  parameters.ReplaceOldest = dialog->MemFullOption() == 1;
  parameters.StopButton = dialog->StopButtonEnabled();
  parameters.Interval = dialog->Interval();
  parameters.StartTime = dialog->StartTime();
  dialog.reset();
  return AcceptStartParameters(parameters);
}

bool TKalvorPlugin::StartLoggerNoWindow(const TStartRequest &request, TStartInfo &info) {
  TKalvDM &dm = *dm_;
  {
    // The sensor check needs the logger's identity, read by the connect.
    if (!dm.Connect())
      return false;
    DisconnectGuard disconnect(dm);
    ResetStartCounter();
    TStartParameters parameters;
    parameters.Title = request.Title.text();
    parameters.StartMode = request.StartMode >= 0 && request.StartMode <= 2 ? request.StartMode : 0;
    parameters.ReplaceOldest = request.ReplaceOldest != 0;
    parameters.StopButton = request.StopButton != 0;
    parameters.Interval = request.Interval;
    parameters.StartTime = request.StartTime;
    if (!AcceptStartParameters(parameters))
      return false;
  }
  return StartLogger(info);
}

bool TKalvorPlugin::StartLogger(TStartInfo &info) {
  TKalvDM &dm = *dm_;
  TKalvorLogger &logger = dm.Kalvor;
  if (!dm.Connect())
    return false;
  DisconnectGuard disconnect(dm);
  // The counter counts only starts that pass the sensor check, which looks
  // at the start mode about to be written (a repeated start chooses its own).
  const int counter = startCounter_ + 1;
  logger.SetTitle(FormatStartTitle(lastTitle_, counter));
  if (counter >= 2) {
    QString answer = lastTitle_;
    if (!InputQuery(withArgument(Translate(QStringLiteral("Start another %s"), 18969), ProductName()),
                    Translate(QStringLiteral("&Title"), 18970), answer))
      return false;
    logger.SetTitle(answer);
    logger.SetTime(ktInterval, info.Interval);
    int mode = 1;
    if (info.StartButton)
      mode = 2;
    else if (nowLocal() > info.StartTime)
      mode = 0;
    logger.SetStartMode(mode);
    logger.SetTime(ktStart, info.StartTime);
    logger.SetStopButton(info.StopButton);
    logger.SetWrap(info.StopTime == 0);
  }
  if (SensorCheckFails())
    return false;
  startCounter_ = counter;
  if (logger.StartLogging() != kvOK)
    return false;
  info.Interval = logger.Time(ktInterval);
  info.StartButton = logger.StartMode() == 2;
  info.StartTime = logger.StartMode() == 2 ? 0.0 : logger.Time(ktStart);
  info.StopButton = logger.StopButton();
  info.StopTime = logger.Wrap() ? 0.0 : logger.CapacityChecked() * info.Interval + info.StartTime;
  return true;
}

} // namespace kv
