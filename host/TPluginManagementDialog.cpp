#include "host/TPluginManagementDialog.h"

#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kv {

namespace {

constexpr int kPluginRole = Qt::UserRole + 1;

/// "%s (Version %s)" two pixels right of the item's edge; the active plug-in in bold.
class PluginItemDelegate : public QStyledItemDelegate {
public:
  PluginItemDelegate(TLoggerPluginManager &manager, QObject *parent)
      : QStyledItemDelegate(parent), manager_(manager) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    auto *plugin = static_cast<TLoggerPlugin *>(index.data(kPluginRole).value<void *>());
    item.text.clear();
    item.widget->style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    if (plugin == nullptr)
      return;
    QFont font = option.font;
    font.setBold(plugin == manager_.ActivePlugin());
    painter->save();
    painter->setFont(font);
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                          : option.palette.text().color());
    painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      Format(QStringLiteral("%s (Version %s)"), {plugin->Name(), plugin->Version()}));
    painter->restore();
  }

private:
  TLoggerPluginManager &manager_;
};

template <typename T> T *named(T *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

} // namespace

TPluginManagementDialog::TPluginManagementDialog(TLoggerPluginManager &manager, QWidget *parent)
    : QDialog(parent), manager_(manager) {
  setObjectName(QStringLiteral("PluginManagementDialog"));
  setWindowTitle(QStringLiteral("Plug-in Manager"));
  InfoLbl = named(
      new QLabel(QStringLiteral("Here you can install remove and change the setup of a certain Plug-in."),
                 this),
      "InfoLbl");
  InfoLbl->setWordWrap(true);
  ListLbl = named(new QLabel(QStringLiteral("Installed &Plug-ins:"), this), "ListLbl");
  PluginsList = named(new QListWidget(this), "PluginsList");
  PluginsList->setSortingEnabled(true);
  PluginsList->setItemDelegate(new PluginItemDelegate(manager_, PluginsList));
  ListLbl->setBuddy(PluginsList);
  InstallPI = named(new QPushButton(QStringLiteral("&Install..."), this), "InstallPI");
  ConfigurePlugin = named(new QPushButton(QStringLiteral("&Setup..."), this), "ConfigurePlugin");
  AboutPlugIn = named(new QPushButton(QStringLiteral("&About..."), this), "AboutPlugIn");
  RemovePI = named(new QPushButton(QStringLiteral("&Remove"), this), "RemovePI");
  OkBtn = named(new QPushButton(QStringLiteral("&Close"), this), "OkBtn");
  OkBtn->setProperty("tag", 1009);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(InfoLbl);
  layout->addWidget(ListLbl);
  auto *row = new QHBoxLayout;
  row->addWidget(PluginsList, 1);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *button : {InstallPI, ConfigurePlugin, AboutPlugIn, RemovePI})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  row->addLayout(buttons);
  layout->addLayout(row);

  connect(PluginsList, &QListWidget::itemSelectionChanged, this, &TPluginManagementDialog::PluginSelected);
  connect(InstallPI, &QPushButton::clicked, this, &TPluginManagementDialog::InstallPIClick);
  connect(RemovePI, &QPushButton::clicked, this, &TPluginManagementDialog::RemovePIClick);
  connect(ConfigurePlugin, &QPushButton::clicked, this, [this] {
    if (TLoggerPlugin *plugin = SelectedPlugin())
      plugin->Configure();
  });
  connect(AboutPlugIn, &QPushButton::clicked, this, [this] {
    if (TLoggerPlugin *plugin = SelectedPlugin())
      plugin->ShowAbout();
  });
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

  TranslateComponent(this);
  FillList();
  PluginSelected();
}

void TPluginManagementDialog::FillList() {
  PluginsList->clear();
  for (const auto &[name, plugin] : manager_.GetPluginNames()) {
    auto *item = new QListWidgetItem(name);
    item->setData(kPluginRole, QVariant::fromValue(static_cast<void *>(plugin)));
    PluginsList->addItem(item);
  }
}

TLoggerPlugin *TPluginManagementDialog::SelectedPlugin() const {
  const QList<QListWidgetItem *> selected = PluginsList->selectedItems();
  if (selected.isEmpty())
    return nullptr;
  return static_cast<TLoggerPlugin *>(selected.front()->data(kPluginRole).value<void *>());
}

void TPluginManagementDialog::PluginSelected() {
  TLoggerPlugin *plugin = SelectedPlugin();
  RemovePI->setEnabled(plugin != nullptr);
  // Only the active plug-in's library is loaded: set-up and about act on it alone.
  const bool loaded = plugin != nullptr && plugin == manager_.ActivePlugin() && plugin->Loaded();
  ConfigurePlugin->setEnabled(loaded);
  AboutPlugIn->setEnabled(loaded);
}

void TPluginManagementDialog::InstallPIClick() {
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Open;
  request.filter = QStringLiteral("Plugin info|*.inf");
  const TFileDialogResult result = uiService().fileDialog(request);
  if (!result.accepted || result.fileName().isEmpty())
    return;
  manager_.InstallPlugin(result.fileName());
  FillList();
  PluginSelected();
}

void TPluginManagementDialog::RemovePIClick() {
  TLoggerPlugin *plugin = SelectedPlugin();
  if (plugin == nullptr)
    return;
  if (MessageDialog(Format(Translate(QStringLiteral("Are you sure you want to uninstall \"%s\"?"), 0),
                           {plugin->Name()}),
                    mtConfirmation, mbYesNoCancel) != mrYes)
    return;
  manager_.RemovePlugin(plugin);
  FillList();
  PluginSelected();
}

bool TPluginManagementDialog::FormCloseQuery() {
  if (manager_.Count() == 0 || manager_.ActivePlugin() != nullptr)
    return true;
  return MessageDialog(
             QStringLiteral("You have to activate at least one of the installed Plugins to make this "
                            "application act correctly. \r\nContinue anyway?"),
             mtConfirmation, {mbYes, mbNo}) == mrYes;
}

void TPluginManagementDialog::done(int result) {
  if (FormCloseQuery())
    QDialog::done(result);
}

} // namespace kv
