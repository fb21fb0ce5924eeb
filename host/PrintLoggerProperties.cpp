#include "host/PrintLoggerProperties.h"

#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/VardaMultiLang.h"

namespace kv {

TPrintSettings MakePrintSettings(int orientation, const QMargins &margins) {
  TPrintSettings settings{};
  settings.Orientation = orientation == 0 ? 0 : 1;
  settings.LeftMargin = margins.left() / 100.0;
  settings.TopMargin = margins.top() / 100.0;
  settings.RightMargin = margins.right() / 100.0;
  settings.BottomMargin = margins.bottom() / 100.0;
  return settings;
}

void PrintLoggerProperties(TLoggerPluginManager &manager, int orientation, const QMargins &margins) {
  TLoggerPlugin *plugin = manager.ActivePlugin();
  if (!plugin) {
    MessageDialog(Translate(QStringLiteral("No Plugin is set active!"), 0), mtError, {mbOK});
    return;
  }
  TPrintSettings settings = MakePrintSettings(orientation, margins);
  plugin->PrintProperties(&settings);
}

} // namespace kv
