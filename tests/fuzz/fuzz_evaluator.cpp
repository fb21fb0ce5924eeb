// Parses arbitrary text as a formula with a resolver of a few names and
// evaluates it. A parse error is an expected outcome; a formula that parses
// must come back from its canonical text as the same formula (same text, same
// value and status). The first byte picks the decimal separator and whether
// the rest is read as UTF-8 or Windows Latin-1.

#include "data/Evaluator.h"
#include "platform/Format.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct Variable {
  const char *name; // UTF-8
  double value;
  bool hasValue;
};

const Variable kVariables[] = {
    {"a", 3, true},        {"b", -2.5, true},       {"RH%", 40, true}, {"Temp (\u00B0C)", 21.5, true},
    {"x y", 1e-3, true},   {"\u00C4pfel", 0, true}, {"pi", 100, true}, {"E", 1e300, true},
    {"missing", 0, false}, {"_k2", 7, true},
};
constexpr int kVariableCount = sizeof(kVariables) / sizeof(kVariables[0]);

void attach(kv::TEvaluator &evaluator) {
  evaluator.OnGetVarHandle = [](const QString &name) -> kv::TVarHandle {
    for (int i = 0; i < kVariableCount; ++i)
      if (name.compare(QString::fromUtf8(kVariables[i].name), Qt::CaseInsensitive) == 0)
        return i + 1;
    return 0;
  };
  evaluator.OnGetVarName = [](kv::TVarHandle handle) {
    if (handle < 1 || handle > kVariableCount)
      __builtin_trap();
    return QString::fromUtf8(kVariables[handle - 1].name);
  };
  evaluator.OnGetVarValue = [](kv::TVarHandle handle, double &value) {
    value = kVariables[handle - 1].value;
    return kVariables[handle - 1].hasValue;
  };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 8192)
    return 0;
  const std::uint8_t mode = data[0];
  kv::formatSettings().decimalSeparator = (mode & 1) ? QLatin1Char(',') : QLatin1Char('.');
  const char *text = reinterpret_cast<const char *>(data + 1);
  const int length = static_cast<int>(size - 1);
  const QString formula = (mode & 2) ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);

  kv::TEvaluator evaluator;
  attach(evaluator);
  try {
    evaluator.setExpression(formula);
  } catch (const kv::EExpression &e) {
    // The error marks a place inside the text with blanks removed (or just past it).
    const int stripped = evaluator.expressionText().size();
    if (e.position() < 1 || e.position() > stripped + 1 || e.length() < 0 || evaluator.hasTree())
      __builtin_trap();
    return 0;
  }
  const double value = evaluator.evaluate();
  const kv::TResultStatus status = evaluator.resultStatus();
  if (!std::isfinite(value) || (status != kv::rsValid && value != 0))
    __builtin_trap();

  const QString canonical = evaluator.expression();
  kv::TEvaluator again;
  attach(again);
  try {
    again.setExpression(canonical);
  } catch (const kv::EExpression &) {
    __builtin_trap(); // the canonical text must parse
  }
  if (again.expression() != canonical)
    __builtin_trap();
  const double valueAgain = again.evaluate();
  if (again.resultStatus() != status || std::memcmp(&value, &valueAgain, sizeof value) != 0)
    __builtin_trap();
  return 0;
}
