/*
 * Turns the texts of list cells into sort keys and orders those keys, so that a text is parsed
 * when its key is made and not again at each comparison. MakeReportKey picks the kind of key from
 * the cell's content and CompareReportKeys orders two of them; MakeCellKey and CompareCellKeys
 * instead follow a sort type given by the caller, which must be the same number in both calls.
 * Both ways share ParseDateTime, which yields seconds since 1970-01-01. ParseHeaderSpec stands
 * apart and splits a column description into titles, alignments and widths.
 */
#include "controls/ReportSort.h"

#include "platform/sys/Gbk.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace controls {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }
// Uses only the less-than operator, so it serves enums as well as integers and cannot overflow as
// a subtraction could.
template <class T>
int Order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Days from 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts the year from March, which puts the leap day at its end: January and February belong
    // to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted by 399 to round down; January
    // of year 0 arrives here as -1 and gets era -1, yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads 1..maxDigits digits.
bool ReadNumber(std::string_view s, size_t& i, int maxDigits, int& value)
{
    int digits = 0;
    value = 0;
    // Stops at maxDigits even when more digits follow; the caller meets the surplus digit where it
    // expects a separator or the end, and rejects the text.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits < maxDigits) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    return digits > 0;
}

// The view need not end in a null character, so strtol gets a copy. Text without a leading number
// gives 0, and a value out of range is clamped to the limits of long.
long AtoL(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

} // namespace

// The result points into the caller's text and is valid only as long as that is.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsNumericText(std::string_view text)
{
    if (text.empty())
        return false;
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.') {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (c == '-' && i == 0 && text.size() >= 2)
            continue;
        if (c == '+')
            continue;
        return false;
    }
    return true;
}

double LeadingNumber(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

std::optional<int64_t> ParseDateTime(std::string_view text)
{
    text = TrimBlanks(text);
    size_t i = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Reading starts at 0, so i < 4 demands a year of exactly four digits.
    if (!ReadNumber(text, i, 4, y) || i < 4 || i >= text.size())
        return std::nullopt;
    const char sep = text[i];
    if (sep != '-' && sep != '/' && sep != '.')
        return std::nullopt;
    ++i;
    if (!ReadNumber(text, i, 2, mo) || i >= text.size() || text[i] != sep)
        return std::nullopt;
    ++i;
    if (!ReadNumber(text, i, 2, d))
        return std::nullopt;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes monthDays.
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] + (mo == 2 && LeapYear(y) ? 1 : 0))
        return std::nullopt;
    if (i < text.size()) {
        if (!Blank(text[i]))
            return std::nullopt;
        while (i < text.size() && Blank(text[i]))
            ++i;
        if (!ReadNumber(text, i, 2, h) || i >= text.size() || text[i] != ':')
            return std::nullopt;
        ++i;
        if (!ReadNumber(text, i, 2, mi))
            return std::nullopt;
        if (i < text.size()) {
            if (text[i] != ':')
                return std::nullopt;
            ++i;
            if (!ReadNumber(text, i, 2, s))
                return std::nullopt;
        }
        if (i != text.size() || h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
}

ReportKey MakeReportKey(std::string_view cell)
{
    ReportKey key;
    const std::string_view t = TrimBlanks(cell);
    key.text = std::string(t);
    if (t.empty()) {
        key.kind = ReportKey::Empty;
    } else if (IsNumericText(t)) {
        key.kind = ReportKey::Number;
        key.number = LeadingNumber(t);
    } else if (auto date = ParseDateTime(t)) {
        key.kind = ReportKey::Date;
        key.date = *date;
    } else {
        key.kind = ReportKey::Text;
    }
    return key;
}

int CompareReportKeys(const ReportKey& a, const ReportKey& b)
{
    // Different kinds are ordered by their enumerator values alone, so a column of mixed content
    // still has one consistent order.
    if (a.kind != b.kind)
        return Order(a.kind, b.kind);
    switch (a.kind) {
    case ReportKey::Empty: return 0;
    case ReportKey::Number: return Sign(a.number - b.number);
    case ReportKey::Date: return Order(a.date, b.date);
    case ReportKey::Text: return platform::CompareGbk(a.text, b.text);
    }
    return 0;
}

CellKey MakeCellKey(int sortType, std::string_view cell)
{
    CellKey key;
    // Kept untrimmed, unlike in MakeReportKey, so leading blanks count when texts are compared.
    key.text = std::string(cell);
    switch (sortType) {
    case 0: break;
    case 1: key.integer = AtoL(cell); break;
    // Fractions are dropped towards zero: -2.9 and -2.1 both become -2 and tie.
    case 2: key.integer = static_cast<int64_t>(std::trunc(std::atof(std::string(cell).c_str()))); break;
    case 4:
    case 6: {
        // A whole number written in its plain decimal form counts as a number; any other
        // text (007, 12abc, 0) as text. Numbers order before texts.
        const long a = AtoL(cell);
        char form[32];
        std::snprintf(form, sizeof form, "%ld", a);
        // For 007 the form is "7", 1 character against 3, so it goes to the text group; -5 matches
        // with 2 and 2.
        if (a != 0 && std::string_view(form).size() == cell.size()) {
            key.group = 0;
            key.integer = a;
        } else {
            key.group = 1;
        }
        break;
    }
    case 7: {
        if (auto date = ParseDateTime(cell)) {
            key.group = 0;
            key.date = *date;
        } else {
            key.group = 1;
        }
        break;
    }
    default: break;
    }
    return key;
}

int CompareCellKeys(int sortType, const CellKey& a, const CellKey& b)
{
    switch (sortType) {
    // Every pair ties, so a stable sort leaves the rows as they were.
    case 0: return 0;
    case 1:
    case 2: return Order(a.integer, b.integer);
    case 5: return platform::CompareGbkNoCase(a.text, b.text);
    case 4:
    case 6:
        if (a.group != b.group)
            return Order(a.group, b.group);
        if (a.group == 0)
            return Order(a.integer, b.integer);
        return sortType == 4 ? platform::CompareGbk(a.text, b.text) : platform::CompareGbkNoCase(a.text, b.text);
    case 7:
        if (a.group != b.group)
            return Order(a.group, b.group);
        if (a.group == 0)
            return Order(a.date, b.date);
        return platform::CompareGbk(a.text, b.text);
    default: return platform::CompareGbk(a.text, b.text);
    }
}

std::vector<HeaderSpecColumn> ParseHeaderSpec(std::string_view spec)
{
    std::vector<HeaderSpecColumn> columns;
    size_t pos = 0;
    while (pos <= spec.size()) {
        size_t end = spec.find(';', pos);
        if (end == std::string_view::npos)
            end = spec.size();
        const std::string_view entry = spec.substr(pos, end - pos);
        const size_t c1 = entry.find(',');
        // An entry without a comma ends the parsing, which also covers an empty spec and a closing
        // semicolon; columns read so far are kept.
        if (c1 == std::string_view::npos)
            break;
        HeaderSpecColumn column;
        column.title = std::string(entry.substr(0, c1));
        const size_t c2 = entry.find(',', c1 + 1);
        int width = 0;
        if (c2 != std::string_view::npos) {
            const long align = AtoL(entry.substr(c1 + 1, c2 - c1 - 1));
            column.align = align == 1 ? 1 : (align == 2 ? 2 : 0);
            width = static_cast<int>(AtoL(entry.substr(c2 + 1)));
        } else {
            width = static_cast<int>(AtoL(entry.substr(c1 + 1)));
        }
        // A missing, non-numeric or negative width becomes 1. "Name,1,80;Size,x" gives Name
        // centred with width 80 and Size with width 1.
        column.width = width < 1 ? 1 : width;
        columns.push_back(column);
        if (end == spec.size())
            break;
        pos = end + 1;
    }
    return columns;
}

} // namespace controls
