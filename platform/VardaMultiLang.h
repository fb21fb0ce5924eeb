#pragma once
// The language unit: chooses and loads a language table, looks texts up by
// their text number, translates whole windows by the `tag` property of their
// widgets, actions and menus, replaces the month and day names, builds
// language-specific file names and shows the program's message boxes with
// translated captions and buttons. The program and the plug-in each carry it.
//
// Language tables are UTF-8 text files named base name + "." + language code
// ("VardaMultiLang.DEU") in the program folder, one text a line:
//
//   # a comment line (also ';'); blank lines are ignored
//   61555<TAB>&Ja
//   18133<TAB>Willkommen bei %s!\r\nBitte ...
//
// In a text, "\n", "\r", "\t" and "\\" stand for a line break, carriage
// return, tab and backslash; any other backslash is kept. A text is cut to
// 255 characters; a later line with the same number replaces an earlier one.
//
// The text number of a window, control, action or menu entry is its int
// dynamic property "tag"; the hint (tool tip and status tip) uses tag + 30000.
// The unit starts (saves the locale's month and day names and loads the
// language) on its first use.

#include "platform/UiService.h"

#include <QString>
#include <QStringList>

class QObject;

namespace kv {

/// Chooses the language (KVLT_LANGUAGE, else LANGUAGE, LC_ALL, LC_MESSAGES,
/// LANG, else "ENU") and loads its table; falls back from a regional variant
/// to the main language ("DES" to "DEU"), and to the built-in English texts
/// with the code "ENU". Re-reads the locale's formats and puts the translated
/// month and day names into formatSettings(). Returns whether a table was loaded.
bool LoadLanguage();
/// Drops the table: built-in texts, code "ENU", the locale's month and day names.
void FreeLanguage();
/// The language code in force ("DEU"), "ENU" when no table is loaded.
QString LanguageCode();
/// File name stem of the language tables, initially "VardaMultiLang".
QString LanguageBaseName();
void SetLanguageBaseName(const QString &baseName);
/// A locale name ("de_CH.UTF-8", "pt_BR", "C") as a 3-letter language code ("DES").
QString LocaleToLanguageCode(const QString &localeName);

/// The table's text for the number when a table is loaded and the text is not empty, else text.
QString Translate(const QString &text, int textNumber);
/// Item index (from 0) of Translate(text, textNumber) split at '|'; empty when there are fewer items.
QString TranslateItem(const QString &text, int textNumber, int index);
/// "%d second|%d seconds" .. "%d year|%d years" for units 0 (second) .. 6 (year), translated.
QString TimeUnitText(int unit);
/// When the translation of the number is not empty, item i of the list becomes
/// item i of it split at '|' (empty when it has fewer items).
void TranslateStrings(QStringList &list, int textNumber);
/// A message the file, tape, data-sheet, formula or spreadsheet code raised
/// (always in English), in the language in force: the table's text of the
/// known message it is made from, with the message's variable parts in place
/// of the text's %s (in order; "%1:s" picks the second part); inner messages
/// translated in turn. Any other message, or one without a table text, stays.
QString TranslateMessage(const QString &message);
/// Translates a window or component and everything it holds by their tags:
/// captions (window title, button and label text, group box title, tab page
/// text, action text, menu title), hints, radio group items (a QGroupBox whose
/// radio buttons carry no tag of their own) under tag + 1, header sections,
/// combo box items, list view column captions and tab pages under the tag.
/// Menu entries are visited whatever the tag of the menu above them.
void TranslateComponent(QObject *component);
/// fileName with "-" + language code before the extension of its file name
/// part. With check the variant is returned only when it exists (a name
/// without folder is looked for in the program folder), else fileName.
QString LanguageFileName(const QString &fileName, bool check);

/// The help file boxes open when MessageDialog names none (set by the main window or plug-in).
void SetHelpFile(const QString &helpFile);
QString HelpFile();

struct TMessageDialogOptions {
  bool noBeep = false;
  QString helpFile; ///< empty: HelpFile()
  int top = -1;     ///< negative left and top: centred on the screen
  int left = -1;
};

/// A message box through the UI service with the type's translated caption
/// (none for mtCustom, which shows the application name) and translated
/// buttons; sounds the type's beep unless told not to.
TModalResult MessageDialog(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons,
                           int helpContext = 0, const TMessageDialogOptions &options = {});

} // namespace kv
