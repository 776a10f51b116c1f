#include "controls/ListCtrlExModel.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {

// Stand-ins for editor windows: the model only compares and stores the pointers.
wxWindow* const EditorA = reinterpret_cast<wxWindow*>(0x1000);
wxWindow* const EditorB = reinterpret_cast<wxWindow*>(0x2000);
wxWindow* const EditorC = reinterpret_cast<wxWindow*>(0x3000);
int InitStub(wxWindow**, int, int, wxString*, uintptr_t, CListCtrlEx*, int) { return 1; }

// A two-column grid of `rows` rows, column 0 read-only, default editor A.
ListGridModel Grid(int rows)
{
    ListGridModel m;
    m.InsertColumn(0);
    m.InsertColumn(1);
    for (int r = 0; r < rows; ++r) {
        m.InsertRow(r, "label" + std::to_string(r));
        m.SetText(r, 1, std::to_string(r));
    }
    m.EnsureColumnRecord(0)->editor.readOnly = 1;
    m.DefaultEditor().editor = EditorA;
    return m;
}

} // namespace

TEST(ListGridModel, EditorChoiceCellOverRowOverColumnOverDefault)
{
    ListGridModel m = Grid(3);
    EXPECT_EQ(m.ChooseEditor(0, 1)->editor, EditorA);
    m.EnsureColumnRecord(1)->editor.editor = EditorB;
    EXPECT_EQ(m.ChooseEditor(0, 1)->editor, EditorB);
    m.EnsureRecord(0)->editor.editor = EditorC;
    EXPECT_EQ(m.ChooseEditor(0, 1)->editor, EditorC);
    m.EnsureCellRecord(0, 1)->editor.init = InitStub;   // an init callback alone is an editor
    EXPECT_EQ(m.ChooseEditor(0, 1), &m.CellRecord(0, 1)->editor);
    // a cell record without editor lets the row's choice stand
    m.EnsureCellRecord(1, 1);
    EXPECT_EQ(m.ChooseEditor(1, 1)->editor, EditorB);
    // no editor anywhere: refused
    m.DefaultEditor().editor = nullptr;
    m.EnsureColumnRecord(1)->editor.editor = nullptr;
    EXPECT_EQ(m.ChooseEditor(2, 1), nullptr);
}

TEST(ListGridModel, ReadOnlyRules)
{
    ListGridModel m = Grid(3);
    // the column flag is tested first: a cell record saying otherwise does not help
    m.EnsureCellRecord(0, 0)->editor.readOnly = 0;
    EXPECT_EQ(m.ChooseEditor(0, 0), nullptr);
    EXPECT_FALSE(m.IsCellReadOnly(0, 0));   // the cell's own flag, as asked
    EXPECT_TRUE(m.IsCellReadOnly(1, 0));    // without a record: its column's
    m.EnsureRecord(1)->editor.readOnly = 1;
    EXPECT_TRUE(m.IsCellReadOnly(1, 1));
    EXPECT_EQ(m.ChooseEditor(1, 1), nullptr);
    m.EnsureCellRecord(2, 1)->editor.readOnly = 1;
    EXPECT_EQ(m.ChooseEditor(2, 1), nullptr);
    EXPECT_EQ(m.ChooseEditor(5, 1), nullptr);
    EXPECT_EQ(m.ChooseEditor(0, 2), nullptr);
}

TEST(ListGridModel, ColoursArePairsFromTheFirstLevelSet)
{
    ListGridModel m = Grid(2);
    const uint32_t white = Rgb(255, 255, 255), black = 0, grey = Rgb(240, 240, 240), red = Rgb(255, 0, 0);
    m.EnsureColumnRecord(1)->background = grey;
    m.EnsureColumnRecord(1)->text = black;
    EXPECT_EQ(m.CellColours(0, 1, white, red), std::make_pair(grey, black));
    m.EnsureCellRecord(0, 1)->editor.editor = EditorB;   // a record without colours shows the column's
    EXPECT_EQ(m.CellColours(0, 1, white, red), std::make_pair(grey, black));
    m.EnsureRecord(0)->background = black;
    m.EnsureRecord(0)->text = white;
    EXPECT_EQ(m.CellColours(0, 1, ColourUnset, ColourUnset), std::make_pair(black, white));
    // only the background set: the default text colour, not the row's
    m.CellRecord(0, 1)->background = red;
    EXPECT_EQ(m.CellColours(0, 1, white, Rgb(1, 2, 3)), std::make_pair(red, Rgb(1, 2, 3)));
    EXPECT_EQ(m.CellColours(1, 0, ColourUnset, ColourUnset), std::make_pair(ColourUnset, ColourUnset));
}

TEST(ListGridModel, TabWalkSkipsWhatCannotBeEditedAndLeavesAtTheEnds)
{
    ListGridModel m = Grid(3);
    m.EnsureRecord(1)->editor.readOnly = 1;   // a title row
    auto start = [&](GridCell c) { return m.ChooseEditor(c.row, c.column) != nullptr; };
    GridCell pos{-1, -1};
    EXPECT_EQ(m.TabWalk(pos, false, start), (GridCell{0, 1}));
    EXPECT_EQ(m.TabWalk(pos, false, start), (GridCell{2, 1}));
    EXPECT_FALSE(m.TabWalk(pos, false, start));   // past the last cell: the key goes on
    EXPECT_FALSE(m.ValidCell(pos.row, pos.column));
    EXPECT_EQ(m.TabWalk(pos, false, start), (GridCell{0, 1}));   // and starts again at the top
    EXPECT_FALSE(m.TabWalk(pos, true, start));   // Shift+Tab from the first cell
    EXPECT_EQ(m.TabWalk(pos, true, start), (GridCell{2, 1}));   // then from the last one

    ListGridModel empty;
    GridCell none{-1, -1};
    EXPECT_FALSE(empty.TabWalk(none, false, start));
}

TEST(ListGridModel, SortByColumnModesMoveRecordsWithRows)
{
    ListGridModel m = Grid(0);
    for (const char* v : {"10", "9", "010"}) {
        const int r = m.InsertRow(m.RowCount(), v);
        m.SetText(r, 1, v);
        m.EnsureRecord(r)->userValue = static_cast<uintptr_t>(std::stoi(v));
    }
    bool ascending = false;
    EXPECT_FALSE(m.PrepareSort(1, true, ascending));   // not sortable
    m.SetColumnSort(1, 0, 4, nullptr);                 // no mode bits: nothing stored
    EXPECT_FALSE(m.PrepareSort(1, true, ascending));
    m.SetColumnSort(1, SortToggle, 4, nullptr);
    ASSERT_TRUE(m.PrepareSort(1, true, ascending));    // first click: ascending
    EXPECT_TRUE(ascending);
    m.SortRows(1, 1, nullptr, 0);
    EXPECT_EQ(m.Text(0, 1), "9");
    EXPECT_EQ(m.Text(1, 1), "10");
    EXPECT_EQ(m.Text(2, 1), "010");
    EXPECT_EQ(m.Record(0)->userValue, 9u);
    ASSERT_TRUE(m.PrepareSort(1, true, ascending));    // next click: descending
    EXPECT_FALSE(ascending);
    ASSERT_TRUE(m.PrepareSort(1, false, ascending));   // a re-sort keeps the direction
    EXPECT_FALSE(ascending);
    m.SortRows(1, -1, nullptr, 0);
    EXPECT_EQ(m.Text(0, 1), "010");
    EXPECT_EQ(m.Record(2)->userValue, 9u);
}

TEST(ListGridModel, CallersComparisonCannotBreakTheSort)
{
    ListGridModel m = Grid(0);
    for (int i = 0; i < 50; ++i)
        m.EnsureRecord(m.InsertRow(i, std::to_string(i)))->userValue = static_cast<uintptr_t>(i);
    // Answers "less" both ways: no consistent order exists, yet the sort ends with every row.
    m.SortRows(0, 1, [](uintptr_t, uintptr_t, intptr_t) { return -1; }, 0);
    std::vector<int> seen(50, 0);
    for (int r = 0; r < m.RowCount(); ++r)
        ++seen[static_cast<size_t>(m.Record(r)->userValue)];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 50);
}

TEST(ListGridModel, ColumnRecordsSurviveAReset)
{
    ListGridModel m = Grid(2);
    m.DeleteAllRows();
    while (m.ColumnCount() > 0)
        m.DeleteColumn(0);
    m.InsertColumn(0);
    m.InsertColumn(1);
    EXPECT_TRUE(m.IsColumnReadOnly(0));
    EXPECT_EQ(m.EnsureColumnRecord(0), m.ColumnRecord(0));   // found again, not duplicated
}
