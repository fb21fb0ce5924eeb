#pragma once
// The one way the program talks to the user outside its own windows: message
// boxes, file and folder dialogs, beeps and help. QtUiService shows the real
// dialogs; ScriptedUiService records every request and answers from a queue,
// for tests and command-line tools. No other code calls QMessageBox or
// QFileDialog.
//
// Captions and button texts arrive already translated (MessageDialog of the
// language unit does that). While a box or dialog is shown the arrow cursor is
// in force, even inside a wait cursor.

#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kv {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};
constexpr int kMsgDlgBtnCount = mbHelp + 1;

/// A set of message box buttons, written like the original: {mbYes, mbNo}.
class TMsgDlgButtons {
public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn button : buttons)
      bits_ |= bit(button);
  }
  constexpr bool contains(TMsgDlgBtn button) const { return (bits_ & bit(button)) != 0; }
  constexpr bool isEmpty() const { return bits_ == 0; }
  constexpr TMsgDlgButtons &operator<<(TMsgDlgBtn button) {
    bits_ |= bit(button);
    return *this;
  }
  constexpr bool operator==(const TMsgDlgButtons &) const = default;
  /// The buttons in the order they appear in a box.
  std::vector<TMsgDlgBtn> list() const;

private:
  static constexpr unsigned bit(TMsgDlgBtn button) { return 1u << static_cast<unsigned>(button); }
  unsigned bits_ = 0;
};

inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbYesAllNoAllCancel{mbYes, mbYesToAll, mbNo, mbNoToAll, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline constexpr TMsgDlgButtons mbAbortIgnore{mbAbort, mbIgnore};

/// Result of a modal box or window.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

/// The result a button gives (mrNone for mbHelp, which does not close the box).
TModalResult modalResultOf(TMsgDlgBtn button);
/// Built-in English button text ("&Yes", "N&o to All", ...), as the original shows it.
QString defaultButtonText(TMsgDlgBtn button);
/// Name by which the language unit finds a button: "Yes", "NoToAll", ...
QString buttonName(TMsgDlgBtn button);
/// "warning", "error", "information", "confirmation", "custom" (for logs and test output).
QString messageTypeName(TMsgDlgType type);

struct TMessageBoxRequest {
  TMsgDlgType type = mtInformation;
  QString caption;
  QString text;
  TMsgDlgButtons buttons{mbOK};
  /// Texts per button (index TMsgDlgBtn); an empty text shows defaultButtonText.
  std::array<QString, kMsgDlgBtnCount> buttonTexts;
  /// When unset: OK if present, else Yes, else Retry, else the first button.
  std::optional<TMsgDlgBtn> defaultButton;
  /// Pressed by Escape or closing the box. When unset: Cancel if present, else No, else OK.
  std::optional<TMsgDlgBtn> escapeButton;
  int helpContext = 0;
  QString helpFile;
  /// Screen position of the box; a negative coordinate is centred on the screen.
  int left = -1;
  int top = -1;

  QString buttonText(TMsgDlgBtn button) const;
  std::optional<TMsgDlgBtn> effectiveDefaultButton() const;
  std::optional<TMsgDlgBtn> effectiveEscapeButton() const;
};

enum class TFileDialogKind { Open, Save };

struct TFileDialogRequest {
  TFileDialogKind kind = TFileDialogKind::Open;
  QString caption;
  /// Pairs of description and patterns separated by '|', patterns by ';':
  /// "Tapes|*.!ld|All files|*.*".
  QString filter;
  int filterIndex = 1; ///< 1-based, as in the filter
  QString initialDir;
  QString fileName;
  QString defaultExt;          ///< without the dot; added to a typed name without extension
  bool multiSelect = false;    ///< open dialogs only
  bool overwritePrompt = true; ///< save dialogs only
  bool fileMustExist = true;   ///< open dialogs only
};

struct TFileDialogResult {
  bool accepted = false;
  QStringList files; ///< absolute paths; one unless multiSelect
  int filterIndex = 1;
  QString fileName() const { return files.isEmpty() ? QString() : files.front(); }
};

struct TFolderDialogRequest {
  QString caption;
  QString initialDir;
};

/// The name of the printer that writes a PDF file; it is always installed.
inline constexpr const char *kPdfPrinterName = "Print to PDF file";

/// The printer dialog before printing: printer, copies, page range.
struct TPrintDialogRequest {
  QString caption;
  /// The installed printers, "Print to PDF file" first.
  QStringList printers;
  QString printer; ///< preselected
  int copies = 1;
  int minPage = 1;
  int maxPage = 1;
  bool allowPageRange = true;
};

struct TPrintDialogResult {
  bool accepted = false;
  QString printer;    ///< one of the request's printers; empty means "Print to PDF file"
  QString outputFile; ///< the PDF file, for "Print to PDF file"
  int copies = 1;
  int fromPage = 0; ///< 0: all pages
  int toPage = 0;
  bool grayScale = false; ///< the printer prints in grey only
};

class IUiService {
public:
  virtual ~IUiService() = default;

  /// Shows a modal message box and returns the pressed button's result
  /// (the escape button's, or mrCancel without one, when it is closed).
  TModalResult messageBox(const TMessageBoxRequest &request);
  TFileDialogResult fileDialog(const TFileDialogRequest &request);
  /// The chosen folder, or nothing when cancelled.
  std::optional<QString> folderDialog(const TFolderDialogRequest &request);
  /// The printer dialog; not accepted when cancelled.
  TPrintDialogResult printDialog(const TPrintDialogRequest &request);
  /// Opens a help file at a topic (the help button of boxes and dialogs).
  void showHelp(const QString &helpFile, int helpContext);
  /// The system sound of a message type (none for mtCustom).
  virtual void beep(TMsgDlgType type) = 0;

protected:
  virtual TModalResult showMessageBox(const TMessageBoxRequest &request) = 0;
  virtual TFileDialogResult showFileDialog(const TFileDialogRequest &request) = 0;
  virtual std::optional<QString> showFolderDialog(const TFolderDialogRequest &request) = 0;
  virtual TPrintDialogResult showPrintDialog(const TPrintDialogRequest &request) = 0;
  virtual void openHelp(const QString &helpFile, int helpContext) = 0;
};

/// The real printer dialog lives with the print support, which is loaded
/// only when printing is first asked for; it registers itself here.
using TQtPrintDialog = std::function<TPrintDialogResult(const TPrintDialogRequest &)>;
void setQtPrintDialog(TQtPrintDialog dialog);

/// Real dialogs over QMessageBox and QFileDialog, parented to the active window.
class QtUiService : public IUiService {
public:
  void beep(TMsgDlgType type) override;

protected:
  TModalResult showMessageBox(const TMessageBoxRequest &request) override;
  TFileDialogResult showFileDialog(const TFileDialogRequest &request) override;
  std::optional<QString> showFolderDialog(const TFolderDialogRequest &request) override;
  TPrintDialogResult showPrintDialog(const TPrintDialogRequest &request) override;
  void openHelp(const QString &helpFile, int helpContext) override;
};

/// Records every request and answers from queues. With an empty queue a box
/// answers its default button's result (mrCancel without buttons), a file or
/// folder dialog is cancelled; an unexpected-request handler, when set, is
/// called first (tests make it fail).
class ScriptedUiService : public IUiService {
public:
  struct MessageRecord {
    TMessageBoxRequest request;
    TModalResult result = mrNone;
    int cursorShape = -1; ///< Qt::CursorShape of the override cursor while shown, -1 for none
  };
  struct FileDialogRecord {
    TFileDialogRequest request;
    TFileDialogResult result;
  };
  struct FolderDialogRecord {
    TFolderDialogRequest request;
    std::optional<QString> result;
  };
  struct PrintDialogRecord {
    TPrintDialogRequest request;
    TPrintDialogResult result;
  };
  struct HelpRecord {
    QString helpFile;
    int helpContext = 0;
  };

  void queueMessageResult(TModalResult result) { messageAnswers_.push_back(result); }
  void queueFileResult(const QStringList &files, int filterIndex = 1);
  void queueFileCancel();
  void queueFolderResult(const QString &folder) { folderAnswers_.emplace_back(folder); }
  void queueFolderCancel() { folderAnswers_.emplace_back(std::nullopt); }
  /// An accepted printer dialog (accepted is set).
  void queuePrintResult(TPrintDialogResult result);
  void queuePrintCancel() { printAnswers_.emplace_back(); }

  /// Called with a description of a request that found its queue empty.
  void setUnexpectedHandler(std::function<void(const QString &)> handler) {
    unexpected_ = std::move(handler);
  }
  /// Writes every box and dialog to stderr (command-line tools).
  void setEcho(bool echo) { echo_ = echo; }

  const std::vector<MessageRecord> &messages() const { return messages_; }
  const std::vector<FileDialogRecord> &fileDialogs() const { return fileDialogs_; }
  const std::vector<FolderDialogRecord> &folderDialogs() const { return folderDialogs_; }
  const std::vector<PrintDialogRecord> &printDialogs() const { return printDialogs_; }
  const std::vector<TMsgDlgType> &beeps() const { return beeps_; }
  const std::vector<HelpRecord> &helpRequests() const { return helpRequests_; }
  /// Answers not yet used.
  bool allAnswersUsed() const;
  void clear();

  void beep(TMsgDlgType type) override { beeps_.push_back(type); }

protected:
  TModalResult showMessageBox(const TMessageBoxRequest &request) override;
  TFileDialogResult showFileDialog(const TFileDialogRequest &request) override;
  std::optional<QString> showFolderDialog(const TFolderDialogRequest &request) override;
  TPrintDialogResult showPrintDialog(const TPrintDialogRequest &request) override;
  void openHelp(const QString &helpFile, int helpContext) override;

private:
  void reportUnexpected(const QString &description);

  std::deque<TModalResult> messageAnswers_;
  std::deque<TFileDialogResult> fileAnswers_;
  std::deque<std::optional<QString>> folderAnswers_;
  std::deque<TPrintDialogResult> printAnswers_;
  std::vector<MessageRecord> messages_;
  std::vector<FileDialogRecord> fileDialogs_;
  std::vector<FolderDialogRecord> folderDialogs_;
  std::vector<PrintDialogRecord> printDialogs_;
  std::vector<TMsgDlgType> beeps_;
  std::vector<HelpRecord> helpRequests_;
  std::function<void(const QString &)> unexpected_;
  bool echo_ = false;
};

/// The service in force: the installed one, else a QtUiService when a widget
/// application runs, else an echoing ScriptedUiService that answers defaults.
IUiService &uiService();
/// Installs a service (nullptr returns to the default); returns the previous one.
IUiService *installUiService(IUiService *service);

/// Installs a service for the lifetime of the guard and restores the previous one.
class ScopedUiService {
public:
  explicit ScopedUiService(IUiService &service) : previous_(installUiService(&service)) {}
  ~ScopedUiService() { installUiService(previous_); }
  ScopedUiService(const ScopedUiService &) = delete;
  ScopedUiService &operator=(const ScopedUiService &) = delete;

private:
  IUiService *previous_;
};

} // namespace kv
