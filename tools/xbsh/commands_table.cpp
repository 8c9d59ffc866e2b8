// Table commands of the dot prompt: create, open, move, change, list.
#include <cstdlib>
#include <ostream>

#include "dbf4.h"
#include "engine_state.h"
#include "xbase.h"
#include "xbsh.h"

namespace xbsh {

namespace {

// The caller returns true when this fails, so the line counts as handled and no further command
// tries it.
bool RequireTable(const char* operation) { return xb::CheckTable(operation) != nullptr; }

std::string BoolText(bool b) { return b ? ".T." : ".F."; }

// The plain "?" items: a field name or one of the record functions.
std::string PrintPlainItem(const std::string& item) {
    // The record functions are tested before any table check, so they answer even when no table is
    // open. Only field names need a table.
    std::string upper = Upper(Trim(item));
    if (upper == "RECNO()") return std::to_string(xb::RecNo());
    if (upper == "RECCOUNT()") return std::to_string(xb::RecCount());
    if (upper == "FCOUNT()") return std::to_string(xb::FieldCount());
    if (upper == "EOF()") return BoolText(xb::dEOF());
    if (upper == "BOF()") return BoolText(xb::dBOF());
    if (upper == "DELETED()") return BoolText(xb::Deleted());
    if (upper == "LUPDATE()") return xb::LUpdate();
    // The text between "FIELD(" and the last ")" must be a whole number. For example, "FIELD(2)"
    // has size 8, so substr(6, 1) gives "2".
    if (upper.rfind("FIELD(", 0) == 0 && upper.back() == ')') {
        long n = 0;
        if (!ParseWhole(upper.substr(6, upper.size() - 7), &n)) {
            SyntaxError("?");
            return std::string();
        }
        return xb::Field(static_cast<int>(n));
    }
    if (!RequireTable("?")) return std::string();
    int n = xb::FieldNo(upper);
    // FieldNo returns 0 when no field has that name.
    if (n == 0) {
        xb::ReportError(220, "Unrecognized field name [?(" + Trim(item) + ")]");
        return std::string();
    }
    return xb::FieldText(n);
}

// A plain REPLACE value: a quoted text, a number or .T./.F.
void ReplacePlain(int field, const std::string& valueText) {
    // The value is tried as quoted text first, then as .T./.F., then as a number. Text in matching
    // quotes is stored without the quotes.
    std::string v = Trim(valueText);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
        xb::SetFieldText(field, v.substr(1, v.size() - 2));
        return;
    }
    std::string upper = Upper(v);
    if (upper == ".T." || upper == ".F.") {
        xb::SetFieldLogical(field, upper == ".T.");
        return;
    }
    char* end = nullptr;
    double number = std::strtod(v.c_str(), &end);
    // strtod must consume the whole value, so "9.5" is stored and "9x" or an empty value is
    // reported instead.
    if (v.empty() || end == nullptr || *end != 0) {
        xb::ReportError(220, "Invalid value " + v + " [REPLACE]");
        return;
    }
    xb::SetFieldNumber(field, number);
}

bool CreateCommand(Shell&, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "CREATE", &rest)) return false;
    std::string upper = Upper(rest);
    // " FIELDS " needs a blank on each side, so the file name is the text before it and at + 8
    // starts the field list.
    std::size_t at = upper.find(" FIELDS ");
    if (at == std::string::npos) {
        SyntaxError("CREATE");
        return true;
    }
    std::string file = Trim(rest.substr(0, at));
    std::vector<xb::FieldDescriptor> fields;
    std::string outOfRange;
    if (!ParseFieldList(rest.substr(at + 8), "CREATE", &fields, &outOfRange)) {
        // Error 211 is printed here only when ParseFieldList names an out-of-range field.
        // Otherwise nothing is printed at this point.
        if (!outOfRange.empty()) xb::ReportError(211, "Invalid dBASE field definition [CreateDBF]");
        return true;
    }
    xb::CreateDbf(file, fields);
    return true;
}

// Each "name WITH value" pair goes to shell.replaceField, which is either the plain form or the
// expression form. The first failing pair ends the command before xb::Replace runs.
bool ReplaceCommand(Shell& shell, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "REPLACE", &rest)) return false;
    if (!RequireTable("Replace")) return true;
    for (const std::string& pair : SplitItems(rest)) {
        std::string upper = Upper(pair);
        // WITH is looked for in the uppercased copy, and the same offset is then used to cut the
        // original pair. The value starts after the 6 characters of " WITH ".
        std::size_t at = upper.find(" WITH ");
        if (at == std::string::npos) {
            SyntaxError("REPLACE");
            return true;
        }
        std::string name = Trim(pair.substr(0, at));
        int field = xb::FieldNo(name);
        if (field == 0) {
            xb::ReportError(220, "Unrecognized field name [REPLACE(" + name + ")]");
            return true;
        }
        shell.replaceField(field, pair.substr(at + 6));
        if (xb::ErrorCode() != 0) return true;
    }
    xb::Replace();
    return true;
}

// Item values are joined with single blanks. Any error drops the whole line, so only the ERROR
// line appears.
bool PrintCommand(Shell& shell, const std::string& line) {
    std::string rest;
    if (!StartsWithWord(line, "?", &rest)) return false;
    std::string out;
    bool first = true;
    for (const std::string& item : SplitItems(rest)) {
        std::string value = shell.printItem(item);
        if (xb::ErrorCode() != 0) return true;
        if (!first) out += ' ';
        out += value;
        first = false;
    }
    shell.Out() << out << "\n";
    return true;
}

// LIST starts from the top and prints the record number, "*" for a deleted record, then every
// field. It stops at EOF or on the first error and leaves the table at EOF.
bool ListCommand(Shell& shell, const std::string& line) {
    if (!StartsWithWord(line, "LIST")) return false;
    if (!RequireTable("LIST")) return true;
    xb::GoTop();
    int fields = xb::FieldCount();
    while (xb::ErrorCode() == 0 && !xb::dEOF()) {
        std::string out = std::to_string(xb::RecNo()) + " " + (xb::Deleted() ? "*" : " ");
        for (int n = 1; n <= fields; ++n) out += " " + xb::FieldText(n);
        shell.Out() << out << "\n";
        xb::SKIP(1);
    }
    return true;
}

bool DisplayStructure(Shell& shell, const std::string& line) {
    if (!StartsWithWord(line, "DISPLAY STRUCTURE")) return false;
    xb::WorkArea* area = xb::CheckTable("DISPLAY STRUCTURE");
    if (area == nullptr) return true;
    std::ostream& out = shell.Out();
    out << "Records: " << xb::RecCount() << "\n";
    out << "Last update: " << xb::LUpdate() << "\n";
    out << "Header: " << area->headerLength << "\n";
    out << "Record: " << area->recordLength << "\n";
    for (std::size_t i = 0; i < area->fields.size(); ++i) {
        const xb::FieldDescriptor& f = area->fields[i];
        // The int casts make the stream print length and decimals as numbers.
        out << (i + 1) << " " << f.name << " " << f.type << " " << int(f.length) << " " << int(f.decimals) << "\n";
    }
    return true;
}

bool SetCommand(Shell&, const std::string& line) {
    std::string rest;
    if (StartsWithWord(line, "SET DELETED", &rest)) {
        std::string v = Upper(rest);
        // SET DELETED needs an open table, while SET CENTURY and SET DATE do not.
        if (v != "ON" && v != "OFF") SyntaxError("SET DELETED");
        else if (RequireTable("SET DELETED")) xb::SetIgnoreDel(v == "ON");
        return true;
    }
    if (StartsWithWord(line, "SET CENTURY", &rest)) {
        std::string v = Upper(rest);
        if (v != "ON" && v != "OFF") SyntaxError("SET CENTURY");
        else xb::SetCentury(v == "ON");
        return true;
    }
    if (StartsWithWord(line, "SET DATE", &rest)) {
        long code = 0;
        if (!ParseWhole(rest, &code) || code < 0 || code > 8) SyntaxError("SET DATE");
        else xb::SetDateFormat(static_cast<int>(code));
        return true;
    }
    return false;
}

// GO TOP and GO BOTTOM are tested before the plain GO. Otherwise "GO TOP" would be read as GO with
// a count of "TOP" and fail as a syntax error.
bool SimpleCommand(Shell&, const std::string& line) {
    std::string rest;
    long n = 0;
    if (StartsWithWord(line, "USE", &rest)) {
        xb::USE(rest);
    } else if (StartsWithWord(line, "SELECT", &rest)) {
        if (ParseWhole(rest, &n) && n >= 0 && n < 100000) xb::Select(static_cast<int>(n));
        else SyntaxError("SELECT");
    } else if (StartsWithWord(line, "CLOSE ALL")) {
        xb::CloseAll();
    } else if (StartsWithWord(line, "APPEND BLANK")) {
        if (RequireTable("Append")) {
            // The work record is cleared before Append, so APPEND BLANK adds an empty record.
            xb::ClearRecord();
            xb::Append();
        }
    } else if (StartsWithWord(line, "GO TOP") || StartsWithWord(line, "GOTO TOP")) {
        xb::GoTop();
    } else if (StartsWithWord(line, "GO BOTTOM") || StartsWithWord(line, "GOTO BOTTOM")) {
        xb::GoBottom();
    } else if (StartsWithWord(line, "GO", &rest) || StartsWithWord(line, "GOTO", &rest)) {
        // The count is parsed as a long and checked against the int32_t range before the cast.
        if (ParseWhole(rest, &n) && n >= INT32_MIN && n <= INT32_MAX) xb::GO(static_cast<int32_t>(n));
        else SyntaxError("GO");
    } else if (StartsWithWord(line, "SKIP", &rest)) {
        // SKIP without a count moves one record.
        if (rest.empty()) n = 1;
        else if (!ParseWhole(rest, &n) || n < INT32_MIN || n > INT32_MAX) {
            SyntaxError("SKIP");
            return true;
        }
        xb::SKIP(static_cast<int32_t>(n));
    } else if (StartsWithWord(line, "DELETE")) {
        xb::DeleteRec();
    } else if (StartsWithWord(line, "RECALL")) {
        xb::RecallRec();
    } else if (StartsWithWord(line, "PACK")) {
        xb::Pack();
    } else if (StartsWithWord(line, "ZAP")) {
        xb::Zap();
    } else {
        return false;
    }
    return true;
}

}  // namespace

// This sets the plain printItem and replaceField directly. It must therefore run before the
// expression and index commands, which wrap these; running it afterwards would drop their forms.
void RegisterTableCommands(Shell& shell) {
    shell.printItem = PrintPlainItem;
    shell.replaceField = ReplacePlain;
    shell.AddCommand(CreateCommand);
    shell.AddCommand(ReplaceCommand);
    shell.AddCommand(PrintCommand);
    shell.AddCommand(ListCommand);
    shell.AddCommand(DisplayStructure);
    shell.AddCommand(SetCommand);
    shell.AddCommand(SimpleCommand);
}

}  // namespace xbsh
