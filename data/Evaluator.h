#pragma once
// Formula parser and evaluator of calculated curves. A formula is parsed once
// into an expression tree and evaluated as often as needed (once per row of a
// calculated column). Names are resolved through events, so the evaluator knows
// nothing of columns or constants: its owner answers name -> handle,
// handle -> name and handle -> value.

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

/// Codes of the parse errors (and of the circular-reference error).
enum TExpressionError {
  eeNone = 0,
  eeInvalidChar = 1,
  eeSyntax = 2,
  eeParen = 3,
  eeMissingSeparator = 4,
  eeReal = 5,
  eeInvalidFunc = 6,
  eeUnknownVar = 7,
  eeUnknownParam = 8,
  eeCircular = 9,
  eeTooDeep = 10,
};

/// Base of every formula error; carries the error's place in the text with
/// blanks removed (1-based position, 0 when none) and the number of characters to mark.
class EExpression : public Exception {
public:
  explicit EExpression(const QString &message, int position = 0, int length = 0)
      : Exception(message), position_(position), length_(length) {}
  int position() const { return position_; }
  int length() const { return length_; }

private:
  int position_;
  int length_;
};

KV_DECLARE_EXCEPTION(EEInvalidChar, EExpression)      ///< "Invalid char"
KV_DECLARE_EXCEPTION(EESyntaxErr, EExpression)        ///< "Syntax error"
KV_DECLARE_EXCEPTION(EEParenErr, EExpression)         ///< "Parenteses not matching"
KV_DECLARE_EXCEPTION(EEMissingSeparator, EExpression) ///< "Missing expression separator \";\""
KV_DECLARE_EXCEPTION(EERealErr, EExpression)          ///< "Invalid floating point value"
KV_DECLARE_EXCEPTION(EEInvalidFunc, EExpression)      ///< "Invalid function"
KV_DECLARE_EXCEPTION(EEUnknownVar, EExpression)       ///< "Unknown variable or constant"
KV_DECLARE_EXCEPTION(EEUnknownParam, EExpression)     ///< "Unknown parameter"
/// "Circular reference in expression! (%s)": raised by a guarded evaluation
/// that is re-entered, and by a parse whose resolver answers kCircularReference.
KV_DECLARE_EXCEPTION(EECircularExpr, EExpression)
/// "Expression nested too deeply": the parser's limit on nesting and tree height.
KV_DECLARE_EXCEPTION(EETooDeep, EExpression)

/// Handles of variables and parameters as the owner answers them; 0 = not found.
using TVarHandle = std::intptr_t;

enum TResultStatus { rsNotEvaluated = 0, rsValid = 1, rsNoValue = 2, rsInvalid = 3 };

class TEvaluator {
public:
  /// A resolver answers this handle for a name that refers back to the
  /// formula's owner (directly or through other formulas): the parse fails
  /// with EECircularExpr at that name.
  static constexpr TVarHandle kCircularReference = -1;
  /// Limits that keep parsing, evaluation and writing the text on a bounded stack.
  static constexpr int kMaxNesting = 200;     ///< nested parentheses and function calls
  static constexpr int kMaxTreeHeight = 1000; ///< levels of the expression tree

  /// Function argument kinds.
  enum TFunctionKind { fkOneExpr = 0, fkTwoExpr = 1, fkThreeExpr = 2, fkParam = 3 };

  TEvaluator();
  ~TEvaluator();
  TEvaluator(const TEvaluator &) = delete;
  TEvaluator &operator=(const TEvaluator &) = delete;

  /// Parses a formula. On failure the tree is freed, the failed text, error
  /// position and length are kept and the matching EExpression is raised; an
  /// empty text gives no tree and no error.
  void setExpression(const QString &text);
  /// The failed text when the last parse failed, else the canonical text of the tree.
  QString expression() const;

  /// Evaluates the tree and sets resultStatus(). A re-entered evaluation (a
  /// formula that reaches itself through other formulas) raises EECircularExpr;
  /// every other failure is expressed in the status. Non-finite results answer 0.
  double evaluate();
  TResultStatus resultStatus() const { return resultStatus_; }
  bool evaluating() const { return evaluating_; }

  /// True when the root is a comparison (the owner treats such a formula as digital).
  bool isComparison() const;
  bool hasTree() const { return root_ != nullptr; }

  /// The text of the last failed parse (blanks removed, case kept); empty after a success.
  const QString &expressionText() const { return expressionText_; }
  int errorPosition() const { return errorPosition_; }
  int errorLength() const { return errorLength_; }

  /// Every variable handle, and every parameter handle, the tree refers to (each once).
  std::vector<TVarHandle> variableHandles() const;
  std::vector<TVarHandle> parameterHandles() const;

  /// The names of the function table, in table order.
  static QStringList functionNames();
  /// "name(@)", "name(@;@)", ... or with words "name(expr;expr)", "name(ref)";
  /// empty for an unknown name.
  static QString functionTemplate(const QString &name, bool withWords);

  /// Copies the other's events and sets its expression (parse errors swallowed).
  void assign(const TEvaluator &other);

  std::function<TVarHandle(const QString &name)> OnGetVarHandle;
  std::function<QString(TVarHandle handle)> OnGetVarName;
  /// Answers false when the variable has no value for the row being evaluated.
  std::function<bool(TVarHandle handle, double &value)> OnGetVarValue;
  std::function<TVarHandle(const QString &name)> OnGetParamHandle;
  std::function<QString(TVarHandle handle)> OnGetParamName;

  struct Node;

private:
  std::unique_ptr<Node> root_;
  QString expressionText_;
  int errorPosition_ = 0;
  int errorLength_ = 0;
  TResultStatus resultStatus_ = rsNotEvaluated;
  bool evaluating_ = false;
};

} // namespace kv
