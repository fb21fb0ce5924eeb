// Reads arbitrary bytes as a whole presentation file into the real main
// window (offscreen): tape cluster, data sheet, graph, page, constants, page
// set-up and title. Whatever was read is painted, written again, and the
// written file must read back. Any kv::Exception is an expected outcome of
// reading the input; boxes the reading shows are answered with their defaults.

#include "app/AppSettings.h"
#include "app/TMainWnd.h"
#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "views/TDataGraph.h"

#include "tests/fuzz/FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

/// The tape and workbook the seed presentations name ("kvxl:Ramp.!ld",
/// "kvxl:run.xls"), so that inputs near them bind real columns.
void makeMeasurements(const QString &folder) {
  kv::TLogFile tape;
  tape.setFileName(folder + QStringLiteral("/placeholder"));
  tape.setTitle(QStringLiteral("Ramp"));
  if (!tape.createTape())
    std::abort();
  tape.addChannel(QStringLiteral("Temp"));
  tape.saveChannels();
  const double start = kv::dateTimeToSystemTime(kv::encodeDate(2024, 3, 5) + 0.25);
  for (int hour = 0; hour < 48; ++hour)
    tape.addValue(0, static_cast<float>(hour), start + hour * 3600.0);
  tape.stream()->setStartTime(start);
  tape.setActive(false);
  QFile::copy(QStringLiteral(KV_FUZZ_DATA_DIR "/xls/libreoffice-biff8.xls"),
              folder + QStringLiteral("/run.xls"));
}

/// Settings, measurement folder and the files of the inputs stay in a private
/// folder; set before the application starts.
struct Environment {
  explicit Environment(const QString &home) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit().constData(), 1);
  }
};

struct Session {
  Session() {
    const QString measurements = home.path() + "/Measurements";
    QDir().mkpath(measurements);
    makeMeasurements(measurements);
    kv::TIniFile(kv::registryFileName())
        .writeString(QStringLiteral("Paths"), QStringLiteral("Default folder"), measurements);
    settings.load();
    window = std::make_unique<kv::TMainWnd>(settings);
  }

  QTemporaryDir home;
  Environment environment{home.path()};
  int argc = 1;
  char name[20] = "fuzz_presentation";
  char *argv[2] = {name, nullptr};
  QApplication application{argc, argv};
  kv::ScriptedUiService ui;
  kv::ScopedUiService scoped{ui};
  kv::TAppSettings settings;
  std::unique_ptr<kv::TMainWnd> window;
  kvfuzz::ScratchFile input{"fuzz_presentation_in", ".kvp"};
  kvfuzz::ScratchFile output{"fuzz_presentation_out", ".kvp"};
};

/// The session lives to the end of the process: the application must not end
/// after the thread's own objects (the graph's text cache) are gone, as it
/// would as a static. Its files are removed when the program ends.
Session &session() {
  static Session *instance = [] {
    auto *created = new Session;
    std::atexit([] {
      Session &s = session();
      QFile::remove(s.input.path());
      QFile::remove(s.output.path());
      QDir(s.home.path()).removeRecursively();
    });
    return created;
  }();
  return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Session &s = session();
  if (!s.input.write(kvfuzz::inputBytes(data, size)))
    std::abort();
  kv::TMainWnd &window = *s.window;
  window.newPresentation();
  kvfuzz::attempt([&] { window.readPresentation(s.input.path()); });
  if (!window.dataSheet().timeColumn())
    std::abort(); // the sheet always keeps its time column
  // Painting and the table are bounded by the rows; keep each input quick.
  if (window.dataSheet().timeColumn()->size() <= 2000) {
    window.graph()->resize(320, 240);
    (void)window.graph()->grab();
    (void)window.dataSheet().copyAsText();
  }
  bool written = false;
  kvfuzz::attempt([&] {
    window.writePresentation(s.output.path());
    written = true;
  });
  if (written) {
    // What the program wrote, it must read again.
    window.newPresentation();
    try {
      window.readPresentation(s.output.path());
    } catch (const kv::Exception &) {
      std::abort();
    }
  }
  s.ui.clear();
  return 0;
}
