/*
 * Checks the ordering of report columns and typed list cells, together with the date parsing,
 * header parsing and click direction around it. Texts are first turned into keys, then StableOrder
 * compares the keys and returns row indices, which the two helpers map back to the original texts.
 * The expected lists therefore show the input spelling, blanks included, in its sorted place. The
 * tests share no state.
 */
#include "controls/ReportSort.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {

// Keys are built in cell order, so an index returned by StableOrder names both a key and its text.
std::vector<std::string> SortReport(std::vector<std::string> cells, bool ascending)
{
    std::vector<ReportKey> keys;
    for (const auto& c : cells)
        keys.push_back(MakeReportKey(c));
    std::vector<std::string> out;
    for (size_t i : StableOrder(keys, ascending, CompareReportKeys))
        out.push_back(cells[i]);
    return out;
}

std::vector<std::string> SortCells(int type, std::vector<std::string> cells, bool ascending = true)
{
    std::vector<CellKey> keys;
    for (const auto& c : cells)
        keys.push_back(MakeCellKey(type, c));
    std::vector<std::string> out;
    // The lambda carries the type into a two-argument comparison; it must be the type the keys
    // were made with.
    for (size_t i : StableOrder(keys, ascending, [type](const CellKey& a, const CellKey& b) { return CompareCellKeys(type, a, b); }))
        out.push_back(cells[i]);
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(ReportSort, NumericTest)
{
    struct Case { const char* text; bool numeric; };
    // A sign may stand before or between digits but not last, so "1+2" passes while "5-" and "-"
    // do not.
    for (const Case& c : {Case{"9", true}, {"10", true}, {"1.25", true}, {"1.2.3", false}, {"-5", true}, {"-", false},
                          {"+12", true}, {"1+2", true}, {"5-", false}, {"", false}, {"12abc", false}, {".5", true}})
        EXPECT_EQ(IsNumericText(c.text), c.numeric) << c.text;
}

TEST(ReportSort, DateTexts)
{
    // Seconds since 1970 with no time zone shift: one day of 86400 plus 1.
    EXPECT_EQ(*ParseDateTime("1970-01-02 00:00:01"), 86401);
    EXPECT_EQ(*ParseDateTime("2013-10-21 14:07:30"), 1382364450);
    EXPECT_TRUE(ParseDateTime("2013/10/21"));
    EXPECT_TRUE(ParseDateTime("2013-10-21 14:07"));
    // The day is checked against its month, trailing characters are refused, and a time needs a
    // date before it.
    for (const char* bad : {"2013-13-01", "2013-02-30", "2013-10-21 25:00:00", "2013-10-21x", "14:07:30", "abc", "2013-10"})
        EXPECT_FALSE(ParseDateTime(bad)) << bad;
}

TEST(ReportSort, WellFormedColumnsSortAsTheirKind)
{
    EXPECT_EQ(SortReport({"10", "9", "1.5", "1.25", "-5"}, true), (V{"-5", "1.25", "1.5", "9", "10"}));
    EXPECT_EQ(SortReport({"10", "9", "1.5"}, false), (V{"10", "9", "1.5"}));
    EXPECT_EQ(SortReport({"2013-10-21 14:07:30", "2013-09-30 23:59:59", "2013-10-21 09:00:00"}, true),
              (V{"2013-09-30 23:59:59", "2013-10-21 09:00:00", "2013-10-21 14:07:30"}));
    // Code point order would put 在 (U+5728) before 离 (U+79BB); the expected order is that of their
    // pinyin, li before zai.
    EXPECT_EQ(SortReport({"离线", "在线", "Off", "Online"}, true), (V{"Off", "Online", "离线", "在线"}));
    // Empty cells first when ascending, last when descending; blanks around the text do not count.
    EXPECT_EQ(SortReport({"b", "", " a ", "  "}, true), (V{"", "  ", " a ", "b"}));
    EXPECT_EQ(SortReport({"b", "", " a "}, false), (V{"b", " a ", ""}));
}

// Mixed columns get one consistent order (numbers, then dates, then texts), whatever the
// rows' starting order: the order no longer depends on which row the comparison began with.
TEST(ReportSort, MixedColumnsHaveOneOrderWhateverTheStart)
{
    const V expected{"", "3", "20", "2013-10-21 14:07:30", "abc", "x2013-10-21"};
    V cells{"abc", "20", "x2013-10-21", "", "2013-10-21 14:07:30", "3"};
    // next_permutation returns false on wrapping round to sorted order, so starting sorted makes
    // the loop visit all 720 orders of the six cells.
    std::sort(cells.begin(), cells.end());
    do {
        ASSERT_EQ(SortReport(cells, true), expected);
    } while (std::next_permutation(cells.begin(), cells.end()));
}

TEST(ReportSort, EqualCellsKeepTheirOrderBothWays)
{
    std::vector<ReportKey> keys{MakeReportKey("1"), MakeReportKey("1.0"), MakeReportKey("01"), MakeReportKey("0")};
    EXPECT_EQ(StableOrder(keys, true, CompareReportKeys), (std::vector<size_t>{3, 0, 1, 2}));
    // Descending is not the ascending result reversed, which would give 2, 1, 0, 3: the three
    // equal ones keep their input order.
    EXPECT_EQ(StableOrder(keys, false, CompareReportKeys), (std::vector<size_t>{0, 1, 2, 3}));
}

TEST(ReportSort, HeaderClickDirection)
{
    // The arguments are the clicked column, the column sorted so far (-1 for none) and its current
    // direction.
    EXPECT_TRUE(NextSortAscending(0, -1, true));   // first click
    EXPECT_FALSE(NextSortAscending(0, 0, true));   // second
    EXPECT_TRUE(NextSortAscending(0, 0, false));   // third
    EXPECT_TRUE(NextSortAscending(1, 0, true));    // another column starts ascending
}

TEST(ReportSort, HeaderSpec)
{
    // With two fields the second is the width; with three, alignment comes before width. The
    // unknown alignment 5 falls back to 0, and "Tail", having no width, yields no column.
    const auto cols = ParseHeaderSpec("ID,90;Time,1,150;SIM,2,0;Bad,5,40;Tail");
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].title, "ID");
    EXPECT_EQ(cols[0].width, 90);
    EXPECT_EQ(cols[1].align, 1);
    EXPECT_EQ(cols[2].align, 2);
    EXPECT_EQ(cols[2].width, 1);   // below 1 becomes 1
    EXPECT_EQ(cols[3].align, 0);
    EXPECT_EQ(ParseHeaderSpec("A,10;").size(), 1u);
}

TEST(ListSortTypes, TheEightTypes)
{
    EXPECT_EQ(SortCells(0, {"b", "a", "c"}), (V{"b", "a", "c"}));
    // "x" counts as 0, hence its place between -3 and 9.
    EXPECT_EQ(SortCells(1, {"10", "9", "-3", "x"}), (V{"-3", "x", "9", "10"}));
    // whole units: 1.2 and 1.9 are equal and keep their order
    EXPECT_EQ(SortCells(2, {"1.9", "0.5", "1.2", "2.1"}), (V{"0.5", "1.9", "1.2", "2.1"}));
    EXPECT_EQ(SortCells(3, {"b", "B", "a"}), (V{"B", "a", "b"}));
    // Case is ignored here, so "b" and "B" tie and stay in input order, unlike type 3 above.
    EXPECT_EQ(SortCells(5, {"b", "B", "a"}), (V{"a", "b", "B"}));
    // number or text: 9 < 10 as numbers; 010 and 12abc are texts, after the numbers
    EXPECT_EQ(SortCells(4, {"10", "010", "9", "12abc", "5"}), (V{"5", "9", "10", "010", "12abc"}));
    EXPECT_EQ(SortCells(6, {"b", "A", "3"}), (V{"3", "A", "b"}));
    // dates chronologically, then the texts that are no dates (in text order)
    EXPECT_EQ(SortCells(7, {"zz", "2013-10-21 14:07:30", "2012-01-01 00:00:00", "aa"}),
              (V{"2012-01-01 00:00:00", "2013-10-21 14:07:30", "aa", "zz"}));
    // Descending reverses the groups too: texts now precede dates.
    EXPECT_EQ(SortCells(7, {"zz", "2012-01-01 00:00:00", "aa"}, false), (V{"zz", "aa", "2012-01-01 00:00:00"}));
    EXPECT_EQ(SortCells(9, {"b", "a"}), (V{"a", "b"}));   // unknown types sort as text
}
