#include "controls/TVrdBrowseDlg.h"
#include "platform/UiService.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(BrowseDlgTest, ExecuteAsksTheFolderDialogAndKeepsTheChoice) {
  ScriptedUiService ui;
  ScopedUiService scope(ui);
  TVrdBrowseDlg dialog;
  dialog.setTitle("Pick a folder");
  dialog.setSelected("/tmp/start");
  ui.queueFolderResult("/data/measurements");
  EXPECT_TRUE(dialog.execute());
  EXPECT_EQ(dialog.selected(), "/data/measurements");
  ASSERT_EQ(ui.folderDialogs().size(), 1u);
  EXPECT_EQ(ui.folderDialogs()[0].request.caption, "Pick a folder");
  EXPECT_EQ(ui.folderDialogs()[0].request.initialDir, "/tmp/start");

  ui.queueFolderCancel();
  EXPECT_FALSE(dialog.execute());
  EXPECT_EQ(dialog.selected(), "/data/measurements"); // unchanged

  dialog.setSelected(QString());
  ui.queueFolderCancel();
  dialog.execute();
  EXPECT_EQ(ui.folderDialogs().back().request.initialDir, TVrdBrowseDlg::rootFolder(idDrives));
}

TEST(BrowseDlgTest, BrowseForSetsTheRoot) {
  TVrdBrowseDlg dialog;
  EXPECT_EQ(dialog.root(), idDrives);
  dialog.setBrowseFor(bfComputers);
  EXPECT_EQ(dialog.root(), idNetwork);
  dialog.setBrowseFor(bfPrinters);
  EXPECT_EQ(dialog.root(), idPrinters);
  dialog.setBrowseFor(bfFiles);
  EXPECT_EQ(dialog.root(), idDrives);
  dialog.setRoot(idDesktop);
  EXPECT_EQ(dialog.root(), idDesktop);
}
