/*
 * Shows the four page margins in millimetres and the orientation, while the caller gives and gets
 * margins in hundredths of a millimetre. The constructor fills the controls from the given values,
 * margins() and orientation() read them back, and accept() checks the margins with marginsFit
 * before closing. When they do not fit, it shows an error and leaves the dialog open.
 */
#include "app/print/TPageSetupDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "app/print/TReportPager.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

TPageSetupDialog::TPageSetupDialog(const QMargins &margins, int orientation, QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PageSetupDialog"));
  setTag(this, 18572);
  setWindowTitle(QStringLiteral("Page Setup"));

  auto *marginBox = tagged(new QGroupBox(QStringLiteral("Margins (mm)"), this), "MarginsGB", 18573);
  auto *form = new QFormLayout(marginBox);
  // The four parallel arrays run in the order left, top, right, bottom, which margins() relies on
  // when it reads edits_ back by index.
  const char *names[4] = {"LeftEdit", "TopEdit", "RightEdit", "BottomEdit"};
  const char *captions[4] = {"&Left:", "&Top:", "&Right:", "&Bottom:"};
  const char *labelNames[4] = {"LeftLbl", "TopLbl", "RightLbl", "BottomLbl"};
  const int values[4] = {margins.left(), margins.top(), margins.right(), margins.bottom()};
  for (int i = 0; i < 4; ++i) {
    auto *edit = tagged(new QDoubleSpinBox(marginBox), names[i], 0);
    edit->setDecimals(1);
    // The upper limit is kPaperLength converted from hundredths to millimetres, like the values;
    // the tighter fit check is left to accept.
    edit->setRange(0.0, kPaperLength / 100.0);
    edit->setSingleStep(1.0);
    // Example: a stored margin of 1500 shows as 15.0.
    edit->setValue(values[i] / 100.0);
    edits_[i] = edit;
    auto *label = makeLabel(marginBox, labelNames[i], QString::fromLatin1(captions[i]), 18574 + i);
    label->setBuddy(edit);
    form->addRow(label, edit);
  }

  auto *orientationBox = tagged(new QGroupBox(QStringLiteral("Orientation"), this), "OrientationGB", 18578);
  PortraitRB = tagged(new QRadioButton(QStringLiteral("&Portrait"), orientationBox), "PortraitRB", 18579);
  LandscapeRB = tagged(new QRadioButton(QStringLiteral("L&andscape"), orientationBox), "LandscapeRB", 18580);
  auto *orientationLayout = new QVBoxLayout(orientationBox);
  orientationLayout->addWidget(PortraitRB);
  orientationLayout->addWidget(LandscapeRB);
  (orientation == 0 ? PortraitRB : LandscapeRB)->setChecked(true);

  auto *okBtn = makeButton(this, "OkBtn", QStringLiteral("OK"), tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", QStringLiteral("Cancel"), tagCancel);
  okBtn->setDefault(true);
  connect(okBtn, &QPushButton::clicked, this, &TPageSetupDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);

  auto *top = new QHBoxLayout;
  top->addWidget(marginBox);
  top->addWidget(orientationBox);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  TranslateComponent(this);
}

QMargins TPageSetupDialog::margins() const {
  // Values are rounded to the nearest hundredth of a millimetre, so 12.3 returns 1230 even when
  // the double holds slightly less.
  auto hundredths = [this](int i) { return static_cast<int>(std::lround(edits_[i]->value() * 100.0)); };
  return QMargins(hundredths(0), hundredths(1), hundredths(2), hundredths(3));
}

int TPageSetupDialog::orientation() const {
  // Any state other than Portrait checked reads as landscape, 1.
  return PortraitRB->isChecked() ? 0 : 1;
}

void TPageSetupDialog::accept() {
  if (!marginsFit(margins())) {
    MessageDialog(Translate(QStringLiteral("The margins leave no room for the page header, the footer and a "
                                           "row of the table."),
                            18581),
                  mtError, {mbOK});
    return;
  }
  QDialog::accept();
}

} // namespace kv
