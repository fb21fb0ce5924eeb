// The plug-in manager: scan and default plug-in, installing and removing
// from descriptions, unique names, the started-loggers file per folder.
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tape/TKVDatabase.h"
#include "tests/host/HostFixture.h"

#include <QFile>
#include <QFileInfo>

namespace {

using namespace kv;
using namespace kvtest;

const QString kFull = QStringLiteral(KV_TEST_PLUGIN_DIR "/full.kpi");

class Manager : public HostFixture {
protected:
  void TearDown() override {
    HostFixture::TearDown();
    setProgramFolder(QString());
  }
  QString copyTo(const QString &folder, const QString &name) {
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(QFile::copy(kFull, target));
    return target;
  }
};

TEST_F(Manager, ScanTakesTheSavedDefaultIgnoringCase) {
  const QString program = dir.file("program");
  for (const char *name : {"alpha.kpi", "Beta.kpi", "gamma.kpi"})
    copyTo(program + "/Plugins", QString::fromLatin1(name));
  writeFile(program + "/Plugins/readme.txt", "not a plug-in");
  setProgramFolder(program + "/");
  TIniFile(registryFileName()).writeString("Plug-ins", "Default Plug-in", "BETA.KPI");
  manager = std::make_unique<TLoggerPluginManager>();
  manager->OnLibraryLoaded = [this](TLoggerPlugin &, void *handle) {
    if (auto set = reinterpret_cast<TTestPluginSetScript>(dlsym(handle, "TestPluginSetScript")))
      set(&script);
  };
  manager->LoadPlugins();
  EXPECT_EQ(manager->PluginDir(), program + "/Plugins/");
  ASSERT_EQ(manager->Count(), 3);
  ASSERT_NE(manager->ActivePlugin(), nullptr);
  EXPECT_EQ(manager->ActivePlugin()->FileName(), QStringLiteral("Beta.kpi"));
  // Only the active plug-in stays loaded; every one was loaded once for its information.
  for (int i = 0; i < manager->Count(); ++i) {
    EXPECT_EQ(manager->Plugins(i)->Loaded(), manager->Plugins(i) == manager->ActivePlugin());
    EXPECT_EQ(manager->Plugins(i)->Name(), QStringLiteral("Test Plugin"));
    EXPECT_EQ(manager->FindById(manager->Plugins(i)->Id()), manager->Plugins(i));
  }
  EXPECT_EQ(manager->Plugins(3), nullptr);
  EXPECT_EQ(manager->Plugins(-1), nullptr);
  EXPECT_EQ(script.initializeCalls, 4);
  EXPECT_EQ(script.uninitializeCalls, 3);

  // A default that names no plug-in: the first one; the choice is saved at the end.
  manager->SetActivePlugin(manager->Plugins(2));
  manager.reset();
  EXPECT_EQ(TIniFile(registryFileName()).readString("Plug-ins", "Default Plug-in", QString()),
            QStringLiteral("gamma.kpi"));
  EXPECT_EQ(script.uninitializeCalls, 5);
  TIniFile(registryFileName()).writeString("Plug-ins", "Default Plug-in", "gone.kpi");
  manager = std::make_unique<TLoggerPluginManager>();
  manager->LoadPlugins();
  ASSERT_NE(manager->ActivePlugin(), nullptr);
  EXPECT_EQ(manager->ActivePlugin(), manager->Plugins(0));
}

TEST_F(Manager, NoPluginFolder) {
  setProgramFolder(dir.file("empty") + "/");
  manager->LoadPlugins();
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_EQ(manager->ActivePlugin(), nullptr);
}

TEST_F(Manager, InstallAndRemoveFromDescription) {
  const QString source = dir.file("source");
  copyTo(source, "mine.kpi");
  writeFile(source + "/one.dat", "1");
  writeFile(source + "/two.dat", "2");
  writeFile(source + "/mine.inf",
            "[Setup]\nPlugin=mine.kpi\nDestination=Mine\\Data\n[Files]\none.dat=\ntwo.dat=\n");
  const QString plugins = dir.file("plugins");
  manager->SetPluginDir(plugins);

  EXPECT_TRUE(manager->InstallPlugin(source + "/mine.inf"));
  EXPECT_TRUE(QFileInfo(plugins + "/mine.kpi").isFile());
  EXPECT_TRUE(QFileInfo(plugins + "/mine.inf").isFile());
  EXPECT_EQ(readFile(plugins + "/Mine/Data/two.dat"), QByteArray("2"));
  ASSERT_EQ(manager->Count(), 1);
  EXPECT_EQ(manager->ActivePlugin(), manager->Plugins(0)); // the first plug-in becomes active
  EXPECT_TRUE(manager->ActivePlugin()->Loaded());

  // A second one leaves the active one as it is.
  copyTo(source, "second.kpi");
  writeFile(source + "/second.inf", "[Setup]\nPlugin=second.kpi\n");
  EXPECT_TRUE(manager->InstallPlugin(source + "/second.inf"));
  ASSERT_EQ(manager->Count(), 2);
  EXPECT_EQ(manager->ActivePlugin(), manager->Plugins(0));

  // A description without its library does nothing.
  writeFile(source + "/missing.inf", "[Setup]\nPlugin=missing.kpi\n");
  EXPECT_FALSE(manager->InstallPlugin(source + "/missing.inf"));
  EXPECT_EQ(manager->Count(), 2);
  EXPECT_TRUE(ui.messages().empty());

  // Removing the active one: nothing active, its files and folder are gone.
  EXPECT_TRUE(manager->RemovePlugin(manager->Plugins(0)));
  EXPECT_EQ(manager->ActivePlugin(), nullptr);
  EXPECT_EQ(manager->Count(), 1);
  EXPECT_FALSE(QFileInfo::exists(plugins + "/mine.kpi"));
  EXPECT_FALSE(QFileInfo::exists(plugins + "/mine.inf"));
  EXPECT_FALSE(QFileInfo::exists(plugins + "/Mine/Data"));
  // A new plug-in after a removal gets an id no other plug-in has.
  copyTo(source, "third.kpi");
  writeFile(source + "/third.inf", "[Setup]\nPlugin=third.kpi\n");
  manager->InstallPlugin(source + "/third.inf");
  ASSERT_EQ(manager->Count(), 2);
  EXPECT_NE(manager->Plugins(0)->Id(), manager->Plugins(1)->Id());

  // A destination that is gone at removal: the library goes, the listed files and the description stay.
  writeFile(plugins + "/second.inf", "[Setup]\nPlugin=second.kpi\nDestination=Nowhere\n[Files]\nx.dat=\n");
  EXPECT_TRUE(manager->RemovePlugin(manager->Plugins(0)));
  EXPECT_FALSE(QFileInfo::exists(plugins + "/second.kpi"));
  EXPECT_TRUE(QFileInfo::exists(plugins + "/second.inf"));
}

TEST_F(Manager, DescriptionsCannotReachOutsideTheirFolders) {
  const QString source = dir.file("source");
  copyTo(source, "mine.kpi");
  copyTo(dir.path(), "evil.kpi");
  writeFile(source + "/one.dat", "1");
  writeFile(dir.file("victim.dat"), "keep me");
  const QString plugins = dir.file("plugins");
  manager->SetPluginDir(plugins);
  const char *descriptions[] = {
      "[Setup]\nPlugin=../evil.kpi\n",
      "[Setup]\nPlugin=/etc/passwd\n",
      "[Setup]\nPlugin=mine.kpi\nDestination=../../out\n[Files]\none.dat=\n",
      "[Setup]\nPlugin=mine.kpi\nDestination=/tmp/out\n[Files]\none.dat=\n",
      "[Setup]\nPlugin=mine.kpi\nDestination=ok\\..\\..\\out\n[Files]\none.dat=\n",
      "[Setup]\nPlugin=mine.kpi\n[Files]\n../victim.dat=\n",
  };
  for (const char *text : descriptions) {
    SCOPED_TRACE(text);
    ui.clear();
    writeFile(source + "/bad.inf", text);
    EXPECT_FALSE(manager->InstallPlugin(source + "/bad.inf"));
    EXPECT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(manager->Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(plugins));
  }
  // A description placed by hand that points outside deletes nothing there.
  EXPECT_TRUE(manager->InstallPlugin(
      (writeFile(source + "/good.inf", "[Setup]\nPlugin=mine.kpi\n"), source + "/good.inf")));
  writeFile(plugins + "/mine.inf", "[Setup]\nPlugin=mine.kpi\nDestination=..\n[Files]\nvictim.dat=\n");
  EXPECT_TRUE(manager->RemovePlugin(manager->Plugins(0)));
  EXPECT_EQ(readFile(dir.file("victim.dat")), QByteArray("keep me"));
}

TEST_F(Manager, UniqueFileNames) {
  const QString tape = dir.file("Tape.!ld");
  EXPECT_EQ(TLoggerPluginManager::UniqueFileName(tape), dir.file("Tape (2).!ld"));
  writeFile(tape, "x");
  writeFile(dir.file("Tape (2).!ld"), "x");
  EXPECT_EQ(TLoggerPluginManager::UniqueFileName(tape), dir.file("Tape (3).!ld"));
  EXPECT_EQ(TLoggerPluginManager::UniqueFileName(dir.file("a.b/plain")), dir.file("a.b/plain (2)"));
}

TEST_F(Manager, HostPropertiesAndStartedLoggersPerFolder) {
  manager->SetHostDocFolder(docFolder + "/");
  EXPECT_EQ(manager->HostDocFolder(), docFolder);
  EXPECT_EQ(manager->DocFolder(), docFolder + "/");
  manager->SetHostName(QString(300, QLatin1Char('x')));
  EXPECT_EQ(manager->HostName().size(), 255);

  // Another folder brings its own started loggers.
  const QString second = dir.file("second");
  QDir().mkpath(second);
  {
    TKVDatabase database;
    database.add()->Name = "there";
    database.save(second + "/kvdb.dat");
  }
  EXPECT_EQ(manager->Database().count(), 0);
  manager->SetHostDocFolder(second);
  ASSERT_EQ(manager->Database().count(), 1);
  EXPECT_EQ(manager->Database().item(0)->Name, QStringLiteral("there"));

  // A file that cannot be read leaves the list empty and is never written over.
  const QString third = dir.file("third");
  QDir().mkpath(third);
  writeFile(third + "/kvdb.dat", "garbage that is no started-loggers file");
  manager->SetHostDocFolder(third);
  EXPECT_TRUE(manager->DatabaseLoadFailed());
  EXPECT_EQ(manager->Database().count(), 0);
  TLoggerPlugin *plugin = activate("full");
  plugin->StartLoggers();
  EXPECT_EQ(script.startLoggerCalls, 1);
  EXPECT_EQ(readFile(third + "/kvdb.dat"), QByteArray("garbage that is no started-loggers file"));
}

} // namespace
