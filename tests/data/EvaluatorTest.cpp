// Formula parser and evaluator: grammar, canonical text, evaluation, errors,
// circular references and limits.
#include "data/Evaluator.h"

#include "platform/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <typeinfo>

/// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

/// A small set of named variables answering the evaluator's events the way a
/// data sheet does: names compare without regard to case, handle = index + 1.
struct Variables {
  struct Variable {
    QString name;
    double value = 0;
    bool hasValue = true;
    int reads = 0;
  };
  std::vector<Variable> list;

  Variables() {
    add("a", 3);
    add("b", 4);
    add("c", 5);
    add("Temp (\u00B0C)", 21.5);
    add("RH%", 40);
    add("x y", 2);
    add("\u00C4pfel", 7);
    add("pi", 100); // reachable only in quotes; unquoted pi is the constant
    add("E", 200);
    add("_k2", 11);
    add("missing", 0, false);
  }
  void add(const QString &name, double value, bool hasValue = true) {
    list.push_back({name, value, hasValue, 0});
  }
  Variable &operator[](const QString &name) {
    for (Variable &v : list)
      if (v.name.compare(name, Qt::CaseInsensitive) == 0)
        return v;
    throw std::out_of_range("no such variable");
  }
  void attach(TEvaluator &evaluator) {
    evaluator.OnGetVarHandle = [this](const QString &name) -> TVarHandle {
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name.compare(name, Qt::CaseInsensitive) == 0)
          return static_cast<TVarHandle>(i + 1);
      return 0;
    };
    evaluator.OnGetVarName = [this](TVarHandle handle) { return list.at(handle - 1).name; };
    evaluator.OnGetVarValue = [this](TVarHandle handle, double &value) {
      Variable &v = list.at(handle - 1);
      ++v.reads;
      value = v.value;
      return v.hasValue;
    };
  }
};

/// Sets the decimal separator for one test and restores it.
class ScopedDecimalSeparator {
public:
  explicit ScopedDecimalSeparator(QChar separator) : previous_(formatSettings().decimalSeparator) {
    formatSettings().decimalSeparator = separator;
  }
  ~ScopedDecimalSeparator() { formatSettings().decimalSeparator = previous_; }

private:
  QChar previous_;
};

struct ValueCase {
  const char *text;      // UTF-8
  const char *canonical; // UTF-8
  double value;
};

class EvaluatorTest : public testing::Test {
protected:
  void SetUp() override { vars.attach(evaluator); }
  Variables vars;
  TEvaluator evaluator;
  ScopedDecimalSeparator point{QLatin1Char('.')};
};

const double kPi = std::numbers::pi;
const double kE = std::numbers::e;

TEST_F(EvaluatorTest, ParsesWritesAndEvaluatesTheGrammar) {
  const ValueCase cases[] = {
      // blanks, precedence and associativity
      {"2 * (a+1)", "2\u00B7(a+1)", 8},
      {"2*(a+1)", "2\u00B7(a+1)", 8},
      {"1+2*3", "1+2\u00B73", 7},
      {"(1+2)*3", "(1+2)\u00B73", 9},
      {"1-2-3", "1-2-3", -4},
      {"1-(2-3)", "1-(2-3)", 2},
      {"8/4/2", "8/4/2", 1},
      {"8/(4/2)", "8/(4/2)", 4},
      {"a*b/c", "a\u00B7b/c", 2.4},
      {"a+(b+c)", "a+(b+c)", 12},
      {"a*(b*c)", "a\u00B7(b\u00B7c)", 60},
      {"(a+b)-c", "a+b-c", 2},
      {"a\u00B7b", "a\u00B7b", 12},
      // negation binds tighter than the power
      {"-a^2", "(-a)^2", 9},
      {"-(a^2)", "-(a^2)", -9},
      {"-(a*b)", "-(a\u00B7b)", -12},
      {"-(-a)", "-(-a)", 3},
      {"-a*b", "(-a)\u00B7b", -12},
      {"-a+b", "-a+b", 1},
      {"a-(-b)", "a-(-b)", 7},
      {"2^-1", "2^-1", 0.5},
      {"(-2)^3", "(-2)^3", -8},
      {"(2^3)^2", "(2^3)^2", 64},
      {"2^(1+1)", "2^(1+1)", 4},
      {"a^0.5*4", "a^0.5\u00B74", std::sqrt(3.0) * 4},
      // comparisons
      {"a>2", "a>2", 1},
      {"a<2", "a<2", 0},
      {"a<=3", "a<=3", 1},
      {"a>=4", "a>=4", 0},
      {"a=3", "a=3", 1},
      {"a<>3", "a<>3", 0},
      {"a+1>b", "a+1>b", 0},
      {"1<2<3", "1<2<3", 1},
      {"3>(2>1)", "3>(2>1)", 1},
      {"-(a<b)", "-(a<b)", -1},
      // pi, e and the functions
      {"pi", "\u00B6", kPi},
      {"PI", "\u00B6", kPi},
      {"\u00B6*2", "\u00B6\u00B72", 2 * kPi},
      {"sin(pi/2)", "sin(\u00B6/2)", 1},
      {"e^", "e^", kE},
      {"E^*2", "e^\u00B72", 2 * kE},
      {"e^^2", "e^^2", kE * kE},
      {"exp(2)", "exp(2)", std::exp(2.0)},
      {"abs(-2.5)", "abs(-2.5)", 2.5},
      {"sqrt(16)", "sqrt(16)", 4},
      {"lg(1000)", "lg(1000)", 3},
      {"ln(e^)", "ln(e^)", 1},
      {"cos(0)", "cos(0)", 1},
      {"tan(pi/4)", "tan(\u00B6/4)", 1},
      {"asin(1)", "asin(1)", kPi / 2},
      {"acos(1)", "acos(1)", 0},
      {"atan(1)", "atan(1)", kPi / 4},
      {"int(-2.75)", "int(-2.75)", -2},
      {"int(2.75)", "int(2.75)", 2},
      {"frac(-2.75)", "frac(-2.75)", -0.75},
      {"sgn(-3)", "sgn(-3)", -1},
      {"sgn(0)", "sgn(0)", 0},
      {"sgn(a)", "sgn(a)", 1},
      {"if(a-1;10;20)", "if(a-1;10;20)", 10},
      {"if(a-3;10;20)", "if(a-3;10;20)", 20},
      {"noneif(a>5;a)", "noneif(a>5;a)", 3},
      {"noneif(a>5 a)", "noneif(a>5;a)", 3},
      {"SIN(A)+Cos(B)", "sin(a)+cos(b)", std::sin(3.0) + std::cos(4.0)},
      // numbers keep every digit they need
      {"A+1234567", "a+1234567", 1234570},
      {"1234567.5", "1234567.5", 1234567.5},
      {"1000000", "1E6", 1e6},
      {"100", "100", 100},
      {"0.1", "0.1", 0.1},
      {"0.0001", "0.0001", 0.0001},
      {"1e-5", "1E-5", 1e-5},
      {"1.5E3", "1500", 1500},
      {"2.5e+20", "2.5E20", 2.5e20},
      {"0.333333333333", "0.333333333333", 0.333333333333},
      {".5", "0.5", 0.5},
      {"7.", "7", 7},
      {"12345678901234567", "12345678901234567", 12345678901234567.0},
      // quoted names and the letters of the code page
      {"\"Temp (\u00B0C)\"+1", "\"Temp (\u00B0C)\"+1", 22.5},
      {"\"temp (\u00B0c)\" * 2", "\"Temp (\u00B0C)\"\u00B72", 43},
      {"\"RH%\"/10", "\"RH%\"/10", 4},
      {"\"x y\"", "\"x y\"", 2},
      {"\u00E4pfel+1", "\u00C4pfel+1", 8},
      {"\u00C4PFEL", "\u00C4pfel", 7},
      {"\"pi\"+pi", "\"pi\"+\u00B6", 100 + kPi},
      {"\"e\"^2", "\"E\"^2", 40000},
      {"e+1", "\"E\"+1", 201},
      {"\"a\"", "a", 3},
      {"_K2*2", "_k2\u00B72", 22},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NO_THROW(evaluator.setExpression(QString::fromUtf8(c.text)));
    const QString canonical = evaluator.expression();
    EXPECT_EQ(canonical, QString::fromUtf8(c.canonical));
    const double value = evaluator.evaluate();
    EXPECT_EQ(evaluator.resultStatus(), rsValid);
    EXPECT_NEAR(value, c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));

    // The canonical text is the same formula: same text, bit-identical value.
    TEvaluator again;
    vars.attach(again);
    ASSERT_NO_THROW(again.setExpression(canonical));
    EXPECT_EQ(again.expression(), canonical);
    EXPECT_EQ(again.evaluate(), value);
  }
}

TEST_F(EvaluatorTest, NumbersRoundTripAtFullPrecision) {
  // Digits beyond the sixth are kept; a 6-digit text would change the value.
  evaluator.setExpression("a*0.1234567891");
  EXPECT_EQ(evaluator.expression(), "a\u00B70.1234567891");
  evaluator.setExpression("123456.7891");
  EXPECT_EQ(evaluator.expression(), "123456.7891");
  evaluator.setExpression("1.25e-7");
  EXPECT_EQ(evaluator.expression(), "1.25E-7");
  evaluator.setExpression("1e300");
  EXPECT_EQ(evaluator.expression(), "1E300");
}

TEST_F(EvaluatorTest, LocaleDecimalSeparator) {
  ScopedDecimalSeparator comma(QLatin1Char(','));
  evaluator.setExpression("1,5 + a");
  EXPECT_EQ(evaluator.expression(), "1,5+a");
  EXPECT_DOUBLE_EQ(evaluator.evaluate(), 4.5);
  evaluator.setExpression("if(a>2; 0,25*4; 1e-5)");
  EXPECT_EQ(evaluator.expression(), "if(a>2;0,25\u00B74;1E-5)");
  evaluator.setExpression("2,5E-5");
  EXPECT_EQ(evaluator.expression(), "2,5E-5");
  // The point is no separator under this locale.
  EXPECT_THROW(evaluator.setExpression("1.5"), EEInvalidChar);
  EXPECT_EQ(evaluator.errorPosition(), 2);
}

struct ErrorCase {
  const char *text;
  const std::type_info &type;
  const char *message;
  int position;
  int length;
};

TEST_F(EvaluatorTest, ParseErrorsWithPositionAndLength) {
  const ErrorCase cases[] = {
      {"a $", typeid(EEInvalidChar), "Invalid char", 2, 1},
      {"a+b\t", typeid(EEInvalidChar), "Invalid char", 4, 1},
      {"1,5", typeid(EEInvalidChar), "Invalid char", 2, 1},
      {"a^b^c", typeid(EESyntaxErr), "Syntax error", 4, 1},
      {"+a", typeid(EESyntaxErr), "Syntax error", 1, 1},
      {"--a", typeid(EESyntaxErr), "Syntax error", 2, 1},
      {"a<", typeid(EESyntaxErr), "Syntax error", 3, 1},
      {"a=<b", typeid(EESyntaxErr), "Syntax error", 3, 1},
      {"noneif(1)", typeid(EESyntaxErr), "Syntax error", 9, 1},
      {"a(", typeid(EEInvalidFunc), "Invalid function", 1, 1},
      {"(a+1", typeid(EEParenErr), "Parenteses not matching", 5, 1},
      {"a+1)", typeid(EEParenErr), "Parenteses not matching", 4, 1},
      {"sin(1;2)", typeid(EEParenErr), "Parenteses not matching", 6, 1},
      {"noneif((; 1)", typeid(EEMissingSeparator), "Missing expression separator \";\"", 9, 1},
      {"noneif(zz>1;a)", typeid(EEMissingSeparator), "Missing expression separator \";\"", 8, 2},
      {"if(1;2)", typeid(EEMissingSeparator), "Missing expression separator \";\"", 7, 1},
      {"if(1)", typeid(EEMissingSeparator), "Missing expression separator \";\"", 5, 1},
      {"1.2.3", typeid(EERealErr), "Invalid floating point value", 1, 5},
      {"a+2e", typeid(EERealErr), "Invalid floating point value", 3, 2},
      {"1e99999", typeid(EERealErr), "Invalid floating point value", 1, 7},
      {"foo(1)", typeid(EEInvalidFunc), "Invalid function", 1, 3},
      {"e^(2)", typeid(EEInvalidFunc), "Invalid function", 1, 2},
      {"pi(2)", typeid(EEInvalidFunc), "Invalid function", 1, 2},
      {"a + unknown", typeid(EEUnknownVar), "Unknown variable or constant", 3, 7},
      {"a b", typeid(EEUnknownVar), "Unknown variable or constant", 1, 2},
      {"1+\"no such\"", typeid(EEUnknownVar), "Unknown variable or constant", 3, 9},
      {"x y", typeid(EEUnknownVar), "Unknown variable or constant", 1, 2},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.text);
    bool thrown = false;
    try {
      evaluator.setExpression(QString::fromUtf8(c.text));
    } catch (const EExpression &e) {
      thrown = true;
      EXPECT_EQ(typeid(e), c.type) << typeid(e).name();
      EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
      EXPECT_EQ(e.position(), c.position);
      EXPECT_EQ(e.length(), c.length);
    }
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(evaluator.hasTree());
    EXPECT_EQ(evaluator.errorPosition(), c.position);
    EXPECT_EQ(evaluator.errorLength(), c.length);
    EXPECT_EQ(evaluator.evaluate(), 0);
    EXPECT_EQ(evaluator.resultStatus(), rsNotEvaluated);
  }
}

TEST_F(EvaluatorTest, FailedTextIsKeptUntilAParseSucceeds) {
  EXPECT_THROW(evaluator.setExpression("A ^ b ^ C"), EESyntaxErr);
  EXPECT_EQ(evaluator.expressionText(), "A^b^C");
  EXPECT_EQ(evaluator.expression(), "A^b^C");
  // Setting the kept text again (names resolved anew) fails the same way.
  EXPECT_THROW(evaluator.setExpression(evaluator.expression()), EESyntaxErr);

  evaluator.setExpression("A + B");
  EXPECT_TRUE(evaluator.expressionText().isEmpty());
  EXPECT_EQ(evaluator.errorPosition(), 0);
  EXPECT_EQ(evaluator.errorLength(), 0);
  EXPECT_EQ(evaluator.expression(), "a+b");

  evaluator.setExpression("   ");
  EXPECT_FALSE(evaluator.hasTree());
  EXPECT_EQ(evaluator.expression(), "");
  EXPECT_EQ(evaluator.evaluate(), 0);
  EXPECT_EQ(evaluator.resultStatus(), rsNotEvaluated);
}

struct StatusCase {
  const char *text;
  double value;
  TResultStatus status;
};

TEST_F(EvaluatorTest, EvaluationStatus) {
  const StatusCase cases[] = {
      {"1/0", 0, rsValid},
      {"a/(b-4)", 0, rsValid},
      {"0^0", 0, rsInvalid},
      {"0^2", 0, rsValid},
      {"0^-1", 0, rsValid},
      {"(-8)^(1/3)", 0, rsInvalid},
      {"(-8)^3", -512, rsValid},
      {"2^-2", 0.25, rsValid},
      {"noneif(a>5;a)", 3, rsValid},
      {"noneif(a>2;a)", 0, rsInvalid},
      {"noneif(0.99;a)", 3, rsValid},
      {"sqrt(-1)", 0, rsInvalid},
      {"ln(0)", 0, rsInvalid},
      {"lg(-1)", 0, rsInvalid},
      {"asin(2)", 0, rsInvalid},
      {"exp(1e6)", 0, rsInvalid},
      {"1e4000*1e4000", 0, rsInvalid},
      {"10^400", 0, rsInvalid},         // finite in 80 bits, beyond the answer's range
      {"10^400/10^390", 1e10, rsValid}, // intermediate values use the wider range
      {"a^1e15", 0, rsInvalid},
      {"1^1e15", 1, rsValid},
      {"(-1)^1e15", 1, rsValid},
      {"(-1)^(1e15+1)", -1, rsValid},
      {"2^-1e15", 0, rsValid},
      {"missing+1", 0, rsNoValue},
      {"sqrt(-1)+missing", 0, rsInvalid},
      {"missing+sqrt(-1)", 0, rsNoValue},
      {"if(a;1;missing)", 1, rsValid},
      {"if(-a;1;missing)", 0, rsNoValue},
      {"noneif(1;missing)", 0, rsInvalid},
      {"-(1e4000*1e4000)", 0, rsInvalid},
  };
  for (const StatusCase &c : cases) {
    SCOPED_TRACE(c.text);
    evaluator.setExpression(QString::fromUtf8(c.text));
    EXPECT_DOUBLE_EQ(evaluator.evaluate(), c.value);
    EXPECT_EQ(evaluator.resultStatus(), c.status);
  }
}

TEST_F(EvaluatorTest, IfAndNoneIfEvaluateOnlyTheChosenArgument) {
  evaluator.setExpression("if(a-1; b; c)");
  EXPECT_EQ(evaluator.evaluate(), 4);
  EXPECT_EQ(vars["b"].reads, 1);
  EXPECT_EQ(vars["c"].reads, 0);
  vars["a"].value = 1;
  EXPECT_EQ(evaluator.evaluate(), 5);
  EXPECT_EQ(vars["b"].reads, 1);
  EXPECT_EQ(vars["c"].reads, 1);

  evaluator.setExpression("noneif(a>5; b)");
  vars["a"].value = 6;
  EXPECT_EQ(evaluator.evaluate(), 0);
  EXPECT_EQ(evaluator.resultStatus(), rsInvalid);
  EXPECT_EQ(vars["b"].reads, 1);
  vars["a"].value = 5;
  EXPECT_EQ(evaluator.evaluate(), 4);
  EXPECT_EQ(vars["b"].reads, 2);
}

TEST_F(EvaluatorTest, VariablesWithoutValueEvent) {
  TEvaluator bare;
  bare.OnGetVarHandle = [](const QString &name) -> TVarHandle { return name == "x" ? 7 : 0; };
  bare.setExpression("x+2");
  EXPECT_EQ(bare.evaluate(), 2);
  EXPECT_EQ(bare.resultStatus(), rsValid);
  // A value that is not finite is no valid value.
  vars["a"].value = std::nan("");
  evaluator.setExpression("a*0");
  EXPECT_EQ(evaluator.evaluate(), 0);
  EXPECT_EQ(evaluator.resultStatus(), rsInvalid);
}

TEST_F(EvaluatorTest, ComparisonsAreDigital) {
  evaluator.setExpression("a > 2");
  EXPECT_TRUE(evaluator.isComparison());
  evaluator.setExpression("(a > 2)*1");
  EXPECT_FALSE(evaluator.isComparison());
  evaluator.setExpression("a");
  EXPECT_FALSE(evaluator.isComparison());
  evaluator.setExpression("");
  EXPECT_FALSE(evaluator.isComparison());
}

TEST_F(EvaluatorTest, FunctionTableAndTemplates) {
  EXPECT_EQ(TEvaluator::functionNames(),
            QStringList({"abs", "sqrt", "exp", "lg", "ln", "sin", "cos", "tan", "asin", "acos", "atan", "int",
                         "frac", "sgn", "if", "noneif"}));
  EXPECT_EQ(TEvaluator::functionTemplate("sin", false), "sin(@)");
  EXPECT_EQ(TEvaluator::functionTemplate("sin", true), "sin(expr)");
  EXPECT_EQ(TEvaluator::functionTemplate("noneif", false), "noneif(@;@)");
  EXPECT_EQ(TEvaluator::functionTemplate("noneif", true), "noneif(expr;expr)");
  EXPECT_EQ(TEvaluator::functionTemplate("if", false), "if(@;@;@)");
  EXPECT_EQ(TEvaluator::functionTemplate("IF", true), "if(expr;expr;expr)");
  EXPECT_EQ(TEvaluator::functionTemplate("foo", false), "");
}

TEST_F(EvaluatorTest, AssignCopiesEventsAndExpression) {
  evaluator.setExpression("\"RH%\" * 2");
  TEvaluator copy;
  copy.assign(evaluator);
  EXPECT_EQ(copy.expression(), "\"RH%\"\u00B72");
  EXPECT_EQ(copy.evaluate(), 80);

  TEvaluator failed;
  vars.attach(failed);
  EXPECT_THROW(failed.setExpression("a^b^c"), EESyntaxErr);
  TEvaluator other;
  EXPECT_NO_THROW(other.assign(failed));
  EXPECT_FALSE(other.hasTree());
  EXPECT_EQ(other.expression(), "a^b^c");
  EXPECT_EQ(other.errorPosition(), 4);
}

TEST_F(EvaluatorTest, ReportsReferencedHandles) {
  evaluator.setExpression("a + b*a + if(c; a; \"RH%\")");
  EXPECT_EQ(evaluator.variableHandles(), (std::vector<TVarHandle>{1, 2, 3, 5}));
  EXPECT_TRUE(evaluator.parameterHandles().empty());
}

/// A small sheet of formula columns that refuses a formula reaching its own
/// column, as the data sheet does through its resolver.
class FormulaSheet {
public:
  struct Column {
    QString title;
    TEvaluator evaluator;
    double constant = 0;
    bool isFormula = false;
  };

  Column &add(const QString &title, double constant = 0) {
    columns_.push_back(std::make_unique<Column>());
    Column &column = *columns_.back();
    column.title = title;
    column.constant = constant;
    const TVarHandle owner = static_cast<TVarHandle>(columns_.size());
    column.evaluator.OnGetVarHandle = [this, owner](const QString &name) -> TVarHandle {
      const TVarHandle handle = find(name);
      if (handle != 0 && checkCircles && reaches(handle, owner))
        return TEvaluator::kCircularReference;
      return handle;
    };
    column.evaluator.OnGetVarName = [this](TVarHandle handle) { return columns_.at(handle - 1)->title; };
    column.evaluator.OnGetVarValue = [this](TVarHandle handle, double &value) {
      try {
        value = valueOf(handle);
        const Column &column = *columns_.at(handle - 1);
        return !column.isFormula || column.evaluator.resultStatus() == rsValid;
      } catch (const EExpression &) {
        return false; // the data sheet turns any failure into a row without value
      }
    };
    return column;
  }
  void setFormula(Column &column, const QString &text) {
    column.isFormula = true;
    column.evaluator.setExpression(text);
  }
  double valueOf(TVarHandle handle) {
    Column &column = *columns_.at(handle - 1);
    return column.isFormula ? column.evaluator.evaluate() : column.constant;
  }
  bool checkCircles = true;

private:
  TVarHandle find(const QString &name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i]->title.compare(name, Qt::CaseInsensitive) == 0)
        return static_cast<TVarHandle>(i + 1);
    return 0;
  }
  /// Whether column `from` is `target` or refers to it through formulas.
  bool reaches(TVarHandle from, TVarHandle target, int depth = 0) const {
    if (from == target)
      return true;
    if (depth > static_cast<int>(columns_.size()))
      return false;
    for (TVarHandle next : columns_.at(from - 1)->evaluator.variableHandles())
      if (reaches(next, target, depth + 1))
        return true;
    return false;
  }
  std::vector<std::unique_ptr<Column>> columns_;
};

TEST(EvaluatorCircularTest, FormulaReachingItsOwnColumnIsRefused) {
  FormulaSheet sheet;
  auto &temp = sheet.add("Temp", 20);
  auto &first = sheet.add("First");
  auto &second = sheet.add("Second");
  sheet.setFormula(first, "Temp + 1");
  sheet.setFormula(second, "First * 2");
  EXPECT_EQ(sheet.valueOf(3), 42);
  (void)temp;

  // A column naming itself, and one closing a circle through another column.
  try {
    sheet.setFormula(first, "2 + First");
    FAIL() << "self reference accepted";
  } catch (const EECircularExpr &e) {
    EXPECT_EQ(e.message(), "Circular reference in expression! (2+First)");
    EXPECT_EQ(e.position(), 3);
    EXPECT_EQ(e.length(), 5);
  }
  sheet.setFormula(first, "Temp + 1");
  EXPECT_THROW(sheet.setFormula(first, "Second/2"), EECircularExpr);
  EXPECT_EQ(first.evaluator.errorPosition(), 1);
  EXPECT_FALSE(first.evaluator.hasTree());
}

TEST(EvaluatorCircularTest, ReenteredEvaluationIsRefusedNotEndless) {
  FormulaSheet sheet;
  sheet.checkCircles = false; // a circle that slipped past the resolver
  auto &first = sheet.add("First");
  auto &second = sheet.add("Second");
  sheet.setFormula(first, "Second + 1");
  sheet.setFormula(second, "First * 2");
  EXPECT_EQ(sheet.valueOf(1), 0);
  EXPECT_EQ(first.evaluator.resultStatus(), rsNoValue);
  EXPECT_FALSE(first.evaluator.evaluating());
  EXPECT_FALSE(second.evaluator.evaluating());

  // Without a catching owner the exception leaves evaluate() and the guard is cleared.
  TEvaluator self;
  self.OnGetVarHandle = [](const QString &) -> TVarHandle { return 1; };
  self.OnGetVarName = [](TVarHandle) { return QStringLiteral("Self"); };
  self.OnGetVarValue = [&self](TVarHandle, double &value) {
    value = self.evaluate();
    return true;
  };
  self.setExpression("self+1");
  try {
    self.evaluate();
    FAIL() << "no circular reference reported";
  } catch (const EECircularExpr &e) {
    EXPECT_EQ(e.message(), "Circular reference in expression! (Self+1)");
  }
  EXPECT_FALSE(self.evaluating());
}

TEST(EvaluatorLimitsTest, DeepNestingIsRefusedWithAClearError) {
  TEvaluator evaluator;
  const int n = 100000;
  const QString texts[] = {
      QString(n, '(') + "1" + QString(n, ')'),
      QString("sin(").repeated(n) + "1" + QString(n, ')'),
      QString("-(").repeated(n) + "1" + QString(n, ')'),
      QString("1+").repeated(n) + "1",
      QString("2*").repeated(n) + "1",
      QString("1<").repeated(n) + "1",
      QString("if(1;").repeated(n) + "1" + QString(";0)").repeated(n),
      QString(n, '('),
  };
  for (const QString &text : texts) {
    SCOPED_TRACE(text.left(12).toStdString());
    try {
      evaluator.setExpression(text);
      FAIL() << "accepted";
    } catch (const EETooDeep &e) {
      EXPECT_EQ(e.message(), "Expression nested too deeply");
      EXPECT_GT(e.position(), 0);
    }
    EXPECT_FALSE(evaluator.hasTree());
  }
}

TEST(EvaluatorLimitsTest, FormulasWithinTheLimitsWork) {
  TEvaluator evaluator;
  evaluator.setExpression(QString(150, '(') + "2" + QString(150, ')'));
  EXPECT_EQ(evaluator.evaluate(), 2);
  evaluator.setExpression(QString("1+").repeated(500) + "1");
  EXPECT_EQ(evaluator.evaluate(), 501);
  evaluator.setExpression(QString("abs(").repeated(150) + "-2" + QString(150, ')'));
  EXPECT_EQ(evaluator.evaluate(), 2);
  EXPECT_EQ(evaluator.expression(), QString("abs(").repeated(150) + "-2" + QString(150, ')'));
}

} // namespace
