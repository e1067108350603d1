#pragma once
// The state a window model keeps for each of its controls: what the toolkit layer shows and
// writes back. Texts are Windows-1252.

#include <string>
#include <utility>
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

// Rows are never sorted: they stay in the order in which they were appended.
struct TListViewState : TControlState {
  std::vector<TListRow> Rows;
  int ItemIndex = -1;  // the selected row, -1 for none

  // The selected row, none when nothing is selected.
  const TListRow* Selected() const {
    return ItemIndex >= 0 && ItemIndex < static_cast<int>(Rows.size()) ? &Rows[ItemIndex] : nullptr;
  }
  void Append(TListRow row) { Rows.push_back(std::move(row)); }
  // The index of the first row with the datum, -1 when none has it.
  int FindData(int data) const {
    for (std::size_t i = 0; i < Rows.size(); ++i) {
      if (Rows[i].Data == data) return static_cast<int>(i);
    }
    return -1;
  }
  // Gives a row a new caption and sub-items; its datum stays.
  void Replace(int index, std::string caption, std::vector<std::string> subItems) {
    if (index < 0 || index >= static_cast<int>(Rows.size())) return;
    Rows[index].Caption = std::move(caption);
    Rows[index].SubItems = std::move(subItems);
  }
  // Removes a row; the selection goes with it and later rows keep theirs.
  void Remove(int index) {
    if (index < 0 || index >= static_cast<int>(Rows.size())) return;
    Rows.erase(Rows.begin() + index);
    if (ItemIndex == index) {
      ItemIndex = -1;
    } else if (ItemIndex > index) {
      --ItemIndex;
    }
  }
};

struct TPageControlState : TControlState {
  int ActivePageIndex = 0;
};

}  // namespace vela
