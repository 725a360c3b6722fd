// SQL translator: expressions, functions and date-time values (TODAY,
// CURRENT with a qualifier, EXTEND, LENGTH, ROWID, MATCHES, UNIQUE and
// column substrings).
//
// EXTEND and CURRENT share one template per (dialect, start unit, end unit,
// fraction digits): a format text in which "%s" stands for the value and
// "%%" for a percent sign. The templates follow a few regular shapes per
// dialect and are built from those shapes; DB2 and SAP HANA cut the value's
// character form at fixed places and are kept as tables.
#include <strings.h>

#include <cstring>
#include <string>

#include "SqlTranslator_scan.h"

namespace sqlt {

namespace {

// YEAR .. FRACTION are 1 .. 7; tables below are indexed from 0.
const char* const kDb2[7][7] = {
    {"timestamp(substr(char(%s),1,4)||'-01-01-00.00.00')", "timestamp(substr(char(%s),1,7)||'-01-00.00.00')",
     "timestamp(substr(char(%s),1,10)||'-00.00.00')", "timestamp(substr(char(%s),1,13)||'.00.00')",
     "timestamp(substr(char(%s),1,16)||'.00')", "timestamp(substr(char(%s),1,19))", "%s"},
    {nullptr, "timestamp('1900-'||substr(char(%s),6,2)||'-01-00.00.00')",
     "timestamp('1900-'||substr(char(%s),6,5)||'-00.00.00')", "timestamp('1900-'||substr(char(%s),6,8)||'.00.00')",
     "timestamp('1900-'||substr(char(%s),6,11)||'.00')", "timestamp('1900-'||substr(char(%s),6,14))",
     "timestamp('1900-'||substr(char(%s),6,21))"},
    {nullptr, nullptr, "timestamp('1900-01-'||substr(char(%s),9,2)||'-00.00.00')",
     "timestamp('1900-01-'||substr(char(%s),9,5)||'.00.00')", "timestamp('1900-01-'||substr(char(%s),9,8)||'.00')",
     "timestamp('1900-01-'||substr(char(%s),9,11))", "timestamp('1900-01-'||substr(char(%s),9,18))"},
    {nullptr, nullptr, nullptr, "time(substr(char(%s),1,2)||'.00.00')", "time(substr(char(%s),1,5)||'.00')", "%s",
     "timestamp('1900-01-01-'||substr(char(%s),12,15))"},
    {nullptr, nullptr, nullptr, nullptr, "time('00.'||substr(char(%s),4,2)||'.00')",
     "time('00.'||substr(char(%s),4,5))", "timestamp('1900-01-01-00.'||substr(char(%s),15,12))"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, "time('00.00.'||substr(char(%s),7,2))",
     "timestamp('1900-01-01-00.00.'||substr(char(%s),18,9))"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "timestamp('1900-01-01-00.00.00.'||substr(char(%s),21,6))"},
};

// Rows are the start unit and columns the end unit, so the cell for DAY TO HOUR is [2][3]. Cells
// whose end comes before the start are null, and extendTemplate builds a std::string from the
// cell, which must not be null; a lookup therefore needs end >= start. In the rows from HOUR on,
// ends up to SECOND cut the text of a time value (places 1, 4 and 7), while the FRACTION column
// cuts the text of a timestamp (places 12, 15, 18 and 21). currentExpression picks its value type
// to match.
const char* const kHana[7][7] = {
    {"to_seconddate(substr(to_char(%s),1,4)||'-01-01 00:00:00')",
     "to_seconddate(substr(to_char(%s),1,7)||'-01 00:00:00')", "to_seconddate(substr(to_char(%s),1,10)||' 00:00:00')",
     "to_seconddate(substr(to_char(%s),1,13)||':00:00')", "to_seconddate(substr(to_char(%s),1,16)||':00')",
     "to_seconddate(substr(to_char(%s),1,19))", "to_timestamp(substr(to_char(%s),1,26))"},
    {nullptr, "to_seconddate('1900-'||substr(to_char(%s),6,2)||'-01 00:00:00')",
     "to_seconddate('1900-'||substr(to_char(%s),6,5)||' 00:00:00')",
     "to_seconddate('1900-'||substr(to_char(%s),6,8)||':00:00')",
     "to_seconddate('1900-'||substr(to_char(%s),6,11)||':00')", "to_seconddate('1900-'||substr(to_char(%s),6,14))",
     "to_timestamp('1900-'||substr(to_char(%s),6,21))"},
    {nullptr, nullptr, "to_seconddate('1900-01-'||substr(to_char(%s),9,2)||' 00:00:00')",
     "to_seconddate('1900-01-'||substr(to_char(%s),9,5)||':00:00')",
     "to_seconddate('1900-01-'||substr(to_char(%s),9,8)||':00')",
     "to_seconddate('1900-01-'||substr(to_char(%s),9,11))", "to_timestamp('1900-01-'||substr(to_char(%s),9,18))"},
    {nullptr, nullptr, nullptr, "to_time(substr(to_char(%s),1,2)||':00:00')",
     "to_time(substr(to_char(%s),1,5)||':00')", "to_time(%s,'HH24:MI:SS')",
     "to_timestamp('1900-01-01 '||substr(to_char(%s),12,15))"},
    {nullptr, nullptr, nullptr, nullptr, "to_time('00:'||substr(to_char(%s),4,2)||':00')",
     "to_time('00:'||substr(to_char(%s),4,5))", "to_timestamp('1900-01-01 00:'||substr(to_char(%s),15,12))"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, "to_time('00:00:'||substr(to_char(%s),7,2))",
     "to_timestamp('1900-01-01 00:00:'||substr(to_char(%s),18,9))"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "to_timestamp('1900-01-01 00:00:00.'||substr(to_char(%s),21,7))"},
};

// Both bounds are inclusive: DAY lies within MONTH TO DAY.
bool within(int u, int start, int end) { return u >= start && u <= end; }

// Builds a 14-digit text and parses it back: fixed digits for the units before start, the value's
// own digits from start to end, then fixed digits up to the second. MONTH TO DAY gives
// to_date('1900'||nvl(to_char(%s,'MMDD'),'0101')||'000000','YYYYMMDDHH24MISS'). The nvl default
// has the same number of digits as the mask, so a null value still leaves a complete text to
// parse.
std::string oracleTemplate(int start, int end) {
  static const char* const constant[] = {"", "1900", "01", "01", "00", "00", "00"};
  static const char* const mask[] = {"", "YYYY", "MM", "DD", "HH24", "MI", "SS"};
  std::string prefix;
  if (start > YEAR) {
    prefix = "'";
    // The u <= SECOND bound matters when start is FRACTION: the arrays end at SECOND, and the loop
    // would otherwise depend on start alone.
    for (int u = YEAR; u < start && u <= SECOND; u++) prefix += constant[u];
    prefix += "'||";
  }
  std::string m, def;
  for (int u = start; u <= end && u <= SECOND; u++) {
    m += mask[u];
    def += constant[u];
  }
  // Nothing follows the fraction, so this form returns before the padding step and parses with .FF
  // to keep the fractional digits.
  if (end == FRACTION)
    return "to_timestamp(" + prefix + "nvl(to_char(%s,'" + m + ".FF'),'19000101000000.0'),'YYYYMMDDHH24MISS.FF')";
  std::string r = "to_date(" + prefix + "nvl(to_char(%s,'" + m + "'),'" + def + "')";
  // Pads the units after end; DAY needs '000000' for hour, minute and second. With end at SECOND
  // the text is already complete and no literal is added.
  if (end < SECOND) {
    r += "||'";
    for (int u = end + 1; u <= SECOND; u++) r += constant[u];
    r += "'";
  }
  return r + ",'YYYYMMDDHH24MISS')";
}

// Three shapes: date_trunc when the range starts at YEAR, a to_char text cast to a timestamp when
// it starts at MONTH or DAY, and a to_char text cast to a time when it starts later. Units outside
// the range stand in the mask as constant digits, which to_char copies through: MONTH TO MINUTE
// gives to_char(%s,'1900-MM-DD HH24:MI:00.0')::timestamp(0).
std::string postgresTemplate(int dialect, int start, int end) {
  if (start == YEAR) {
    static const char* const unit[] = {"", "year", "month", "day", "hour", "minute", "second"};
    // The range covers every unit, so the value passes through unchanged.
    if (end == FRACTION) return "%s";
    return std::string("date_trunc('") + unit[end] + "',%s)";
  }
  if (start <= DAY) {
    std::string m = "1900-";
    m += within(MONTH, start, end) ? "MM" : "01";
    m += "-";
    m += within(DAY, start, end) ? "DD" : "01";
    m += " ";
    m += within(HOUR, start, end) ? "HH24" : "00";
    m += ":";
    m += within(MINUTE, start, end) ? "MI" : "00";
    m += ":";
    // This branch has start <= DAY, so an end of FRACTION implies that the seconds are in the
    // range and needs no separate test.
    m += end == FRACTION ? "SS.US" : within(SECOND, start, end) ? "SS.0" : "00.0";
    // The precision follows the qualifier: six digits when it ends in FRACTION, none otherwise.
    // SQLT_PGFAMILY gets the type without a precision.
    const char* cast = dialect == SQLT_PGFAMILY ? "::timestamp" : end == FRACTION ? "::timestamp(6)" : "::timestamp(0)";
    return "to_char(%s,'" + m + "')" + cast;
  }
  if (start == HOUR && end == FRACTION) return "%s";
  // For a range that starts at FRACTION the three tests all fail and the mask becomes 00:00:00.US,
  // leaving just the microseconds from the value.
  std::string m = within(HOUR, start, end) ? "HH24" : "00";
  m += ":";
  m += within(MINUTE, start, end) ? "MI" : "00";
  m += ":";
  m += within(SECOND, start, end) ? "SS" : "00";
  if (end == FRACTION) m += ".US";
  const char* cast = dialect == SQLT_PGFAMILY ? "::time" : end == FRACTION ? "::time(6)" : "::time(0)";
  return "to_char(%s,'" + m + "')" + cast;
}

// Percent signs of the MySQL format are doubled because expand turns "%%" into "%" and would take
// "%s" for the value. MINUTE TO SECOND is built as time_format(%s,'00:%%i:%%S') and reaches the
// server with '00:%i:%S', cast to time.
std::string mysqlTemplate(int start, int end) {
  if ((start == YEAR || start == HOUR) && end == FRACTION) return "%s";
  std::string seconds = end == FRACTION ? (within(SECOND, start, end) ? "%%S.%%f" : "00.%%f")
                                        : (within(SECOND, start, end) ? "%%S" : "00");
  std::string time = std::string(within(HOUR, start, end) ? "%%H" : "00") + ":" +
                     (within(MINUTE, start, end) ? "%%i" : "00") + ":" + seconds;
  // A range starting at DAY or earlier yields a datetime with 1900 and 01 for absent date parts; a
  // later start yields a time, which has no date to fill in.
  if (start <= DAY) {
    std::string m = std::string(start == YEAR ? "%%Y" : "1900") + "-" + (within(MONTH, start, end) ? "%%m" : "01") +
                    "-" + (within(DAY, start, end) ? "%%d" : "01") + " " + time;
    return "cast(date_format(%s,'" + m + "') as " + (end == FRACTION ? "datetime(6))" : "datetime)");
  }
  return "cast(time_format(%s,'" + time + "') as " + (end == FRACTION ? "time(6))" : "time)");
}

// SQL Server and Sybase ASE: the same shape with other type names and styles.
std::string sqlServerTemplate(int dialect, int start, int end) {
  if (start == YEAR && end == FRACTION) return "%s";
  const bool sybase = dialect == SQLT_SYBASE;
  // Text of one date part. Each use carries its own "%s", so a template can hold the value several
  // times; expand fills them all, and the value's expression is repeated in the statement.
  auto P = [](const char* x) { return std::string("convert(varchar,datepart(") + x + ",%s))"; };
  const std::string frac = sybase ? "37" : "114";
  if (start <= DAY) {
    std::string date;
    if (start == YEAR) {
      if (end == YEAR)
        date = P("yy") + "+'-01-01'";
      else if (end == MONTH)
        date = P("yy") + "+'-'+" + P("mm") + "+'-01'";
      else
        date = "convert(varchar,%s,102)";
    } else if (start == MONTH) {
      // The year is outside the range and becomes 1900. Any end after MONTH includes the day, so
      // two forms are enough here: MONTH TO HOUR uses the second and adds the hour below.
      date = end == MONTH ? "'1900-'+" + P("mm") + "+'-01'" : "'1900-'+" + P("mm") + "+'-'+" + P("dd");
    } else {
      date = "'1900-01-'+" + P("dd");
    }
    std::string r = std::string("convert(") + (sybase ? "bigdatetime," : "datetime2,") + date;
    // Adds the time after a blank. Exactly one of the four tests holds, since end is between HOUR
    // and FRACTION here.
    if (end >= HOUR) {
      r += "+' '+";
      if (end == HOUR) r += P("hh") + "+':00:00'";
      if (end == MINUTE) r += P("hh") + "+':'+" + P("mi") + "+':00'";
      if (end == SECOND) r += "convert(varchar,%s,108)";
      if (end == FRACTION) r += "convert(varchar,%s," + frac + ")";
    }
    // The style must fit the text assembled above: a date without time that starts at YEAR or
    // MONTH is read with the same style 102 that wrote the full date, the other texts with 121, or
    // with no style on Sybase.
    if (start <= MONTH && end <= DAY) return r + ",102)";
    return r + (sybase ? ")" : ",121)");
  }
  // No date from here on: the text is a time whose units before start are '00'. MINUTE TO SECOND
  // gives '00:' + minute + ':' + second, converted with style 108.
  std::string text;
  if (start == HOUR) {
    if (end == HOUR) text = P("hh") + "+':00:00'";
    if (end == MINUTE) text = P("hh") + "+':'+" + P("mi") + "+':00'";
    if (end == SECOND) text = "convert(varchar,%s,108)";
    if (end == FRACTION) text = "convert(varchar,%s," + frac + ")";
  } else if (start == MINUTE) {
    text = "'00:'+" + P("mi");
    if (end == MINUTE) text += "+':00'";
    if (end == SECOND) text += "+':'+" + P("ss");
    if (end == FRACTION) text += "+':'+" + P("ss") + "+'.'+" + P("mcs");
  } else if (start == SECOND) {
    text = "'00:00:'+" + P("ss");
    if (end == FRACTION) text += "+'.'+" + P("mcs");
  } else {
    // A start of FRACTION leaves FRACTION as the sole possible end, so no test of end is needed.
    text = "'00:00:00.'+" + P("mcs");
  }
  return std::string("convert(") + (sybase ? "bigtime," : "time,") + text + "," +
         (end == FRACTION ? frac : std::string("108")) + ")";
}

// Builds one strftime format, then adjusts the length of the result for the fraction digits n,
// which counts only when end is FRACTION. YEAR TO MINUTE gives strftime('%%Y-%%m-%%d %%H:%%M',%s),
// with the percent signs doubled for expand.
std::string sqliteTemplate(int start, int end, int n) {
  std::string m;
  bool hasDate = start <= DAY;
  if (hasDate) {
    m = std::string(start == YEAR ? "%%Y" : "1900") + "-" + (within(MONTH, start, end) ? "%%m" : "01") + "-" +
        (within(DAY, start, end) ? "%%d" : "01");
    if (end >= HOUR) m += " ";
  }
  if (end >= HOUR) {
    if (start <= HOUR) {
      m += "%%H:";
      m += end == HOUR ? "00" : "%%M";
      // In strftime %f stands for seconds and milliseconds together (SS.SSS), so it replaces %S
      // and is not added after it.
      if (end >= SECOND) m += end == FRACTION ? ":%%f" : ":%%S";
    } else if (start == MINUTE) {
      m += "00:%%M:";
      m += end == MINUTE ? "00" : end == SECOND ? "%%S" : "%%f";
    } else {
      m += "00:00:";
      m += end == FRACTION ? "%%f" : "%%S";
    }
  }
  // The value is placed last in the argument list, which lets currentExpression supply
  // 'now','localtime' as two arguments through a single "%s".
  std::string plain = "strftime('" + m + "',%s)";
  if (end != FRACTION || n == 3) return plain;
  // strftime writes three fraction digits. "1900-01-01 00:00:00.123" has 23 characters, so 21 keep
  // one digit and 22 keep two; without the date, "00:00:00.123" has 12 and the cuts are at 10 and
  // 11. Larger n are filled with zeros instead: one for 4, two for 5.
  const int l = hasDate ? 21 : 10;
  if (n == 1 || n == 2) return "substr(" + plain + ",1," + std::to_string(n == 1 ? l : l + 1) + ")";
  return plain + (n == 4 ? "||'0'" : "||'00'");
}

// The template of (dialect, start, end, n); empty when the dialect has none.
std::string extendTemplate(int dialect, int start, int end, int n) {
  // start and end must be in YEAR .. FRACTION with start <= end, because the DB2 and SAP HANA
  // cases index their tables without a check. The number of digits n affects SQLite alone.
  switch (dialect) {
    case SQLT_ORACLE: return oracleTemplate(start, end);
    case SQLT_DB2: return kDb2[start - 1][end - 1];
    case SQLT_POSTGRESQL:
    case SQLT_PGFAMILY: return postgresTemplate(dialect, start, end);
    case SQLT_MYSQL:
    case SQLT_MYSQL2: return mysqlTemplate(start, end);
    case SQLT_SQLSERVER:
    case SQLT_SYBASE: return sqlServerTemplate(dialect, start, end);
    case SQLT_SQLITE: return sqliteTemplate(start, end, n);
    case SQLT_HANA: return kHana[start - 1][end - 1];
    // The empty text is the signal for currentQualified and extend to return Failed.
    default: return {};
  }
}

// Writes the template with every "%s" replaced by the value.
std::string expand(const std::string& tmpl, const std::string& value) {
  std::string r;
  r.reserve(tmpl.size() + 6 * value.size());
  // One pass over the template: the inserted value is not scanned again, so a percent sign inside
  // it stays as it is. A "%" followed by anything else is copied unchanged.
  for (size_t i = 0; i < tmpl.size(); i++) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      if (tmpl[i + 1] == 's') {
        r += value;
        i++;
        continue;
      }
      if (tmpl[i + 1] == '%') {
        r += '%';
        i++;
        continue;
      }
    }
    r += tmpl[i];
  }
  return r;
}

// SQLite has no time zone of its own: the language's current date and time
// are the local ones, so "now" is always taken with the 'localtime' modifier.
std::string currentExpression(int dialect, int start, int end) {
  // The type of the value must suit the template it goes into: a range starting at DAY or earlier
  // needs a date, a later one may take a plain time where the dialect has one.
  const bool dateStart = start <= DAY;
  switch (dialect) {
    // sysdate has no fractional seconds, which the .FF mask of oracleTemplate asks for;
    // systimestamp has them.
    case SQLT_ORACLE: return end == FRACTION ? "systimestamp" : "sysdate";
    // The DB2 table cuts a time's text for ranges inside HOUR TO SECOND, but a timestamp's text as
    // soon as the end is FRACTION, even for a start of HOUR or later.
    case SQLT_DB2: return dateStart || end == FRACTION ? "current timestamp(6)" : "current time";
    case SQLT_POSTGRESQL: return dateStart ? "localtimestamp(6)" : "localtime(6)";
    case SQLT_MYSQL: return dateStart ? "current_timestamp(6)" : "current_time(6)";
    case SQLT_SQLSERVER: return "sysdatetime()";
    // Not an expression by itself: it is a pair of arguments that makes sense inside the strftime
    // call of sqliteTemplate.
    case SQLT_SQLITE: return "'now','localtime'";
    case SQLT_SYBASE: return dateStart ? "current_bigdatetime()" : "current_bigtime()";
    case SQLT_PGFAMILY: return "current_timestamp(6)";
    case SQLT_HANA: return dateStart || end == FRACTION ? "current_timestamp" : "current_time";
    default: return {};
  }
}

// Value for TODAY or CURRENT as the first argument of EXTEND. It takes no units and yields date
// and time together; for SQLite it is a complete call, unlike the argument pair of
// currentExpression.
const char* nowExpression(int dialect) {
  switch (dialect) {
    case SQLT_ORACLE: return "sysdate";
    case SQLT_DB2: return "current timestamp(6)";
    case SQLT_POSTGRESQL: return "localtimestamp(6)";
    case SQLT_SQLSERVER: return "sysdatetime()";
    case SQLT_SQLITE: return "datetime('now','localtime')";
    case SQLT_SYBASE: return "current_bigdatetime()";
    case SQLT_HANA: return "current_timestamp";
    default: return "current_timestamp(6)";
  }
}

// A qualified column "t.c" (blanks allowed around the point) or one
// identifier at p; its end, or null.
const char* readColumn(const char* p, std::string& table, std::string& column) {
  const char* e = readIdentifier(p);
  if (!e) return nullptr;
  // Blanks are skipped just to look for the point. If there is none, the returned end is directly
  // after the identifier and the blanks remain for the caller.
  const char* q = skipBlanks(e);
  if (*q == '.') {
    const char* c = skipBlanks(q + 1);
    const char* ce = readIdentifier(c);
    // A point without an identifier after it rejects the whole text instead of falling back to the
    // first name.
    if (!ce) return nullptr;
    table.assign(p, e);
    column.assign(c, ce);
    return ce;
  }
  // An empty table is how extend and columnSubstring recognise an unqualified column, so text left
  // from an earlier use must go.
  table.clear();
  column.assign(p, e);
  return e;
}

}  // namespace

// The array is indexed by the SQLT_ dialect codes: entries 0 and 1 are unused and the order must
// follow the codes 2 to 11. A new dialect needs an entry here and a wider range check below.
Result today(Scan& s) {
  static const char* const text[] = {nullptr,
                                     nullptr,
                                     "trunc(sysdate)",
                                     "current date",
                                     "current_date",
                                     "curdate()",
                                     "convert(date,getdate())",
                                     "date('now','localtime')",
                                     "current_date()",
                                     "current_date",
                                     "curdate()",
                                     "current_date"};
  const int d = s.t->dialect;
  // Keeps the index inside the array and off its two null entries; Failed leaves both the output
  // and s.p untouched.
  if (d < SQLT_ORACLE || d > SQLT_HANA) return Failed;
  s.emit(text[d]);
  s.p = matchKeyword(s.p, "TODAY");
  return Applied;
}

// Shares the templates of extend, with the dialect's current time as the value. For Oracle,
// CURRENT YEAR TO DAY becomes
// to_date(nvl(to_char(sysdate,'YYYYMMDD'),'19000101')||'000000','YYYYMMDDHH24MISS').
Result currentQualified(Scan& s) {
  int start, end, n;
  const char* e = readQualifier(matchKeyword(s.p, "CURRENT"), start, end, n);
  // start, end and n may be used only after this test, as they have no initial values.
  if (!e) return Failed;
  std::string tmpl = extendTemplate(s.t->dialect, start, end, n);
  if (tmpl.empty()) return Failed;
  s.emit(expand(tmpl, currentExpression(s.dialect(), start, end)));
  s.p = e;
  return Applied;
}

// Replaces the function name alone. The argument stays in the input at s.p, to be handled by
// whatever reads on from there; blanks after the name are dropped.
Result lengthFunction(Scan& s) {
  s.emit("len");
  s.p = skipBlanks(matchKeyword(s.p, "LENGTH"));
  return Applied;
}

// Accepts one column, or TODAY or CURRENT, followed by a qualifier. Output is written after the
// last check, so a Failed return has emitted nothing and not moved s.p.
Result extend(Scan& s) {
  // The + 1 steps over one character without testing it, so the caller must already have seen the
  // opening parenthesis.
  const char* q = skipBlanks(skipBlanks(matchKeyword(s.p, "EXTEND")) + 1);
  std::string table, column;
  const char* e = readColumn(q, table, column);
  if (!e) return Failed;
  std::string value;
  if (!table.empty()) {
    if (s.dialect() == SQLT_ORACLE) {
      // With temporary tables emulated, the qualifier must name the table that exists on the
      // target; a null result means the name is not a registered temporary table and is kept.
      const char* target = s.sw().temptables ? tempTargetOf(s.t, table) : nullptr;
      bool outer = s.sw().outers && isOuterTable(s.t, table);
      // Oracle's outer-join mark belongs directly after the column, so it has to be part of the
      // value and ends up inside to_char, not behind the finished expression.
      value = (target ? target : table) + "." + column + (outer ? "(+)" : "");
    } else {
      value = table + "." + column;
    }
  } else if (strcasecmp(column.c_str(), "TODAY") == 0 || strcasecmp(column.c_str(), "CURRENT") == 0) {
    value = nowExpression(s.dialect());
  } else {
    value = column;
  }
  q = skipBlanks(e);
  // A first argument that goes on after the column, such as a + 1, stops here and the call is not
  // translated.
  if (*q != ',') return Failed;
  int start, end, n;
  q = readQualifier(skipBlanks(q + 1), start, end, n);
  if (!q) return Failed;
  q = skipBlanks(q);
  if (*q != ')') return Failed;
  std::string tmpl = extendTemplate(s.t->dialect, start, end, n);
  if (tmpl.empty()) return Failed;
  s.emit(expand(tmpl, value));
  s.p = q + 1;
  return Applied;
}

Result rowid(Scan& s) {
  // Dialects other than DB2 all get oid, so the choice of when to replace ROWID has to be made
  // before this call.
  s.emit(s.dialect() == SQLT_DB2 ? "HEX(ROWID)" : "oid");
  s.p = matchKeyword(s.p, "ROWID");
  return Applied;
}

Result selectUnique(Scan& s) {
  s.emit("distinct");
  s.p = matchKeyword(s.p, "UNIQUE");
  return Applied;
}

namespace {

// SQLite: MATCHES as GLOB, which has the same wildcards ("*", "?", "[...]"
// with "^" negation) and is case-sensitive like MATCHES. GLOB has no escape
// character: an escaped wildcard or bracket becomes a one-character class.
Result matchesAsGlob(Scan& s, const char* q) {
  // A parameter marker has no pattern text to rewrite, so the operator changes and the bound value
  // is used as a GLOB pattern as it stands.
  if (*q == '?') {
    s.emit("glob ?");
    s.p = q + 1;
    return Applied;
  }
  // The national prefix is dropped; the output is a plain literal in single quotes whichever quote
  // opened the source.
  if (*q == 'N') q++;
  const char open = *q++;
  std::string buf = "'";
  bool inClass = false;
  while (*q) {
    if (*q == open) {
      // A quote not followed by its twin closes the literal. Output is emitted here and nowhere
      // earlier, so an unclosed literal reaches Failed with nothing written.
      if (q[1] != open) {
        buf += '\'';
        s.emit("glob ");
        s.emit(buf);
        s.p = q + 1;
        return Applied;
      }
      q++;  // a doubled quote stands for one quote character
    }
    // 'a\*b' becomes 'a[*]b'. Before other characters the backslash is dropped and the character
    // is copied below. Inside a class the backslash is an ordinary character and is kept.
    if (*q == '\\' && q[1] && !inClass) {
      q++;
      if (*q == '*' || *q == '?' || *q == '[') {
        buf += '[';
        buf += *q++;
        buf += ']';
        continue;
      }
      if (*q == open && q[1] == open) q++;
    }
    if (*q == '[') inClass = true;
    else if (*q == ']') inClass = false;
    // The result is delimited by single quotes, so one inside must be doubled, including one that
    // was plain text between double quotes.
    if (*q == '\'') {
      buf += "''";
      q++;
      continue;
    }
    // Copies a multi-byte character whole, so its later bytes are never tested as quotes, brackets
    // or backslashes.
    int l = charLen(q);
    buf.append(q, (size_t)l);
    q += l;
  }
  return Failed;
}

}  // namespace

// Rewrites the pattern for LIKE: "*" becomes "%", "?" becomes "_", and the source's own "%" and
// "_" are escaped. '10%*' gives like '10\%%' escape '\'. SQLite goes to matchesAsGlob instead.
Result matches(Scan& s) {
  const char* q = skipBlanks(matchKeyword(s.p, "MATCHES"));
  if (s.dialect() == SQLT_SQLITE) return matchesAsGlob(s, q);
  // The pattern of a parameter is unknown while translating and its wildcards cannot be rewritten,
  // so this is left untranslated.
  if (*q == '?') return Failed;
  const int d = s.dialect();
  const bool mysql = d == SQLT_MYSQL;
  const bool dbl = s.sw().dblquotes != 0;
  std::string buf;
  if (*q == 'N') buf += *q++;
  const char open = *q++;
  // With the dblquotes switch on, the literal changes to single quotes, which is why a single
  // quote found inside is doubled further down.
  const char delim = dbl ? '\'' : open;
  buf += delim;
  bool escape = false;
  bool closed = false;
  while (*q) {
    if (*q == open) {
      if (q[1] == open) {
        buf += open == '\'' ? "''" : "\"\"";
        q += 2;
        continue;
      }
      buf += delim;
      q++;
      closed = true;
      break;
    }
    if (*q == '*') {
      buf += '%';
      q++;
      continue;
    }
    if (*q == '?') {
      buf += '_';
      q++;
      continue;
    }
    // This must come before the general backslash case: "*" and "?" are ordinary characters in
    // LIKE, so the escape is removed and they are not turned into wildcards.
    if (*q == '\\' && (q[1] == '*' || q[1] == '?')) {
      buf += q[1];
      q += 2;
      continue;
    }
    if (*q == '%' || *q == '_') {
      // MySQL reads a backslash in a literal as an escape itself, so two are written for one to
      // reach LIKE.
      buf += mysql ? "\\\\" : "\\";
      buf += *q++;
      escape = true;
      continue;
    }
    if (open == '"' && *q == '\'') {
      buf += dbl ? "''" : "'";
      q++;
      continue;
    }
    if (*q == '\\') {
      if (mysql && q[1] == '\\') {
        buf += "\\\\";
        q += 2;
      } else {
        buf += mysql ? "\\\\" : "\\";
        q++;
      }
      continue;
    }
    int l = charLen(q);
    buf.append(q, (size_t)l);
    q += l;
  }
  if (!closed) return Failed;
  // LIKE in PostgreSQL has no bracket classes, while SIMILAR TO does. An unescaped "[" anywhere in
  // the finished pattern switches the operator.
  bool similar = false;
  if (d == SQLT_POSTGRESQL) {
    size_t from = buf[0] == 'N' ? 1 : 0;
    for (size_t i = from; i < buf.size(); i++)
      if (buf[i] == '[' && (i == 0 || buf[i - 1] != '\\')) similar = true;
    if (similar) {
      std::string r;
      for (char c : buf) {
        // These characters are plain in MATCHES but operators in SIMILAR TO. 'a(b)[0-9]*' ends up
        // as 'a\(b\)[0-9]%', and the escape clause is then required.
        if (std::strchr("{|}()+", c)) {
          r += '\\';
          escape = true;
        }
        r += c;
      }
      buf = r;
    }
  }
  s.emit(similar ? "similar to " : "like ");
  s.emit(buf);
  if (escape) s.emit(mysql ? " escape '\\\\'" : " escape '\\'");
  s.p = q;
  return Applied;
}

// Turns the inclusive bounds of c[3,7] into a start and a length: substr(c,3,(7)-(3)+1), which is
// five characters. A single bound, c[4], takes one character.
Result columnSubstring(Scan& s) {
  std::string table, column;
  const char* e = readColumn(s.p, table, column);
  if (!e) return Failed;
  const char* q = skipBlanks(e);
  if (*q != '[') return Failed;
  q = skipBlanks(q + 1);
  const char* a = q;
  while (*q && *q != ',' && *q != ']') q++;
  if (!*q) return Failed;
  // Bounds are taken as raw text up to the comma or bracket, not translated. They are put in
  // parentheses in the length, so that a bound such as i+1 is subtracted as a whole.
  std::string first(a, q), second;
  bool two = false;
  if (*q == ',') {
    q = skipBlanks(q + 1);
    const char* b = q;
    while (*q && *q != ']') q++;
    if (!*q) return Failed;
    second.assign(b, q);
    two = true;
  }
  std::string col = column;
  if (!table.empty()) {
    // Unlike extend, this replaces a temporary table's name for whatever dialect is set, as long
    // as the switch is on.
    const char* target = s.sw().temptables ? tempTargetOf(s.t, table) : nullptr;
    col = (target ? target : table) + "." + column;
  }
  const int d = s.dialect();
  std::string r;
  if (d == SQLT_POSTGRESQL) {
    r = "substring(" + col + " from " + first + " for " + (two ? "(" + second + ")-(" + first + ")+1)" : "1)");
  } else {
    r = (d == SQLT_SQLSERVER || d == SQLT_SYBASE ? "substring(" : "substr(") + col + "," + first + "," +
        (two ? "(" + second + ")-(" + first + ")+1)" : "1)");
  }
  s.emit(r);
  s.p = q + 1;
  return Applied;
}

}  // namespace sqlt
