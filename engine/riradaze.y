/* The grammar of the xBase expression language.
 *
 * LALR(1) with a state stack of at most 150 entries: a deeper nesting fails
 * with "Parser_stack_overflow". Every reduction appends its instructions to
 * the postfix list through the compiler and checks the operand types there;
 * a type mismatch ends the parse at once. The semantic value of an
 * expression is its type letter; of a token, the index the scanner gave it.
 */
%code top {
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
}

%code requires {
namespace xb::expr { class ExprCompiler; }
}

%code provides {
namespace xb::expr {
int xbexpr_lex(int* value, ExprCompiler& compiler);
void xbexpr_error(ExprCompiler& compiler, const char* message);
}
}

%code {
#include "riradaze_internal.h"
using namespace xb;
using namespace xb::expr;
#define YYINITDEPTH 150
#define YYMAXDEPTH 150
}

%define api.prefix {xbexpr_}
%define api.pure full
%define api.value.type {int}
%define api.token.prefix {TOK_}
%parse-param {xb::expr::ExprCompiler& compiler}
%lex-param {xb::expr::ExprCompiler& compiler}

%token NUMBER STRING FIELD TRUE FALSE
%token FUNC0 FUNC1 FUNC2 FUNC3 FUNC4 FUNCSTR
%token EQEQ NE LE GE POW
%token AND OR NOT

%left OR
%left AND
%left '=' NE
%left EQEQ '$'
%left '<' '>' LE GE
%left '+' '-'
%left '*' '/'
%left POW
%precedence NOT UNARY

%%

input
    : expr                      { compiler.Finish(static_cast<char>($1)); }
    ;

expr
    : NUMBER                    { $$ = compiler.Number($1); }
    | STRING                    { $$ = compiler.Literal($1); }
    | FIELD                     { $$ = compiler.Field($1); }
    | TRUE                      { $$ = compiler.Logical(true); }
    | FALSE                     { $$ = compiler.Logical(false); }
    | '(' expr ')'              { $$ = $2; }
    | '-' expr %prec UNARY      { if (!($$ = compiler.Unary(ExprOp::Negate, $2))) YYABORT; }
    | '+' expr %prec UNARY      { if (!($$ = compiler.Unary(ExprOp::Plus, $2))) YYABORT; }
    | NOT expr                  { if (!($$ = compiler.Unary(ExprOp::Not, $2))) YYABORT; }
    | expr POW expr             { if (!($$ = compiler.Binary(ExprOp::Power, $1, $3))) YYABORT; }
    | expr '*' expr             { if (!($$ = compiler.Binary(ExprOp::Multiply, $1, $3))) YYABORT; }
    | expr '/' expr             { if (!($$ = compiler.Binary(ExprOp::Divide, $1, $3))) YYABORT; }
    | expr '+' expr             { if (!($$ = compiler.Binary(ExprOp::Add, $1, $3))) YYABORT; }
    | expr '-' expr             { if (!($$ = compiler.Binary(ExprOp::Subtract, $1, $3))) YYABORT; }
    | expr '<' expr             { if (!($$ = compiler.Binary(ExprOp::Less, $1, $3))) YYABORT; }
    | expr '>' expr             { if (!($$ = compiler.Binary(ExprOp::Greater, $1, $3))) YYABORT; }
    | expr LE expr              { if (!($$ = compiler.Binary(ExprOp::LessEqual, $1, $3))) YYABORT; }
    | expr GE expr              { if (!($$ = compiler.Binary(ExprOp::GreaterEqual, $1, $3))) YYABORT; }
    | expr EQEQ expr            { if (!($$ = compiler.Binary(ExprOp::ExactEqual, $1, $3))) YYABORT; }
    | expr '$' expr             { if (!($$ = compiler.Binary(ExprOp::Contains, $1, $3))) YYABORT; }
    | expr '=' expr             { if (!($$ = compiler.Binary(ExprOp::Equal, $1, $3))) YYABORT; }
    | expr NE expr              { if (!($$ = compiler.Binary(ExprOp::NotEqual, $1, $3))) YYABORT; }
    | expr AND expr             { if (!($$ = compiler.Binary(ExprOp::And, $1, $3))) YYABORT; }
    | expr OR expr              { if (!($$ = compiler.Binary(ExprOp::Or, $1, $3))) YYABORT; }
    | FUNC0 '(' ')'
        { if (!($$ = compiler.Call(static_cast<ExprOp>($1), "", 0))) YYABORT; }
    | FUNC1 '(' expr ')'
        { char t[] = {char($3)};
          if (!($$ = compiler.Call(static_cast<ExprOp>($1), t, 1))) YYABORT; }
    | FUNC2 '(' expr ',' expr ')'
        { char t[] = {char($3), char($5)};
          if (!($$ = compiler.Call(static_cast<ExprOp>($1), t, 2))) YYABORT; }
    | FUNC3 '(' expr ',' expr ',' expr ')'
        { char t[] = {char($3), char($5), char($7)};
          if (!($$ = compiler.Call(static_cast<ExprOp>($1), t, 3))) YYABORT; }
    | FUNC4 '(' expr ',' expr ',' expr ',' expr ')'
        { char t[] = {char($3), char($5), char($7), char($9)};
          if (!($$ = compiler.Call(static_cast<ExprOp>($1), t, 4))) YYABORT; }
    | FUNCSTR '(' expr ')'
        { char t[] = {char($3)};
          if (!($$ = compiler.Call(ExprOp::Str, t, 1))) YYABORT; }
    | FUNCSTR '(' expr ',' expr ')'
        { char t[] = {char($3), char($5)};
          if (!($$ = compiler.Call(ExprOp::Str, t, 2))) YYABORT; }
    | FUNCSTR '(' expr ',' expr ',' expr ')'
        { char t[] = {char($3), char($5), char($7)};
          if (!($$ = compiler.Call(ExprOp::Str, t, 3))) YYABORT; }
    ;

%%

namespace xb::expr {

int xbexpr_lex(int* value, ExprCompiler& compiler) { return compiler.Lex(value); }

void xbexpr_error(ExprCompiler& compiler, const char* message) { compiler.ParserError(message); }

int Parse(ExprCompiler& compiler) { return xbexpr_parse(compiler); }

}  // namespace xb::expr
