#include "platform/UiService.h"
#include "platform/WaitCursor.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace kv;

namespace {

int overrideShape() {
  const QCursor *cursor = QGuiApplication::overrideCursor();
  return cursor ? cursor->shape() : -1;
}

/// Runs action on the next modal widget that opens (polling, as the box is shown by exec()).
void onNextModal(std::function<void(QWidget *)> action) {
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget *modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

TEST(UiServiceTest, DefaultAndEscapeButtonsFollowTheOriginal) {
  struct Case {
    TMsgDlgButtons buttons;
    std::optional<TMsgDlgBtn> defaultButton;
    std::optional<TMsgDlgBtn> escapeButton;
  };
  const Case cases[] = {
      {{mbOK}, mbOK, mbOK},
      {mbOKCancel, mbOK, mbCancel},
      {mbYesNoCancel, mbYes, mbCancel},
      {{mbYes, mbNo}, mbYes, mbNo},
      {mbAbortRetryIgnore, mbRetry, std::nullopt},
      {mbAbortIgnore, mbAbort, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    TMessageBoxRequest request;
    request.buttons = c.buttons;
    EXPECT_EQ(request.effectiveDefaultButton(), c.defaultButton);
    EXPECT_EQ(request.effectiveEscapeButton(), c.escapeButton);
  }
  TMessageBoxRequest request;
  request.buttons = mbYesNoCancel;
  request.defaultButton = mbNo;
  request.escapeButton = mbOK; // not in the set: the rule applies
  EXPECT_EQ(request.effectiveDefaultButton(), mbNo);
  EXPECT_EQ(request.effectiveEscapeButton(), mbCancel);
}

TEST(UiServiceTest, ScriptedServiceRecordsAndAnswersFromItsQueue) {
  ScriptedUiService scripted;
  ScopedUiService guard(scripted);
  ASSERT_EQ(&uiService(), &scripted);

  TMessageBoxRequest request;
  request.type = mtConfirmation;
  request.caption = "Confirm";
  request.text = "Overwrite?";
  request.buttons = mbYesNoCancel;
  scripted.queueMessageResult(mrNo);
  EXPECT_EQ(uiService().messageBox(request), mrNo);
  // Empty queue: the default button answers; with only Abort/Ignore, Abort.
  EXPECT_EQ(uiService().messageBox(request), mrYes);
  request.buttons = mbAbortIgnore;
  EXPECT_EQ(uiService().messageBox(request), mrAbort);

  ASSERT_EQ(scripted.messages().size(), 3u);
  EXPECT_EQ(scripted.messages()[0].request.text, "Overwrite?");
  EXPECT_EQ(scripted.messages()[0].request.type, mtConfirmation);
  EXPECT_EQ(scripted.messages()[0].result, mrNo);
  EXPECT_EQ(scripted.messages()[1].request.buttons, mbYesNoCancel);

  TFileDialogRequest open;
  open.caption = "Open tape";
  open.filter = "Tapes|*.!ld";
  scripted.queueFileResult({"/data/a.!ld"});
  scripted.queueFileCancel();
  EXPECT_EQ(uiService().fileDialog(open).fileName(), "/data/a.!ld");
  EXPECT_FALSE(uiService().fileDialog(open).accepted);
  EXPECT_FALSE(uiService().fileDialog(open).accepted); // empty queue: cancelled
  ASSERT_EQ(scripted.fileDialogs().size(), 3u);
  EXPECT_EQ(scripted.fileDialogs()[0].request.caption, "Open tape");

  scripted.queueFolderResult("/data");
  EXPECT_EQ(uiService().folderDialog({"Folder", "/home"}), std::optional<QString>("/data"));
  EXPECT_EQ(uiService().folderDialog({"Folder", "/home"}), std::nullopt);

  uiService().beep(mtError);
  uiService().showHelp("/x/help.chm", 18840);
  EXPECT_EQ(scripted.beeps(), std::vector<TMsgDlgType>{mtError});
  ASSERT_EQ(scripted.helpRequests().size(), 1u);
  EXPECT_EQ(scripted.helpRequests()[0].helpContext, 18840);
  EXPECT_TRUE(scripted.allAnswersUsed());
}

TEST(UiServiceTest, UnexpectedRequestsReachTheHandler) {
  ScriptedUiService scripted;
  QStringList unexpected;
  scripted.setUnexpectedHandler([&](const QString &what) { unexpected << what; });
  ScopedUiService guard(scripted);
  scripted.queueMessageResult(mrOk);
  TMessageBoxRequest request;
  request.type = mtError;
  request.text = "Bad file format";
  uiService().messageBox(request); // answered
  uiService().messageBox(request); // not
  uiService().fileDialog({});
  ASSERT_EQ(unexpected.size(), 2);
  EXPECT_TRUE(unexpected[0].contains("error box")) << unexpected[0].toStdString();
  EXPECT_TRUE(unexpected[0].contains("Bad file format"));
}

TEST(UiServiceTest, GuardsNestAndRestore) {
  IUiService &standard = uiService();
  EXPECT_NE(dynamic_cast<QtUiService *>(&standard), nullptr); // a widget application runs
  ScriptedUiService outer, inner;
  {
    ScopedUiService a(outer);
    {
      ScopedUiService b(inner);
      EXPECT_EQ(&uiService(), &inner);
    }
    EXPECT_EQ(&uiService(), &outer);
  }
  EXPECT_EQ(&uiService(), &standard);
}

TEST(UiServiceTest, WaitCursorNestsRestoresAndGivesWayToBoxes) {
  ASSERT_EQ(overrideShape(), -1);
  ScriptedUiService scripted;
  ScopedUiService guard(scripted);
  {
    TWaitCursor outer;
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    {
      TWaitCursor inner;
      uiService().messageBox({});
      EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
  }
  EXPECT_EQ(overrideShape(), -1);
  ASSERT_EQ(scripted.messages().size(), 1u);
  EXPECT_EQ(scripted.messages()[0].cursorShape, Qt::ArrowCursor);

  EXPECT_THROW(
      {
        TWaitCursor wait;
        throw std::runtime_error("device gone");
      },
      std::runtime_error);
  EXPECT_EQ(overrideShape(), -1);
}

/// QtUiService whose help requests are counted instead of opening a browser.
class CountingQtService : public QtUiService {
public:
  int helpCalls = 0;

protected:
  void openHelp(const QString &, int) override { ++helpCalls; }
};

TEST(UiServiceTest, QtServiceShowsARealBox) {
  CountingQtService service;
  TMessageBoxRequest request;
  request.type = mtConfirmation;
  request.caption = "Bestätigen";
  request.text = "Datei <b>a.!ld</b>\r\nüberschreiben?";
  request.buttons = TMsgDlgButtons{mbYes, mbNo, mbHelp};
  request.buttonTexts[mbYes] = "&Ja";
  request.helpContext = 77;

  QStringList seenButtons;
  QString seenTitle;
  int seenCursor = -2;
  // Help first (the box stays open), then No.
  onNextModal([&](QWidget *modal) {
    auto *box = qobject_cast<QMessageBox *>(modal);
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "Datei <b>a.!ld</b>\nüberschreiben?");
    seenCursor = overrideShape();
    for (QAbstractButton *button : box->buttons())
      seenButtons << button->objectName() + "=" + button->text();
    EXPECT_EQ(box->defaultButton()->objectName(), "Yes");
    EXPECT_EQ(box->escapeButton()->objectName(), "No");
    box->findChild<QPushButton *>("Help")->click();
    onNextModal([](QWidget *again) { again->findChild<QPushButton *>("No")->click(); });
  });
  TWaitCursor wait;
  EXPECT_EQ(service.messageBox(request), mrNo);
  EXPECT_EQ(service.helpCalls, 1);
  EXPECT_EQ(seenTitle, "Bestätigen");
  EXPECT_EQ(seenCursor, Qt::ArrowCursor);
  seenButtons.sort();
  EXPECT_EQ(seenButtons, QStringList({"Help=&Help", "No=&No", "Yes=&Ja"}));
  EXPECT_EQ(overrideShape(), Qt::WaitCursor);
}

TEST(UiServiceTest, QtServiceOpenDialogConvertsFiltersAndReturnsTheChoice) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("a.!ld"), "x");
  QtUiService service;
  TFileDialogRequest request;
  request.caption = "Open tape";
  request.filter = "Tapes|*.!ld|Presentations|*.kvp;*.KVP|All files|*.*";
  request.filterIndex = 2;
  request.initialDir = dir.path();
  QStringList filters;
  QString selectedFilter;
  onNextModal([&](QWidget *modal) {
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    selectedFilter = dialog->selectedNameFilter();
    dialog->selectNameFilter(filters[0]);
    dialog->selectFile(dir.file("a.!ld"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const TFileDialogResult result = service.fileDialog(request);
  EXPECT_EQ(filters, QStringList({"Tapes (*.!ld)", "Presentations (*.kvp *.KVP)", "All files (*)"}));
  EXPECT_EQ(selectedFilter, "Presentations (*.kvp *.KVP)");
  ASSERT_TRUE(result.accepted);
  EXPECT_EQ(result.files, QStringList({dir.file("a.!ld")}));
  EXPECT_EQ(result.filterIndex, 1);
}

} // namespace
