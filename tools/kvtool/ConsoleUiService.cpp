#include "tools/kvtool/ConsoleUiService.h"

#include <cstdio>

namespace kv {

namespace {
void printLine(const QString &text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fprintf(stderr, "%s\n", bytes.constData());
  std::fflush(stderr);
}

QString oneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}
} // namespace

TModalResult ConsoleUiService::showMessageBox(const TMessageBoxRequest &request) {
  ++boxes_;
  TModalResult result = mrCancel;
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  } else {
    bool found = false;
    for (TMsgDlgBtn button : {mbOK, mbNo, mbAbort, mbCancel})
      if (request.buttons.contains(button)) {
        result = modalResultOf(button);
        found = true;
        break;
      }
    if (!found && !request.buttons.list().empty())
      result = modalResultOf(request.buttons.list().front());
  }
  printLine(QStringLiteral("kvtool: %1: %2").arg(messageTypeName(request.type), oneLine(request.text)));
  return result;
}

TFileDialogResult ConsoleUiService::showFileDialog(const TFileDialogRequest &request) {
  printLine(QStringLiteral("kvtool: file dialog \"%1\" cancelled").arg(request.caption));
  return {};
}

std::optional<QString> ConsoleUiService::showFolderDialog(const TFolderDialogRequest &request) {
  printLine(QStringLiteral("kvtool: folder dialog \"%1\" cancelled").arg(request.caption));
  return std::nullopt;
}

TPrintDialogResult ConsoleUiService::showPrintDialog(const TPrintDialogRequest &request) {
  printLine(QStringLiteral("kvtool: printer dialog \"%1\" cancelled").arg(request.caption));
  return {};
}

} // namespace kv
