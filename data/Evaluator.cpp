#include "data/Evaluator.h"

#include "platform/Format.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace kv {

namespace {

constexpr QChar kPilcrow(0x00B6);
constexpr QChar kMiddleDot(0x00B7);

enum TOperator { opAdd, opSub, opMul, opDiv, opPow, opEq, opLess, opLessEq, opGreater, opGreaterEq, opNotEq };

const char *const kOperatorSymbols[] = {"+", "-", "\u00B7", "/", "^", "=", "<", "<=", ">", ">=", "<>"};

int operatorPriority(int op) {
  switch (op) {
  case opAdd:
  case opSub:
    return 1;
  case opMul:
  case opDiv:
    return 2;
  case opPow:
    return 3;
  default:
    return 0;
  }
}

long double sgn(long double x) {
  return x > 0 ? 1.0L : (x == 0 ? 0.0L : -1.0L);
}
long double frac(long double x) {
  return x - std::trunc(x);
}

struct TFunctionInfo {
  const char *name;
  TEvaluator::TFunctionKind kind;
  long double (*procedure)(long double); ///< kind 0 only; "if" and "noneif" are evaluated inline
};

long double fnAbs(long double x) {
  return std::fabs(x);
}
long double fnSqrt(long double x) {
  return std::sqrt(x);
}
long double fnExp(long double x) {
  return std::exp(x);
}
long double fnLg(long double x) {
  return std::log10(x);
}
long double fnLn(long double x) {
  return std::log(x);
}
long double fnSin(long double x) {
  return std::sin(x);
}
long double fnCos(long double x) {
  return std::cos(x);
}
long double fnTan(long double x) {
  return std::tan(x);
}
long double fnAsin(long double x) {
  return std::asin(x);
}
long double fnAcos(long double x) {
  return std::acos(x);
}
long double fnAtan(long double x) {
  return std::atan(x);
}
long double fnInt(long double x) {
  return std::trunc(x);
}

constexpr int kFunctionIf = 14;
constexpr int kFunctionNoneIf = 15;

const TFunctionInfo kFunctions[] = {
    {"abs", TEvaluator::fkOneExpr, fnAbs},    {"sqrt", TEvaluator::fkOneExpr, fnSqrt},
    {"exp", TEvaluator::fkOneExpr, fnExp},    {"lg", TEvaluator::fkOneExpr, fnLg},
    {"ln", TEvaluator::fkOneExpr, fnLn},      {"sin", TEvaluator::fkOneExpr, fnSin},
    {"cos", TEvaluator::fkOneExpr, fnCos},    {"tan", TEvaluator::fkOneExpr, fnTan},
    {"asin", TEvaluator::fkOneExpr, fnAsin},  {"acos", TEvaluator::fkOneExpr, fnAcos},
    {"atan", TEvaluator::fkOneExpr, fnAtan},  {"int", TEvaluator::fkOneExpr, fnInt},
    {"frac", TEvaluator::fkOneExpr, frac},    {"sgn", TEvaluator::fkOneExpr, sgn},
    {"if", TEvaluator::fkThreeExpr, nullptr}, {"noneif", TEvaluator::fkTwoExpr, nullptr},
};
constexpr int kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]);

int findFunction(const QString &name) {
  for (int i = 0; i < kFunctionCount; ++i)
    if (name.compare(QLatin1String(kFunctions[i].name), Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString errorMessage(TExpressionError code, const QString &text) {
  switch (code) {
  case eeInvalidChar:
    return QStringLiteral("Invalid char");
  case eeSyntax:
    return QStringLiteral("Syntax error");
  case eeParen:
    return QStringLiteral("Parenteses not matching");
  case eeMissingSeparator:
    return QStringLiteral("Missing expression separator \";\"");
  case eeReal:
    return QStringLiteral("Invalid floating point value");
  case eeInvalidFunc:
    return QStringLiteral("Invalid function");
  case eeUnknownVar:
    return QStringLiteral("Unknown variable or constant");
  case eeUnknownParam:
    return QStringLiteral("Unknown parameter");
  case eeCircular:
    return QStringLiteral("Circular reference in expression! (%1)").arg(text);
  case eeTooDeep:
    return QStringLiteral("Expression nested too deeply");
  case eeNone:
    break;
  }
  return QString();
}

[[noreturn]] void raiseError(TExpressionError code, const QString &text, int position, int length) {
  const QString message = errorMessage(code, text);
  switch (code) {
  case eeInvalidChar:
    throw EEInvalidChar(message, position, length);
  case eeSyntax:
    throw EESyntaxErr(message, position, length);
  case eeParen:
    throw EEParenErr(message, position, length);
  case eeMissingSeparator:
    throw EEMissingSeparator(message, position, length);
  case eeReal:
    throw EERealErr(message, position, length);
  case eeInvalidFunc:
    throw EEInvalidFunc(message, position, length);
  case eeUnknownVar:
    throw EEUnknownVar(message, position, length);
  case eeUnknownParam:
    throw EEUnknownParam(message, position, length);
  case eeCircular:
    throw EECircularExpr(message, position, length);
  case eeTooDeep:
  case eeNone:
    break;
  }
  throw EETooDeep(message, position, length);
}

bool isLetterLike(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || u == '_' || u == 0xB6 || u == 0xE4 || u == 0xE5 || u == 0xF6 || u == 0xFC;
}
bool isDigit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}
bool isNameStart(QChar c) {
  return isLetterLike(c) || c == QLatin1Char('"');
}
bool isNameChar(QChar c) {
  return isNameStart(c) || isDigit(c);
}

/// Blanks (character 32) outside double-quoted parts are dropped.
QString removeBlanks(const QString &text) {
  QString result;
  result.reserve(text.size());
  bool quoted = false;
  for (QChar c : text) {
    if (c == QLatin1Char('"'))
      quoted = !quoted;
    if (c == QLatin1Char(' ') && !quoted)
      continue;
    result.append(c);
  }
  return result;
}

/// Lower case character by character, so that positions stay those of the original text.
QString lowerCase(const QString &text) {
  QString result = text;
  for (QChar &c : result)
    c = c.toLower();
  return result;
}

} // namespace

struct TEvaluator::Node {
  enum Kind { nkConstant, nkVariable, nkNegation, nkFunction, nkOperator };
  enum Origin { coNumber, coPi, coE };

  explicit Node(Kind k) : kind(k) {}

  Kind kind;
  Origin origin = coNumber;
  long double value = 0;
  TVarHandle handle = 0; ///< variable, or parameter of a parameter function
  int function = -1;
  int op = 0;
  bool comparison = false;
  std::unique_ptr<Node> child[3];
  int height = 1;
};

namespace {

using Node = TEvaluator::Node;
using NodePtr = std::unique_ptr<Node>;

/// Recursive-descent parser over the prepared text (blanks removed, lower case).
/// The current character is checked when the reader reaches it; past the end
/// the reader sees a line feed.
class Parser {
public:
  Parser(const QString &text, const QString &originalText, const TEvaluator &evaluator)
      : text_(text), originalText_(originalText), evaluator_(evaluator),
        decimal_(formatSettings().decimalSeparator.toLower()) {}

  NodePtr parse() {
    check();
    NodePtr root = comparison();
    if (!atEnd())
      fail(current() == QLatin1Char(')') ? eeParen : eeSyntax, pos_, 1);
    return root;
  }

private:
  bool atEnd() const { return pos_ >= text_.size(); }
  QChar current() const { return atEnd() ? QChar(u'\n') : text_[pos_]; }

  bool isAllowed(QChar c) const {
    if (isNameChar(c) || isDigit(c) || c == decimal_ || c == kMiddleDot)
      return true;
    switch (c.unicode()) {
    case '*':
    case '+':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '^':
    case '(':
    case ')':
    case ';':
      return true;
    default:
      return false;
    }
  }

  void check() const {
    if (!atEnd() && !isAllowed(text_[pos_]))
      fail(eeInvalidChar, pos_, 1);
  }
  void advance() {
    ++pos_;
    check();
  }

  [[noreturn]] void fail(TExpressionError code, int index, int length) const {
    raiseError(code, originalText_, index + 1, length);
  }

  NodePtr makeNode(Node::Kind kind, NodePtr a = nullptr, NodePtr b = nullptr, NodePtr c = nullptr) {
    auto node = std::make_unique<Node>(kind);
    int height = 0;
    for (NodePtr *child : {&a, &b, &c})
      if (*child)
        height = std::max(height, (*child)->height);
    node->height = height + 1;
    if (node->height > TEvaluator::kMaxTreeHeight)
      fail(eeTooDeep, pos_, 1);
    node->child[0] = std::move(a);
    node->child[1] = std::move(b);
    node->child[2] = std::move(c);
    return node;
  }

  NodePtr makeOperator(int op, NodePtr left, NodePtr right) {
    NodePtr node = makeNode(Node::nkOperator, std::move(left), std::move(right));
    node->op = op;
    node->comparison = op >= opEq;
    return node;
  }

  NodePtr comparison() {
    if (++depth_ > TEvaluator::kMaxNesting)
      fail(eeTooDeep, pos_, 1);
    NodePtr left = sum();
    for (;;) {
      int op;
      if (current() == QLatin1Char('=')) {
        op = opEq;
        advance();
      } else if (current() == QLatin1Char('<')) {
        advance();
        if (current() == QLatin1Char('=')) {
          op = opLessEq;
          advance();
        } else if (current() == QLatin1Char('>')) {
          op = opNotEq;
          advance();
        } else {
          op = opLess;
        }
      } else if (current() == QLatin1Char('>')) {
        advance();
        if (current() == QLatin1Char('=')) {
          op = opGreaterEq;
          advance();
        } else {
          op = opGreater;
        }
      } else {
        break;
      }
      left = makeOperator(op, std::move(left), sum());
    }
    --depth_;
    return left;
  }

  NodePtr sum() {
    NodePtr left = term();
    while (current() == QLatin1Char('+') || current() == QLatin1Char('-')) {
      const int op = current() == QLatin1Char('+') ? opAdd : opSub;
      advance();
      left = makeOperator(op, std::move(left), term());
    }
    return left;
  }

  NodePtr term() {
    NodePtr left = power();
    while (current() == QLatin1Char('*') || current() == kMiddleDot || current() == QLatin1Char('/')) {
      const int op = current() == QLatin1Char('/') ? opDiv : opMul;
      advance();
      left = makeOperator(op, std::move(left), power());
    }
    return left;
  }

  NodePtr power() {
    NodePtr left = unary();
    if (current() == QLatin1Char('^')) {
      advance();
      left = makeOperator(opPow, std::move(left), unary());
    }
    return left;
  }

  NodePtr unary() {
    if (current() == QLatin1Char('-')) {
      advance();
      return makeNode(Node::nkNegation, primary());
    }
    return primary();
  }

  NodePtr primary() {
    const QChar c = current();
    if (!atEnd() && (isDigit(c) || c == decimal_))
      return number();
    if (c == QLatin1Char('(')) {
      advance();
      NodePtr node = comparison();
      if (current() != QLatin1Char(')'))
        fail(eeParen, pos_, 1);
      advance();
      return node;
    }
    if (!atEnd() && isNameStart(c))
      return name();
    fail(eeSyntax, pos_, 1);
  }

  NodePtr number() {
    const int start = pos_;
    while (!atEnd() && (isDigit(current()) || current() == decimal_))
      advance();
    if (current() == QLatin1Char('e')) {
      advance();
      if (current() == QLatin1Char('+') || current() == QLatin1Char('-'))
        advance();
      while (!atEnd() && isDigit(current()))
        advance();
    }
    const int length = pos_ - start;
    std::string token;
    token.reserve(length);
    for (int i = start; i < pos_; ++i)
      token.push_back(text_[i] == decimal_ ? '.' : static_cast<char>(text_[i].unicode()));
    long double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
      fail(eeReal, start, length);
    NodePtr node = makeNode(Node::nkConstant);
    node->value = value;
    return node;
  }

  /// Reads a quoted or plain name; answers whether it was quoted.
  bool readName(QString &name) {
    if (current() == QLatin1Char('"')) {
      const int begin = pos_ + 1;
      int end = begin;
      while (end < text_.size() && text_[end] != QLatin1Char('"'))
        ++end;
      name = text_.mid(begin, end - begin);
      pos_ = end < text_.size() ? end + 1 : end;
      check();
      return true;
    }
    const int begin = pos_;
    while (!atEnd() && isNameChar(current()))
      advance();
    name = text_.mid(begin, pos_ - begin);
    return false;
  }

  TVarHandle resolve(const std::function<TVarHandle(const QString &)> &resolver, const QString &name,
                     TExpressionError notFound, int start) {
    const TVarHandle handle = resolver ? resolver(name) : 0;
    if (handle == TEvaluator::kCircularReference)
      fail(eeCircular, start, pos_ - start);
    if (handle == 0)
      fail(notFound, start, pos_ - start);
    return handle;
  }

  NodePtr name() {
    const int start = pos_;
    QString text;
    const bool quoted = readName(text);
    if (!quoted) {
      if (text == QLatin1String("e") && current() == QLatin1Char('^')) {
        advance();
        text = QStringLiteral("e^");
      } else if (text == QLatin1String("pi")) {
        text = QString(kPilcrow);
      }
    }
    if (current() == QLatin1Char('(')) {
      const int function = findFunction(text);
      if (function < 0)
        fail(eeInvalidFunc, start, pos_ - start);
      return call(function);
    }
    if (!quoted && text == QString(kPilcrow)) {
      NodePtr node = makeNode(Node::nkConstant);
      node->origin = Node::coPi;
      node->value = std::numbers::pi_v<long double>;
      return node;
    }
    if (!quoted && text == QLatin1String("e^")) {
      NodePtr node = makeNode(Node::nkConstant);
      node->origin = Node::coE;
      node->value = std::numbers::e_v<long double>;
      return node;
    }
    const TVarHandle handle = resolve(evaluator_.OnGetVarHandle, text, eeUnknownVar, start);
    NodePtr node = makeNode(Node::nkVariable);
    node->handle = handle;
    return node;
  }

  NodePtr call(int function) {
    advance(); // "("
    NodePtr a, b, c;
    TVarHandle parameter = 0;
    switch (kFunctions[function].kind) {
    case TEvaluator::fkOneExpr:
      a = comparison();
      break;
    case TEvaluator::fkTwoExpr:
      try {
        a = comparison();
      } catch (const EETooDeep &) {
        throw;
      } catch (const EECircularExpr &) {
        throw;
      } catch (const EExpression &e) {
        raiseError(eeMissingSeparator, originalText_, e.position(), e.length());
      }
      if (current() == QLatin1Char(';'))
        advance();
      b = comparison();
      break;
    case TEvaluator::fkThreeExpr:
      a = comparison();
      if (current() != QLatin1Char(';'))
        fail(eeMissingSeparator, pos_, 1);
      advance();
      b = comparison();
      if (current() != QLatin1Char(';'))
        fail(eeMissingSeparator, pos_, 1);
      advance();
      c = comparison();
      break;
    case TEvaluator::fkParam: {
      const int start = pos_;
      QString text;
      if (current() == QLatin1Char('"') || (!atEnd() && isNameStart(current())))
        readName(text);
      parameter = resolve(evaluator_.OnGetParamHandle, text, eeUnknownParam, start);
      break;
    }
    }
    if (current() != QLatin1Char(')'))
      fail(eeParen, pos_, 1);
    advance();
    NodePtr node = makeNode(Node::nkFunction, std::move(a), std::move(b), std::move(c));
    node->function = function;
    node->handle = parameter;
    return node;
  }

  const QString &text_;
  const QString &originalText_;
  const TEvaluator &evaluator_;
  const QChar decimal_;
  int pos_ = 0;
  int depth_ = 0;
};

/// Evaluation state: the first failure stops further work, every later node yields 0.
struct EvalState {
  const TEvaluator &evaluator;
  bool invalid = false;
  bool noValue = false;
  bool failed() const { return invalid || noValue; }
  long double checked(long double value) {
    if (std::isfinite(value))
      return value;
    invalid = true;
    return 0;
  }
};

long double power(long double left, long double right, EvalState &state) {
  if (left == 0) {
    if (right != 0)
      return 0;
    state.invalid = true; // 0^0
    return 0;
  }
  if (right == 0)
    return 1;
  // Integral exponents, also of negative bases, go through the library's pow
  // (exact by squaring), so a huge exponent costs no more than a small one.
  if (right != std::trunc(right) && left < 0) {
    state.invalid = true;
    return 0;
  }
  return state.checked(std::pow(left, right));
}

long double evaluateNode(const Node *node, EvalState &state) {
  if (state.failed())
    return 0;
  switch (node->kind) {
  case Node::nkConstant:
    return node->value;
  case Node::nkVariable: {
    if (!state.evaluator.OnGetVarValue)
      return 0;
    double value = 0;
    if (!state.evaluator.OnGetVarValue(node->handle, value)) {
      state.noValue = true;
      return 0;
    }
    return state.checked(value);
  }
  case Node::nkNegation:
    return -evaluateNode(node->child[0].get(), state);
  case Node::nkFunction: {
    const long double first = evaluateNode(node->child[0].get(), state);
    if (state.failed())
      return 0;
    if (node->function == kFunctionIf)
      return evaluateNode(node->child[first > 0 ? 1 : 2].get(), state);
    if (node->function == kFunctionNoneIf) {
      if (first >= 1) {
        state.invalid = true; // "SetValueInvalid"
        return 0;
      }
      return evaluateNode(node->child[1].get(), state);
    }
    const auto procedure = kFunctions[node->function].procedure;
    return procedure ? state.checked(procedure(first)) : 0;
  }
  case Node::nkOperator: {
    const long double left = evaluateNode(node->child[0].get(), state);
    const long double right = evaluateNode(node->child[1].get(), state);
    if (state.failed())
      return 0;
    switch (node->op) {
    case opAdd:
      return state.checked(left + right);
    case opSub:
      return state.checked(left - right);
    case opMul:
      return state.checked(left * right);
    case opDiv:
      return right == 0 ? 0 : state.checked(left / right);
    case opPow:
      return power(left, right, state);
    case opEq:
      return left == right ? 1 : 0;
    case opLess:
      return left < right ? 1 : 0;
    case opLessEq:
      return left <= right ? 1 : 0;
    case opGreater:
      return left > right ? 1 : 0;
    case opGreaterEq:
      return left >= right ? 1 : 0;
    case opNotEq:
      return left != right ? 1 : 0;
    }
    return 0;
  }
  }
  return 0;
}

// ---- canonical text ----

bool isPlainNameChar(QChar c, bool first) {
  const char16_t u = c.unicode();
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_')
    return true;
  switch (u) {
  case 0xB6:
  case 0xC4:
  case 0xC5:
  case 0xD6:
  case 0xDC:
  case 0xE4:
  case 0xE5:
  case 0xF6:
  case 0xFC:
    return true;
  default:
    return !first && u >= '0' && u <= '9';
  }
}

/// A name is written plainly only when it reads back as the same plain name
/// and is not one of the names the parser turns into a constant.
QString quotedName(const QString &name) {
  bool plain = !name.isEmpty();
  for (int i = 0; plain && i < name.size(); ++i)
    plain = isPlainNameChar(name[i], i == 0);
  if (plain) {
    const QString lower = lowerCase(name);
    plain = lower != QLatin1String("pi") && lower != QLatin1String("e") && lower != QString(kPilcrow);
  }
  return plain ? name : QLatin1Char('"') + name + QLatin1Char('"');
}

/// General format with as many significant digits as the value needs to read
/// back unchanged (at least 6): fixed notation for decimal exponents -4 to
/// digits - 1, else mantissa, "E" and the exponent without plus sign or leading zeros.
QString formatNumber(long double value) {
  if (value == 0)
    return QStringLiteral("0");
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific);
  const std::string shortest(buffer, result.ptr);
  const std::size_t ePos = shortest.find('e');
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i)
    if (shortest[i] != '.')
      digits.push_back(shortest[i]);
  const int exponent = std::stoi(shortest.substr(ePos + 1));
  const int precision = std::max<int>(6, static_cast<int>(digits.size()));
  const QChar decimal = formatSettings().decimalSeparator;

  QString text = value < 0 ? QStringLiteral("-") : QString();
  const int count = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent < precision) {
    if (exponent >= 0) {
      for (int i = 0; i <= exponent; ++i)
        text += QLatin1Char(i < count ? digits[i] : '0');
      if (count > exponent + 1) {
        text += decimal;
        text += QString::fromLatin1(digits.data() + exponent + 1, count - exponent - 1);
      }
    } else {
      text += QLatin1Char('0');
      text += decimal;
      text += QString(-exponent - 1, QLatin1Char('0'));
      text += QString::fromLatin1(digits.data(), count);
    }
  } else {
    text += QLatin1Char(digits[0]);
    if (count > 1) {
      text += decimal;
      text += QString::fromLatin1(digits.data() + 1, count - 1);
    }
    text += QLatin1Char('E');
    text += QString::number(exponent);
  }
  return text;
}

QString nodeText(const Node *node, const TEvaluator &evaluator) {
  switch (node->kind) {
  case Node::nkConstant:
    if (node->origin == Node::coPi)
      return QString(kPilcrow);
    if (node->origin == Node::coE)
      return QStringLiteral("e^");
    return formatNumber(node->value);
  case Node::nkVariable:
    return quotedName(evaluator.OnGetVarName ? evaluator.OnGetVarName(node->handle) : QString());
  case Node::nkNegation: {
    const Node *child = node->child[0].get();
    const QString text = nodeText(child, evaluator);
    // Any operator below a negation keeps its parentheses: "-a^2" and "-a<b"
    // would read back as (-a)^2 and (-a)<b.
    if (child->kind == Node::nkOperator || child->kind == Node::nkNegation)
      return QStringLiteral("-(") + text + QLatin1Char(')');
    return QLatin1Char('-') + text;
  }
  case Node::nkFunction: {
    const TFunctionInfo &info = kFunctions[node->function];
    QString text = QLatin1String(info.name) + QLatin1Char('(');
    if (info.kind == TEvaluator::fkParam) {
      text += quotedName(evaluator.OnGetParamName ? evaluator.OnGetParamName(node->handle) : QString());
    } else {
      for (int i = 0; i < 3 && node->child[i]; ++i) {
        if (i > 0)
          text += QLatin1Char(';');
        text += nodeText(node->child[i].get(), evaluator);
      }
    }
    return text + QLatin1Char(')');
  }
  case Node::nkOperator: {
    const int priority = operatorPriority(node->op);
    const Node *left = node->child[0].get();
    const Node *right = node->child[1].get();
    QString leftText = nodeText(left, evaluator);
    QString rightText = nodeText(right, evaluator);
    const bool leftParens =
        (left->kind == Node::nkOperator && (operatorPriority(left->op) < priority || node->op == opPow)) ||
        (left->kind == Node::nkNegation && priority >= 2);
    // A right operand of the same priority keeps its parentheses for every
    // operator, so that a+(b+c) is not rewritten into (a+b)+c.
    const bool rightParens = (right->kind == Node::nkOperator && operatorPriority(right->op) <= priority) ||
                             (right->kind == Node::nkNegation && node->op != opPow);
    if (leftParens)
      leftText = QLatin1Char('(') + leftText + QLatin1Char(')');
    if (rightParens)
      rightText = QLatin1Char('(') + rightText + QLatin1Char(')');
    return leftText + QString::fromUtf8(kOperatorSymbols[node->op]) + rightText;
  }
  }
  return QString();
}

void collectHandles(const Node *node, bool parameters, std::vector<TVarHandle> &handles) {
  if (!node)
    return;
  const bool wanted =
      parameters ? node->kind == Node::nkFunction && kFunctions[node->function].kind == TEvaluator::fkParam
                 : node->kind == Node::nkVariable;
  if (wanted && std::find(handles.begin(), handles.end(), node->handle) == handles.end())
    handles.push_back(node->handle);
  for (const NodePtr &child : node->child)
    collectHandles(child.get(), parameters, handles);
}

} // namespace

TEvaluator::TEvaluator() = default;
TEvaluator::~TEvaluator() = default;

void TEvaluator::setExpression(const QString &text) {
  const QString stripped = removeBlanks(text);
  root_.reset();
  resultStatus_ = rsNotEvaluated;
  try {
    if (!stripped.isEmpty())
      root_ = Parser(lowerCase(stripped), stripped, *this).parse();
  } catch (const EExpression &e) {
    expressionText_ = stripped;
    errorPosition_ = e.position();
    errorLength_ = e.length();
    throw;
  }
  expressionText_.clear();
  errorPosition_ = 0;
  errorLength_ = 0;
}

QString TEvaluator::expression() const {
  if (!expressionText_.isEmpty())
    return expressionText_;
  return root_ ? nodeText(root_.get(), *this) : QString();
}

double TEvaluator::evaluate() {
  if (evaluating_)
    raiseError(eeCircular, expression(), 0, 0);
  if (!root_) {
    resultStatus_ = rsNotEvaluated;
    return 0;
  }
  struct Guard {
    bool &flag;
    explicit Guard(bool &f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(evaluating_);

  EvalState state{*this};
  const long double value = evaluateNode(root_.get(), state);
  // A result beyond the range of the answer is an overflow like any other.
  if (!state.failed() && !(std::fabs(value) <= DBL_MAX))
    state.invalid = true;
  if (state.invalid) {
    resultStatus_ = rsInvalid;
    return 0;
  }
  if (state.noValue) {
    resultStatus_ = rsNoValue;
    return 0;
  }
  resultStatus_ = rsValid;
  return static_cast<double>(value);
}

bool TEvaluator::isComparison() const {
  return root_ && root_->kind == Node::nkOperator && root_->comparison;
}

std::vector<TVarHandle> TEvaluator::variableHandles() const {
  std::vector<TVarHandle> handles;
  collectHandles(root_.get(), false, handles);
  return handles;
}

std::vector<TVarHandle> TEvaluator::parameterHandles() const {
  std::vector<TVarHandle> handles;
  collectHandles(root_.get(), true, handles);
  return handles;
}

QStringList TEvaluator::functionNames() {
  QStringList names;
  for (const TFunctionInfo &info : kFunctions)
    names.append(QLatin1String(info.name));
  return names;
}

QString TEvaluator::functionTemplate(const QString &name, bool withWords) {
  const int function = findFunction(name);
  if (function < 0)
    return QString();
  const char *pattern = "";
  switch (kFunctions[function].kind) {
  case fkOneExpr:
    pattern = withWords ? "expr" : "@";
    break;
  case fkTwoExpr:
    pattern = withWords ? "expr;expr" : "@;@";
    break;
  case fkThreeExpr:
    pattern = withWords ? "expr;expr;expr" : "@;@;@";
    break;
  case fkParam:
    pattern = withWords ? "ref" : "@";
    break;
  }
  return QLatin1String(kFunctions[function].name) + QLatin1Char('(') + QLatin1String(pattern) +
         QLatin1Char(')');
}

void TEvaluator::assign(const TEvaluator &other) {
  OnGetVarHandle = other.OnGetVarHandle;
  OnGetVarName = other.OnGetVarName;
  OnGetVarValue = other.OnGetVarValue;
  OnGetParamHandle = other.OnGetParamHandle;
  OnGetParamName = other.OnGetParamName;
  try {
    setExpression(other.expression());
  } catch (const EExpression &) {
  }
}

} // namespace kv
