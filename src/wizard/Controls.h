#pragma once
// The state a window model keeps for each of its controls: what the toolkit layer shows and
// writes back. Texts are Windows-1252.

#include <string>
#include <vector>

namespace vela {

struct TControlState {
  bool Enabled = true;
  bool Visible = true;
};

// Edits, labels, memos, buttons and links: the text is what the user typed or what is shown.
struct TTextControl : TControlState {
  std::string Text;
};

struct TCheckBoxState : TControlState {
  std::string Caption;
  bool Checked = false;
};

// A drop-down: `Text` is the edit part (the selected item's text for a fixed list).
struct TComboBoxState : TControlState {
  std::vector<std::string> Items;
  int ItemIndex = -1;
  std::string Text;

  void Select(int index) {
    ItemIndex = index;
    Text = index >= 0 && index < static_cast<int>(Items.size()) ? Items[index] : std::string();
  }
};

// One row of a report-style list: a caption, the texts of the other columns, a hidden datum.
struct TListRow {
  std::string Caption;
  std::vector<std::string> SubItems;
  int Data = 0;
};

struct TListViewState : TControlState {
  std::vector<TListRow> Rows;
  int ItemIndex = -1;  // the selected row, -1 for none
};

struct TPageControlState : TControlState {
  int ActivePageIndex = 0;
};

}  // namespace vela
