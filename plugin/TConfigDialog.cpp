#include "plugin/TConfigDialog.h"

#include "plugin/FormControls.h"
#include "plugin/FtdiInterface.h"
#include "plugin/PortAccess.h"
#include "plugin/TComPortList.h"

#include "platform/VardaMultiLang.h"
#include "platform/WaitCursor.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv {

namespace {

constexpr int kPortRole = Qt::UserRole;

} // namespace

void TPortComboBox::showPopup() {
  if (OnDropDown)
    OnDropDown();
  QComboBox::showPopup();
}

TConfigDialog::TConfigDialog(const QString &pluginName, const QString &helpFile, QWidget *parent)
    : QDialog(parent), helpFile_(helpFile) {
  setObjectName(QStringLiteral("ConfigDialog"));
  setProperty("tag", 18840);
  setProperty("helpContext", 18840);
  setWindowTitle(QStringLiteral("%s Settings"));

  InfotextLbl =
      named(new QLabel(QStringLiteral("&COM Port, Not for USB loggers"), this), "InfotextLbl", 18841);
  PortCombo = named(new TPortComboBox(this), "PortCombo");
  InfotextLbl->setBuddy(PortCombo);
  StartGroup = named(new QGroupBox(QStringLiteral(" Start dialog "), this), "StartGroup", 18842);
  ClassicR = named(new QRadioButton(QStringLiteral("Classic"), StartGroup), "ClassicR", 18843);
  ClassicL = named(
      new QLabel(
          QStringLiteral("Displays a single dialog where you set all properties needed to start the logger"),
          StartGroup),
      "ClassicL", 18844);
  WizardR = named(new QRadioButton(QStringLiteral("&Wizard"), StartGroup), "WizardR", 18845);
  WizardL = named(
      new QLabel(QStringLiteral(
                     "The Wizard helps you step by step to set the properties needed to start the logger"),
                 StartGroup),
      "WizardL", 18846);
  ClassicL->setWordWrap(true);
  WizardL->setWordWrap(true);
  ClassicR->setChecked(true);
  OkBtn = named(new QPushButton(QStringLiteral("OK"), this), "OkBtn", 1001);
  CancelBtn = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 1002);
  HelpBtn = named(new QPushButton(QStringLiteral("&Help"), this), "HelpBtn", 1008);
  OkBtn->setDefault(true);
  OkBtn->setEnabled(false);

  auto *group = new QGridLayout(StartGroup);
  group->addWidget(ClassicR, 0, 0);
  group->addWidget(ClassicL, 0, 1);
  group->addWidget(WizardR, 1, 0);
  group->addWidget(WizardL, 1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(InfotextLbl);
  layout->addWidget(PortCombo);
  layout->addWidget(StartGroup);
  layout->addLayout(buttons);

  TranslateComponent(this);
  setWindowTitle(windowTitle().replace(QLatin1String("%s"), pluginName));

  connect(PortCombo, &QComboBox::currentIndexChanged, this, [this] { PortComboChange(); });
  PortCombo->OnDropDown = [this] { PortComboDropDown(); };
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
}

void TConfigDialog::FillPortList() {
  const QSignalBlocker blocker(PortCombo);
  PortCombo->clear();
  TWaitCursor wait;
  TComPortList ports;
  ports.setDisplayStyle(TComPortList::kShowFriendlyName);
  ports.setPresentOnly(true);
  ports.Refresh();
  const int usb = ftdi::FindUsbLogger();
  if (usb == ftdi::kSeveralLoggers || usb == ftdi::kDevicesChanged)
    return;
  if (usb >= 0) {
    const int usbPort = ftdi::OpenUsbLogger(usb, nullptr);
    if (usbPort > 0)
      ports.Delete(ports.IndexOfPort(usbPort));
  }
  for (int i = 0; i < ports.Count(); ++i) {
    QString text = ports.Strings(i);
    const QString note = PortAccessNote(ports.Ports(i).Device);
    if (!note.isEmpty())
      text += QStringLiteral("  [") + note + QLatin1Char(']');
    PortCombo->addItem(text, ports.Ports(i).PortNumber);
  }
}

void TConfigDialog::SelectPort(int port) {
  PortCombo->setCurrentIndex(PortCombo->findData(port, kPortRole));
}

int TConfigDialog::SelectedPort() const {
  if (PortCombo->currentIndex() < 0)
    return 0;
  bool ok = false;
  const int port = PortCombo->currentData(kPortRole).toInt(&ok);
  return ok ? port : 0;
}

bool TConfigDialog::WizardChecked() const {
  return WizardR->isChecked();
}

void TConfigDialog::SetWizardChecked(bool wizard) {
  (wizard ? WizardR : ClassicR)->setChecked(true);
}

void TConfigDialog::PortComboChange() {
  OkBtn->setEnabled(true);
}

void TConfigDialog::PortComboDropDown() {
  FillPortList();
  if (PortCombo->count() == 1 && PortCombo->currentIndex() < 0)
    PortCombo->setCurrentIndex(0);
  OkBtn->setEnabled(true);
  if (PortCombo->count() == 0)
    MessageDialog(
        Translate(QStringLiteral("There are no available COM-ports on this computer!\nIf you have an "
                                 "USB-serial adapter, please connect it and try again."),
                  18848),
        mtConfirmation, {mbOK});
}

void TConfigDialog::OkBtnClick() {
  const int port = SelectedPort();
  bool passed = true;
  if (port > 0) {
    try {
      CiaComPort.setPort(port);
      CiaComPort.setActive(true);
    } catch (const std::exception &error) {
      const auto *known = dynamic_cast<const Exception *>(&error);
      const QString text = known ? known->message() : QString::fromLocal8Bit(error.what());
      MessageDialog(QStringLiteral("Can not open selected port!\r( %1 )").arg(text), mtError, {mbOK});
      passed = false;
    }
    try {
      CiaComPort.setActive(false);
    } catch (const std::exception &) {
      // Closing a port that did not open has nothing to undo.
    }
  }
  if (!passed) {
    PortCombo->setFocus();
    return;
  }
  accept();
}

void TConfigDialog::HelpBtnClick() {
  uiService().showHelp(helpFile_, 18840);
}

} // namespace kv
