// The demo as a new user meets it, on a real X server (Xvfb): the demo's
// launch script starts kvsim and kvlt of this build, F11 dumps the simulated
// logger into the demo's measurement folder, the graph shows the day, and
// when kvlt is killed kvsim ends too; the user's own settings stay as they were.

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tests/support/TapeValues.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/types.h>

namespace {

using namespace kv;

/// Skips, or fails where CI runs (the check must not read as passed there).
#define REQUIRE_PROGRAM(name)                                                                                \
  if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty()) {                                      \
    if (qEnvironmentVariableIsSet("CI"))                                                                     \
      FAIL() << name " is not installed";                                                                    \
    GTEST_SKIP() << name " is not installed";                                                                \
  }

/// What the script does on the X server: the demo in the background, F11 in
/// its window, Return on the box that announces the tape, a picture of the
/// screen, then kvlt killed.
const char *const kSession = R"sh(
set -u
demo=$KVLT_DEMO_DIR
"$DEMO_SCRIPT" "$BIN_DIR" -ns > "$demo.log" 2>&1 &
script=$!
window=
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^Kalvor LT$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no kvlt window"; cat "$demo.log"; exit 3; }
sleep 1
# A click on the status bar makes the window the active one (there is no window manager).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 6)) click 1
sleep 0.5
xdotool key --clearmodifiers F11
tape="$demo/Measurements/Demo room.!ld"
for _ in $(seq 1200); do
  [ -f "$tape" ] && break
  sleep 0.1
done
[ -f "$tape" ] || { echo "no tape"; cat "$demo.log"; exit 4; }
# The box that says the tape is stored, then the graph of the opened tape.
box=
for _ in $(seq 1200); do
  box=$(xdotool search --onlyvisible --name 'Information' 2>/dev/null | head -n1)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || { echo "no box about the tape"; cat "$demo.log"; exit 5; }
sleep 0.5
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name 'Information' > /dev/null 2>&1 || break
  sleep 0.1
done
sleep 3
import -window root "$demo/screen.png"
kill -9 "$(cat "$demo/kvlt.pid")"
wait "$script"
echo "script ended: $?"
)sh";

TEST(Demo, DumpsTheSimulatedDayAndLeavesNothingBehind) {
  REQUIRE_PROGRAM("xvfb-run");
  REQUIRE_PROGRAM("xdotool");
  REQUIRE_PROGRAM("import");
  kvtest::TempDir home;
  const QString demo = home.file("demo");
  // The user's own settings, which the demo must leave alone.
  const QString userConfig = home.file("config");
  const QString userRegistry = userConfig + "/Varda/Kalvor LT/4.0.ini";
  const QString userSettings = userConfig + "/Varda/KVLT/settings.ini";
  QDir().mkpath(QFileInfo(userRegistry).path());
  QDir().mkpath(QFileInfo(userSettings).path());
  const QByteArray registryBytes = "[Paths]\nDefault folder=" + home.file("Mine").toUtf8() + "\n";
  const QByteArray settingsBytes = "[Ports]\nCOM200=/dev/null\n[Kalvor]\nCOM Port=7\n";
  kvtest::writeFile(userRegistry, registryBytes);
  kvtest::writeFile(userSettings, settingsBytes);

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", userConfig);
  env.insert("KVLT_DEMO_DIR", demo);
  env.insert("DEMO_SCRIPT", QStringLiteral(KV_SOURCE_DIR "/scripts/demo.sh"));
  env.insert("BIN_DIR", QStringLiteral(KV_BIN_DIR));
  env.insert("QT_QPA_PLATFORM", "xcb");
  // The X and D-Bus client libraries keep memory to the end of the process.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStandardPaths::findExecutable("xvfb-run"),
                {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kSession)});
  ASSERT_TRUE(process.waitForStarted(10000));
  const bool ended = process.waitForFinished(300000);
  const QByteArray output = process.readAll();
  ASSERT_TRUE(ended) << output.constData();
  ASSERT_EQ(process.exitCode(), 0) << output.constData();

  // The dumped day: one channel, a sample every 4 seconds, 21 °C with a swing of 4 °C.
  const QString tapePath = demo + "/Measurements/Demo room.!ld";
  ASSERT_EQ(kvtest::tapeChannelNames(tapePath), QStringList{"Temperature"});
  const std::vector<kvtest::TapeValue> stored = kvtest::tapeValues(tapePath, "Temperature");
  ASSERT_EQ(stored.size(), std::size_t((32768 - 353) * 2 / 3)) << "the whole memory";
  double low = 1e9, high = -1e9;
  for (const kvtest::TapeValue &value : stored) {
    low = std::min(low, double(value.value));
    high = std::max(high, double(value.value));
  }
  EXPECT_NEAR(low, 17.0, 0.1);
  EXPECT_NEAR(high, 25.0, 0.1);
  const double span = stored.back().time - stored.front().time;
  EXPECT_NEAR(span, 4.0 * double(stored.size() - 1), 1.0);
  EXPECT_GE(span, 86400.0) << "a day";
  EXPECT_TRUE(QFileInfo(demo + "/screen.png").size() > 0);

  // kvsim went with kvlt.
  bool ok = false;
  const pid_t simulator = kvtest::readFile(demo + "/kvsim.pid").trimmed().toInt(&ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(::kill(simulator, 0), 0) << "kvsim is still running";
  EXPECT_EQ(kvtest::readFile(userRegistry), registryBytes);
  EXPECT_EQ(kvtest::readFile(userSettings), settingsBytes);
  EXPECT_FALSE(QFileInfo::exists(home.file("Mine"))) << "the user's measurement folder was not touched";
}

} // namespace
