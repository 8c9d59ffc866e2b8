// Expression commands of the dot prompt: COMPILE, and full expressions in
// "?" items and REPLACE values.
#include <cstdint>
#include <ostream>

#include "dbf4.h"
#include "engine_guards.h"
#include "riradaze.h"
#include "tzcommon.h"
#include "xbsh.h"

namespace xbsh {

void RegisterExpressionCommands(Shell& shell);

namespace {

// COMPILE <expression>: "<type> <width> <decimals> <pool size>".
bool CompileCommand(Shell& shell, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "COMPILE", &rest)) return false;
    xb::CompiledExpr* e = xb::AssignExpr(rest);
    if (e == nullptr) return true;   // the shell prints the ERROR line
    shell.Out() << e->type << ' ' << e->width << ' ' << e->decimals << ' ' << e->poolSize << "\n";
    xb::FreeExpr(e);
    return true;
}

std::string PrintExpression(const std::string& item) {
    xb::CompiledExpr* e = xb::AssignExpr(Trim(item));
    if (e == nullptr) return std::string();
    std::string value = xb::SEvaluate(e);
    xb::FreeExpr(e);
    return value;
}

// The value of an expression stored into field n of the work record.
void ReplaceWithExpression(int field, const std::string& valueText) {
    xb::CompiledExpr* e = xb::AssignExpr(Trim(valueText));
    if (e == nullptr) return;
    const char fieldType = xb::FieldType(field);
    const char type = e->type;
    // A date field also takes a text: the date text of the plain REPLACE.
    const bool fits = (fieldType == 'C' && type == 'C') || ((fieldType == 'N' || fieldType == 'F') && type == 'N') ||
                      (fieldType == 'D' && (type == 'D' || type == 'C')) || (fieldType == 'L' && type == 'L');
    if (!fits) {
        xb::FreeExpr(e);
        xb::ReportError(220, "Data type mismatch [REPLACE(" + xb::Field(field) + ")]");
        return;
    }
    if (type == 'C' || type == 'D') {
        const std::string text = xb::SEvaluate(e);
        if (xb::ErrorCode() == 0) xb::SetFieldText(field, text);
    } else {
        const void* result = xb::Evaluate(e);
        if (xb::ErrorCode() == 0) {
            if (type == 'N') xb::SetFieldNumber(field, *static_cast<const double*>(result));
            else xb::SetFieldLogical(field, *static_cast<const int32_t*>(result) != 0);
        }
    }
    xb::FreeExpr(e);
}

}  // namespace

void RegisterExpressionCommands(Shell& shell) {
    xb::InstallExpressionEngine();
    shell.AddCommand(CompileCommand);
    // The plain items ("?" of a field name, RECNO(), EOF(), FIELD(n), ...)
    // keep their forms; whatever they do not know is an expression.
    auto plain = shell.printItem;
    shell.printItem = [plain](const std::string& item) {
        if (plain) {
            std::string value;
            {
                const xb::ErrorTrapGuard noTrap(false);
                value = plain(item);
            }
            if (xb::ErrorCode() == 0) return value;
            xb::SetErrorCode(0);
        }
        return PrintExpression(item);
    };
    shell.replaceField = ReplaceWithExpression;
}

}  // namespace xbsh
