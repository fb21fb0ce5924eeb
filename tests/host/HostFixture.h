#pragma once
// A plug-in manager over the test plug-ins of bin/testplugins, with the
// test's script handed to every library it opens and a scripted UI service.

#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/UiService.h"
#include "tests/host/TestPluginScript.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

namespace kvtest {

class HostFixture : public testing::Test {
protected:
  void SetUp() override {
    QDir().mkpath(docFolder);
    manager = std::make_unique<kv::TLoggerPluginManager>();
    // Copies, so that removing a plug-in never touches the built ones.
    QDir().mkpath(pluginDir);
    const QDir built(QStringLiteral(KV_TEST_PLUGIN_DIR));
    for (const QString &file : built.entryList({QStringLiteral("*.kpi")}, QDir::Files))
      QFile::copy(built.filePath(file), pluginDir + QLatin1Char('/') + file);
    manager->SetPluginDir(pluginDir);
    manager->SetHostName(QStringLiteral("Kalvor LT"));
    manager->SetHostVersion(QStringLiteral("4.0"));
    manager->SetHostIniFile(dir.file(QStringLiteral("settings.ini")));
    manager->SetHostDocFolder(docFolder);
    manager->OnLibraryLoaded = [this](kv::TLoggerPlugin &, void *handle) {
      if (auto set = reinterpret_cast<TTestPluginSetScript>(dlsym(handle, "TestPluginSetScript")))
        set(&script);
    };
    manager->OnTapeAvail = [this](kv::TLoggerPluginManager &, const QString &path) { announced << path; };
  }
  void TearDown() override { manager.reset(); }

  /// Adds the variant ("full", "nodump" ...) and makes it active.
  kv::TLoggerPlugin *activate(const char *variant) {
    kv::TLoggerPlugin *plugin = manager->Plugins(manager->AddPlugin(QString::fromLatin1(variant) + ".kpi"));
    manager->SetActivePlugin(plugin);
    return plugin;
  }
  QStringList boxes() const {
    QStringList texts;
    for (const auto &message : ui.messages())
      texts << message.request.text;
    return texts;
  }

  TempDir dir;
  QString docFolder = dir.file(QStringLiteral("measurements"));
  QString pluginDir = dir.file(QStringLiteral("test-plugins"));
  kv::ScriptedUiService ui;
  kv::ScopedUiService scopedUi{ui};
  TestPluginScript script;
  std::unique_ptr<kv::TLoggerPluginManager> manager;
  QStringList announced;
};

} // namespace kvtest
