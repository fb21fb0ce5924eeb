#include "views/TGraphOptionsDlg.h"

#include "platform/DesignScale.h"
#include "platform/VardaMultiLang.h"
#include "views/TCustomGraph.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv {

TGraphOptionsDlg::TGraphOptionsDlg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TGraphOptionsDlg"));
  setWindowTitle(QStringLiteral("Grid Options"));
  setProperty("helpContext", 2040);
  auto *layout = new QVBoxLayout(this);
  auto *grid = new QGroupBox(QStringLiteral("Grid"), this);
  grid->setObjectName(QStringLiteral("GridGB"));
  grid->setProperty("tag", 2041);
  auto *gridLayout = new QGridLayout(grid);
  const auto box = [grid](const char *name, const char *text, int tag) {
    auto *check = new QCheckBox(QString::fromLatin1(text), grid);
    check->setObjectName(QString::fromLatin1(name));
    check->setProperty("tag", tag);
    return check;
  };
  vertCB_ = box("VertCB", "&Vertical", 2042);
  vertTightCB_ = box("VertTightCB", "Tight", 2043);
  horzCB_ = box("HorzCB", "H&orizontal", 2044);
  horzTightCB_ = box("HorzTightCB", "Tight", 2045);
  gridLayout->addWidget(vertCB_, 0, 0);
  gridLayout->addWidget(vertTightCB_, 0, 1);
  gridLayout->addWidget(horzCB_, 1, 0);
  gridLayout->addWidget(horzTightCB_, 1, 1);
  alignRG_ = new QGroupBox(QStringLiteral("Align to axis"), grid);
  alignRG_->setObjectName(QStringLiteral("AlignRG"));
  alignRG_->setProperty("tag", 2046);
  auto *alignLayout = new QHBoxLayout(alignRG_);
  leftRB_ = new QRadioButton(QStringLiteral("&Left"), alignRG_);
  leftRB_->setObjectName(QStringLiteral("LeftRB"));
  rightRB_ = new QRadioButton(QStringLiteral("&Right"), alignRG_);
  rightRB_->setObjectName(QStringLiteral("RightRB"));
  alignLayout->addWidget(leftRB_);
  alignLayout->addWidget(rightRB_);
  gridLayout->addWidget(alignRG_, 2, 0, 1, 2);
  layout->addWidget(grid);
  auto *colorRow = new QHBoxLayout;
  colorShape_ = new QFrame(this);
  colorShape_->setObjectName(QStringLiteral("ColorShape"));
  colorShape_->setFixedSize(designSize(40, 20));
  colorShape_->setFrameShape(QFrame::Box);
  colorShape_->setAutoFillBackground(true);
  colorBtn_ = new QPushButton(QStringLiteral("&Color..."), this);
  colorBtn_->setObjectName(QStringLiteral("ColorBtn"));
  colorBtn_->setProperty("tag", 2048);
  colorRow->addWidget(colorShape_);
  colorRow->addWidget(colorBtn_);
  layout->addLayout(colorRow);
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OkBtn"));
  QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(vertCB_, &QCheckBox::toggled, this, &TGraphOptionsDlg::updateControls);
  connect(horzCB_, &QCheckBox::toggled, this, &TGraphOptionsDlg::updateControls);
  connect(colorBtn_, &QPushButton::clicked, this, [this] {
    const QColor chosen = QColorDialog::getColor(color_, this);
    if (chosen.isValid())
      setColor(chosen);
  });
  TranslateComponent(this);
}

void TGraphOptionsDlg::setColor(const QColor &color) {
  color_ = color;
  QPalette palette = colorShape_->palette();
  palette.setColor(QPalette::Window, color);
  colorShape_->setPalette(palette);
}

void TGraphOptionsDlg::loadFrom(const TCustomGraph &graph) {
  const TGridOptions options = graph.gridOptions();
  horzCB_->setChecked(options & (1u << gridHorz));
  vertCB_->setChecked(options & (1u << gridVert));
  horzTightCB_->setChecked(options & (1u << gridHorzTight));
  vertTightCB_->setChecked(options & (1u << gridVertTight));
  // The alignment can be chosen only while the right axis is shown.
  alignRG_->setVisible(graph.rightAxisVisible());
  const bool right = graph.rightAxisVisible() && graph.gridAlign() == gaRight;
  rightRB_->setChecked(right);
  leftRB_->setChecked(!right);
  setColor(graph.gridColor());
  updateControls();
}

void TGraphOptionsDlg::updateControls() {
  alignRG_->setEnabled(horzCB_->isChecked());
  horzTightCB_->setEnabled(horzCB_->isChecked());
  vertTightCB_->setEnabled(vertCB_->isChecked());
}

void TGraphOptionsDlg::applyTo(TCustomGraph &graph) const {
  TGridOptions options = 0;
  if (horzCB_->isChecked())
    options |= 1u << gridHorz;
  if (vertCB_->isChecked())
    options |= 1u << gridVert;
  if (horzTightCB_->isChecked())
    options |= 1u << gridHorzTight;
  if (vertTightCB_->isChecked())
    options |= 1u << gridVertTight;
  graph.setGridOptions(options);
  graph.setGridAlign(rightRB_->isChecked() ? gaRight : gaLeft);
  graph.setGridColor(color_);
}

bool TGraphOptDlg::execute(TCustomGraph &graph) {
  TGraphOptionsDlg dialog(graph.window());
  dialog.loadFrom(graph);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.applyTo(graph);
  return true;
}

} // namespace kv
