/*
 * Keeps one process-wide language state that picks a language code from the environment, loads the
 * matching text table from the program folder and answers lookups by text number. Start-up is
 * lazy: the first public call saves the locale's month and day names and loads the language. Each
 * later load or free writes those saved names, run through the table, back into formatSettings().
 * TranslateComponent walks all descendants of an object and uses each one's "tag" property to set
 * captions, hints, list items and menu entries. MessageDialog builds a request with a translated
 * caption and buttons and hands it to the UI service.
 */
#include "platform/VardaMultiLang.h"

#include "platform/LanguageTable.h"

#include "platform/Format.h"
#include "platform/Paths.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace kv {

namespace {

// A hint's text number is the tag plus this value, so a control tagged 120 takes its tool tip and
// status tip from text 30120.
constexpr int kHintOffset = 30000;

// The single shared state behind every public call; while loaded is false, lookups find nothing
// and Translate returns the caller's own text.
struct LanguageState {
  bool started = false;
  QString baseName = "VardaMultiLang";
  QString code = "ENU";
  bool loaded = false;
  // Text number to text, filled by ParseLanguageTable; kept empty whenever loaded is false.
  QHash<int, QString> texts;
  QString helpFile;
  // The locale's names, saved once at start (short cut to 7, long to 15 characters).
  QStringList shortMonthNames, longMonthNames, shortDayNames, longDayNames;
};

// A function-local static, built on the first call and shared by the whole unit.
LanguageState &state() {
  static LanguageState instance;
  return instance;
}

// Copies each name cut to maxLength characters; with 7, a nine-letter name keeps only its first
// seven.
template <std::size_t N> QStringList savedNames(const std::array<QString, N> &names, int maxLength) {
  QStringList result;
  for (const QString &name : names)
    result << name.left(maxLength);
  return result;
}

// Fills every slot of the fixed array: slots past the end of the list get empty strings, and list
// items beyond N are ignored.
template <std::size_t N> void putNames(std::array<QString, N> &target, const QStringList &names) {
  for (std::size_t i = 0; i < N; ++i)
    target[i] = static_cast<qsizetype>(i) < names.size() ? names[static_cast<qsizetype>(i)] : QString();
}

void saveLocaleNames() {
  LanguageState &s = state();
  // The locale's formats are loaded before any table is applied, so the saved copies hold the
  // untranslated names that FreeLanguage later restores.
  loadFormatSettings(QLocale());
  const TFormatSettings &settings = formatSettings();
  s.shortMonthNames = savedNames(settings.shortMonthNames, 7);
  s.longMonthNames = savedNames(settings.longMonthNames, 15);
  s.shortDayNames = savedNames(settings.shortDayNames, 7);
  s.longDayNames = savedNames(settings.longDayNames, 15);
}

void ensureStarted() {
  LanguageState &s = state();
  if (s.started)
    return;
  // Set before LoadLanguage runs, because LoadLanguage calls ensureStarted itself; without this
  // the two would recurse without end.
  s.started = true;
  saveLocaleNames();
  LoadLanguage();
}

/// Re-reads the locale's formats, then puts in the saved names as translated
/// by the table (where the table has no text, the saved names stay).
void applyFormatSettings() {
  const LanguageState &s = state();
  // Reloading the locale first drops names put in by an earlier table, so switching languages
  // always starts from the locale's own names.
  loadFormatSettings(QLocale());
  TFormatSettings &settings = formatSettings();
  QStringList names = s.shortMonthNames;
  // Text numbers 11 to 14 hold the short month, long month, short day and long day lists; when the
  // table has no text for one, that list stays as saved.
  TranslateStrings(names, 11);
  putNames(settings.shortMonthNames, names);
  names = s.longMonthNames;
  TranslateStrings(names, 12);
  putNames(settings.longMonthNames, names);
  names = s.shortDayNames;
  TranslateStrings(names, 13);
  putNames(settings.shortDayNames, names);
  names = s.longDayNames;
  TranslateStrings(names, 14);
  putNames(settings.longDayNames, names);
}

// Returns false, leaving texts untouched, when the path is not a file or cannot be opened.
bool readTable(const QString &fileName, QHash<int, QString> &texts) {
  if (!QFileInfo(fileName).isFile())
    return false;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  texts = ParseLanguageTable(file.readAll());
  return true;
}

/// Loading a table: the previous one is dropped first.
bool loadTable(const QString &code) {
  LanguageState &s = state();
  // The old table is dropped before the new one is read, so a failed load leaves no table at all,
  // and an empty code loads nothing.
  s.texts.clear();
  s.loaded = false;
  if (code.isEmpty())
    return false;
  // The path is the program folder plus base name, a dot and the code, e.g. "VardaMultiLang.DEU".
  s.loaded = readTable(programFolder() + s.baseName + '.' + code, s.texts);
  if (!s.loaded)
    s.texts.clear();
  return s.loaded;
}

QString firstNonEmptyEnvironment(std::initializer_list<const char *> names) {
  // Variables are tried in the given order; the first one whose trimmed value is not empty wins,
  // and an empty result means none was set.
  for (const char *name : names) {
    QString value = qEnvironmentVariable(name);
    if (QByteArray(name) == "LANGUAGE")
      value = value.section(':', 0, 0); // a priority list; its first entry counts
    if (!value.trimmed().isEmpty())
      return value.trimmed();
  }
  return QString();
}

bool lookup(int number, QString &text) {
  const LanguageState &s = state();
  // Non-positive numbers never match, so untagged objects (tag 0) are never translated.
  if (!s.loaded || number <= 0)
    return false;
  const auto it = s.texts.constFind(number);
  // An empty table entry counts as missing, so the caller's own text is kept.
  if (it == s.texts.constEnd() || it->isEmpty())
    return false;
  text = *it;
  return true;
}

// --- Translating widgets ---------------------------------------------------

int tagOf(const QObject *object) {
  // A missing or non-numeric "tag" property converts to 0, which every caller treats as untagged.
  return object ? object->property("tag").toInt() : 0;
}

QTabWidget *tabWidgetOf(QWidget *page) {
  // A tab page is parented to the tab widget's internal stack, so the tab widget is two parents
  // up; indexOf then confirms that the widget really is one of its pages.
  QWidget *stack = page->parentWidget();
  auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
  return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

void translateCaption(QObject *object, int tag) {
  QString text;
  if (!lookup(tag, text))
    return;
  if (auto *action = qobject_cast<QAction *>(object)) {
    action->setText(text);
  } else if (auto *menu = qobject_cast<QMenu *>(object)) {
    menu->setTitle(text);
  } else if (auto *widget = qobject_cast<QWidget *>(object)) {
    // Tab pages are tested first, so a tagged page sets its tab text rather than its own text or
    // title; windows and dock widgets get a window title only when nothing earlier matched.
    if (QTabWidget *tabs = tabWidgetOf(widget))
      tabs->setTabText(tabs->indexOf(widget), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
      button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
      label->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
      group->setTitle(text);
    else if (widget->isWindow() || qobject_cast<QDockWidget *>(widget))
      widget->setWindowTitle(text);
  }
}

void translateHint(QObject *object, int tag) {
  QString text;
  if (!lookup(tag + kHintOffset, text))
    return;
  if (auto *action = qobject_cast<QAction *>(object)) {
    // Actions and widgets take the same text as both tool tip and status tip.
    action->setToolTip(text);
    action->setStatusTip(text);
  } else if (auto *widget = qobject_cast<QWidget *>(object)) {
    widget->setToolTip(text);
    widget->setStatusTip(text);
  }
}

/// Applies TranslateStrings to a list read from and written back to a control.
template <typename Get, typename Set> void translateItems(int count, int number, Get get, Set set) {
  QStringList items;
  for (int i = 0; i < count; ++i)
    items << get(i);
  // Only changed items are written back. With three combo items and a table text of "A|B", the
  // third item becomes empty and is also written.
  const QStringList before = items;
  TranslateStrings(items, number);
  for (int i = 0; i < count; ++i)
    if (items[i] != before[i])
      set(i, items[i]);
}

/// Radio buttons that a QGroupBox holds as a radio group: direct children
/// without tags of their own (a group box of individually tagged buttons is
/// an ordinary group box).
QList<QRadioButton *> radioGroupItems(QGroupBox *group) {
  const auto buttons = group->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
  for (const QRadioButton *button : buttons)
    if (tagOf(button) > 0)
      return {};
  return buttons;
}

void translateModelHeader(QAbstractItemModel *model, Qt::Orientation orientation, int number) {
  if (!model)
    return;
  // Horizontal headers have one section per column, vertical headers one per row.
  const int count = orientation == Qt::Horizontal ? model->columnCount() : model->rowCount();
  translateItems(
      count, number, [&](int i) { return model->headerData(i, orientation).toString(); },
      [&](int i, const QString &text) { model->setHeaderData(i, orientation, text); });
}

void translateControlItems(QWidget *widget, int tag) {
  if (auto *group = qobject_cast<QGroupBox *>(widget)) {
    const auto buttons = radioGroupItems(group);
    // The radio items use tag + 1 because the group box's own tag already numbers its title.
    translateItems(
        static_cast<int>(buttons.size()), tag + 1, [&](int i) { return buttons[i]->text(); },
        [&](int i, const QString &text) { buttons[i]->setText(text); });
  } else if (auto *header = qobject_cast<QHeaderView *>(widget)) {
    // A header view uses its tag for its sections; translateOwned gives it no caption.
    translateModelHeader(header->model(), header->orientation(), tag);
  } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
    translateItems(
        combo->count(), tag, [&](int i) { return combo->itemText(i); },
        [&](int i, const QString &text) { combo->setItemText(i, text); });
  } else if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
    QTreeWidgetItem *headerItem = tree->headerItem();
    translateItems(
        tree->columnCount(), tag, [&](int i) { return headerItem->text(i); },
        [&](int i, const QString &text) { headerItem->setText(i, text); });
  } else if (auto *table = qobject_cast<QTableWidget *>(widget)) {
    translateItems(
        table->columnCount(), tag,
        [&](int i) {
          // A column without a header item reads as empty text.
          return table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString();
        },
        [&](int i, const QString &text) {
          if (QTableWidgetItem *item = table->horizontalHeaderItem(i))
            item->setText(text);
          else
            table->setHorizontalHeaderItem(i, new QTableWidgetItem(text));
        });
  } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
    // Other list views (QTreeView, QTableView over a model): the model's column captions.
    if (qobject_cast<QTreeView *>(view) || qobject_cast<QTableView *>(view))
      translateModelHeader(view->model(), Qt::Horizontal, tag);
  } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
    // Tab texts under the tab widget's own tag, as one '|'-separated list.
    translateItems(
        tabs->count(), tag, [&](int i) { return tabs->tabText(i); },
        [&](int i, const QString &text) { tabs->setTabText(i, text); });
  }
}

/// Every entry of a menu bar or menu, whatever the menu's own tag; a sub-menu
/// takes its tag from the QMenu or else from its menu action.
void translateMenuEntries(QWidget *menu, QSet<QWidget *> &visited) {
  // The visited set keeps a menu reachable from several places from being translated twice, and
  // stops the walk on menus that contain each other.
  if (visited.contains(menu))
    return;
  visited.insert(menu);
  for (QAction *action : menu->actions()) {
    if (action->isSeparator())
      continue;
    if (QMenu *sub = action->menu()) {
      // A tag on the QMenu wins over its menu action's tag; the caption goes on the menu and the
      // hint on the action.
      const int tag = tagOf(sub) > 0 ? tagOf(sub) : tagOf(action);
      if (tag > 0) {
        translateCaption(sub, tag);
        translateHint(action, tag);
      }
      // Sub-menus are walked even when neither the menu nor its action has a tag.
      translateMenuEntries(sub, visited);
    } else if (const int tag = tagOf(action); tag > 0) {
      translateCaption(action, tag);
      translateHint(action, tag);
    }
  }
}

void translateOwned(QObject *object, QSet<QWidget *> &visitedMenus) {
  // Menu bars and menus have their entries walked first and still get their own tag handled below.
  if (qobject_cast<QMenuBar *>(object) || qobject_cast<QMenu *>(object))
    translateMenuEntries(static_cast<QWidget *>(object), visitedMenus);
  const int tag = tagOf(object);
  if (tag <= 0)
    return;
  if (auto *action = qobject_cast<QAction *>(object)) {
    translateCaption(action, tag);
    translateHint(action, tag);
  } else if (auto *widget = qobject_cast<QWidget *>(object)) {
    // Header views skip the caption step because their tag numbers the section captions instead.
    if (!qobject_cast<QHeaderView *>(widget))
      translateCaption(widget, tag);
    translateHint(widget, tag);
    translateControlItems(widget, tag);
  }
}

struct LocaleCode {
  const char *locale;
  const char *code;
};

// Locale names (language, or language and territory) and the system's
// three-letter language codes.
constexpr LocaleCode kLocaleCodes[] = {
    {"de_DE", "DEU"}, {"de_CH", "DES"}, {"de_AT", "DEA"}, {"de_LU", "DEL"}, {"de_LI", "DEC"},
    {"de", "DEU"},    {"en_US", "ENU"}, {"en_GB", "ENG"}, {"en_AU", "ENA"}, {"en_CA", "ENC"},
    {"en_NZ", "ENZ"}, {"en_IE", "ENI"}, {"en_ZA", "ENS"}, {"en", "ENU"},    {"fr_FR", "FRA"},
    {"fr_BE", "FRB"}, {"fr_CA", "FRC"}, {"fr_CH", "FRS"}, {"fr_LU", "FRL"}, {"fr", "FRA"},
    {"it_IT", "ITA"}, {"it_CH", "ITS"}, {"it", "ITA"},    {"nb_NO", "NOR"}, {"no_NO", "NOR"},
    {"nn_NO", "NON"}, {"nb", "NOR"},    {"no", "NOR"},    {"nn", "NON"},    {"pt_PT", "PTG"},
    {"pt_BR", "PTB"}, {"pt", "PTG"},    {"es_ES", "ESP"}, {"es_MX", "ESM"}, {"es", "ESP"},
    {"nl_NL", "NLD"}, {"nl_BE", "NLB"}, {"nl", "NLD"},    {"sv_SE", "SVE"}, {"sv_FI", "SVF"},
    {"sv", "SVE"},    {"da", "DAN"},    {"fi", "FIN"},    {"is", "ISL"},    {"pl", "PLK"},
    {"cs", "CSY"},    {"sk", "SKY"},    {"hu", "HUN"},    {"ru", "RUS"},    {"uk", "UKR"},
    {"el", "ELL"},    {"tr", "TRK"},    {"sl", "SLV"},    {"hr", "HRV"},    {"ro", "ROM"},
    {"bg", "BGR"},    {"et", "ETI"},    {"lv", "LVI"},    {"lt", "LTH"},    {"ja", "JPN"},
    {"ko", "KOR"},    {"zh_CN", "CHS"}, {"zh_SG", "ZHI"}, {"zh_TW", "CHT"}, {"zh_HK", "ZHH"},
    {"zh", "CHS"},    {"ca", "CAT"},    {"eu", "EUQ"},    {"gl", "GLC"},    {"he", "HEB"},
    {"ar", "ARA"},
};

} // namespace

// --- Public operations -----------------------------------------------------

QString LocaleToLanguageCode(const QString &localeName) {
  // "de_CH.UTF-8@euro" -> language "de", territory "CH"
  QString name = localeName.trimmed();
  name = name.section('@', 0, 0).section('.', 0, 0);
  if (name.isEmpty() || name == "C" || name == "POSIX")
    return "ENU";
  name.replace('-', '_');
  const QString language = name.section('_', 0, 0).toLower();
  const QString territory = name.section('_', 1, 1).toUpper();
  const QString full = language + '_' + territory;
  // The first pass needs language and territory to match, and the second the language alone.
  // "de_CH.UTF-8@euro" gives "de_CH" and so "DES", while "de_BE" has no exact entry and falls back
  // to "de" and so "DEU".
  for (const LocaleCode &entry : kLocaleCodes)
    if (full == QLatin1String(entry.locale))
      return QString::fromLatin1(entry.code);
  for (const LocaleCode &entry : kLocaleCodes)
    if (language == QLatin1String(entry.locale))
      return QString::fromLatin1(entry.code);
  // Unknown languages, and codes given directly ("DEU", "des"): upper-cased, first 3 letters.
  return language.toUpper().left(3);
}

bool LoadLanguage() {
  ensureStarted();
  LanguageState &s = state();
  // KVLT_LANGUAGE wins over the locale variables; when nothing is set, the empty setting maps to
  // "ENU".
  QString setting = qEnvironmentVariable("KVLT_LANGUAGE").trimmed();
  if (setting.isEmpty())
    setting = firstNonEmptyEnvironment({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
  QString code = LocaleToLanguageCode(setting).toUpper().left(3);
  // The code becomes part of a file name: letters only.
  if (!QRegularExpression("^[A-Z]+$").match(code).hasMatch())
    code = "ENU";
  bool loaded = loadTable(code);
  if (!loaded) {
    static const QHash<QString, QString> mainLanguages{{"DE", "DEU"}, {"FR", "FRA"}, {"IT", "ITA"},
                                                       {"NO", "NOR"}, {"PT", "PTG"}, {"ES", "ESP"}};
    // The first two letters pick a main language, so "DES" retries as "DEU"; a code with no entry,
    // such as "ENG", is tried a second time unchanged.
    code = mainLanguages.value(code.left(2), code);
    loaded = loadTable(code);
  }
  // When no table loads, the requested code is dropped and "ENU" is reported.
  s.code = loaded ? code : QString("ENU");
  applyFormatSettings();
  return loaded;
}

void FreeLanguage() {
  ensureStarted();
  LanguageState &s = state();
  // With no table, applyFormatSettings leaves the saved locale names in place.
  s.texts.clear();
  s.loaded = false;
  s.code = "ENU";
  applyFormatSettings();
}

QString LanguageCode() {
  ensureStarted();
  return state().code;
}

QString LanguageBaseName() {
  // Does not start the unit, so the base name can be set before the first load reads a table.
  return state().baseName;
}

void SetLanguageBaseName(const QString &baseName) {
  // Takes effect only at the next table load; it must be set before any other call to change which
  // table the start-up load reads.
  state().baseName = baseName;
}

QString Translate(const QString &text, int textNumber) {
  ensureStarted();
  QString translated;
  return lookup(textNumber, translated) ? translated : text;
}

QString TranslateItem(const QString &text, int textNumber, int index) {
  // With "%d second|%d seconds", index 1 gives "%d seconds", and index 2 gives an empty string.
  const QStringList items = Translate(text, textNumber).split('|');
  return index >= 0 && index < items.size() ? items[index] : QString();
}

QString TimeUnitText(int unit) {
  static const char *const kWords[] = {"%d second|%d seconds", "%d minute|%d minutes", "%d hour|%d hours",
                                       "%d day|%d days",       "%d week|%d weeks",     "%d month|%d months",
                                       "%d year|%d years"};
  // Units outside 0 to 6 give an empty string; units 0 to 6 use text numbers 21 to 27.
  if (unit < 0 || unit > 6)
    return QString();
  return Translate(QString::fromLatin1(kWords[unit]), 21 + unit);
}

void TranslateStrings(QStringList &list, int textNumber) {
  // An empty default makes a missing or empty table text come back empty, so the list is then left
  // untouched.
  const QString translation = Translate(QString(), textNumber);
  if (translation.isEmpty())
    return;
  // Items past the end of the translation become empty, and extra translated items are ignored.
  const QStringList items = translation.split('|');
  for (qsizetype i = 0; i < list.size(); ++i)
    list[i] = i < items.size() ? items[i] : QString();
}

void TranslateComponent(QObject *component) {
  ensureStarted();
  if (!component)
    return;
  // The component's own tag sets only its caption, not its hint or items; findChildren returns all
  // descendants, not just direct children.
  if (const int tag = tagOf(component); tag > 0)
    translateCaption(component, tag);
  QSet<QWidget *> visitedMenus;
  for (QObject *child : component->findChildren<QObject *>())
    translateOwned(child, visitedMenus);
}

QString LanguageFileName(const QString &fileName, bool check) {
  const qsizetype slash = fileName.lastIndexOf('/');
  const qsizetype dot = fileName.lastIndexOf('.');
  // The code goes before the last dot only when that dot lies after the last slash.
  // "help/Manual.pdf" becomes "help/Manual-DEU.pdf", but "dir.v2/readme" becomes
  // "dir.v2/readme-DEU".
  const qsizetype insertAt = dot > slash ? dot : fileName.size();
  const QString variant = fileName.left(insertAt) + '-' + LanguageCode() + fileName.mid(insertAt);
  if (!check)
    return variant;
  // A name without a folder is checked in the program folder, yet the variant is returned as
  // given, without that folder.
  const QString path = slash >= 0 ? variant : programFolder() + variant;
  return QFileInfo(path).isFile() ? variant : fileName;
}

void SetHelpFile(const QString &helpFile) {
  state().helpFile = helpFile;
}

QString HelpFile() {
  return state().helpFile;
}

TModalResult MessageDialog(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext,
                           const TMessageDialogOptions &options) {
  ensureStarted();
  static const char *const kCaptions[] = {"Warning", "Error", "Information", "Confirm"};
  // Index TMsgDlgBtn.
  static constexpr int kButtonNumbers[kMsgDlgBtnCount] = {61555, 61556, 61557, 61558, 61562, 61563,
                                                          61564, 61565, 61566, 61567, 61559};
  TMessageBoxRequest request;
  request.type = type;
  request.text = TranslateMessage(message);
  request.buttons = buttons;
  // mtCustom shows the application's display name untranslated; other types index the caption
  // words by type and use text number 61551 + type.
  request.caption = type == mtCustom ? QGuiApplication::applicationDisplayName()
                                     : Translate(QString::fromLatin1(kCaptions[type]), 61551 + type);
  for (TMsgDlgBtn button : buttons.list())
    request.buttonTexts[button] = Translate(defaultButtonText(button), kButtonNumbers[button]);
  request.helpContext = helpContext;
  // A help file given in the options takes precedence over the one set by SetHelpFile.
  request.helpFile = options.helpFile.isEmpty() ? HelpFile() : options.helpFile;
  request.left = options.left;
  request.top = options.top;
  IUiService &service = uiService();
  // No beep for mtCustom or when noBeep is set; otherwise the type is passed on to choose the
  // sound.
  if (!options.noBeep && type != mtCustom)
    service.beep(type);
  return service.messageBox(request);
}

} // namespace kv
