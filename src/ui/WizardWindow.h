#pragma once
// The wizard window: the widgets of TForm1's ten pages, the banner and the navigation bar.
// Each widget's objectName is its control's name. User input goes into the model, a handler
// runs through the model's RunEvent, and then every widget is brought up to the model's state,
// changing only what differs. The keyboard reaches every control: Tab walks the shown page's
// controls in reading order, then "<< Previous", "Next >>", Close and the tab bar.

#include <QDialog>
#include <functional>
#include <vector>

#include "wizard/main.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTextEdit;
class QTreeWidget;
class QVBoxLayout;

namespace vela {

class TQtDialogs;

class TForm1Window : public QDialog {
  Q_OBJECT
 public:
  // The model and the dialogs are not owned; the dialogs are given this window as parent.
  TForm1Window(TForm1& model, TQtDialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1Window() override;

  TForm1& Model() { return model_; }
  // Shows the model's state in every widget.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Handler = std::function<void()>;

  // Runs a handler of the model, then shows the result and honours a termination request.
  void Run(const std::function<void()>& handler);
  // Runs a handler that changes the page, then applies the focus rule of a page change.
  void RunPageChange(const std::function<void()>& handler);

  QWidget* NewPage(int index, QVBoxLayout*& layout);
  QTextEdit* NewMemo(const std::string& name, const std::string& text);
  void FitMemos();
  QLineEdit* NewEdit(const char* name, TTextControl& state);
  QCheckBox* NewCheck(const char* name, TCheckBoxState& state, Handler handler);
  QComboBox* NewCombo(const char* name, TComboBoxState& state, bool editable);
  QAbstractButton* NewButton(const char* name, const char* caption, TControlState& state,
                             Handler handler);
  QLabel* NewLabel(const char* name, const char* text);
  QLabel* NewStateLabel(const char* name, TTextControl& state);
  QLabel* NewLink(const char* name, TTextControl& state, Handler handler);
  QTreeWidget* NewList(const char* name, const char* accessibleName, TListViewState& state,
                       const std::vector<std::pair<const char*, int>>& columns, Handler mouseUp,
                       Handler doubleClick);
  QVBoxLayout* Labelled(const char* caption, QWidget* field, const char* labelName = nullptr);
  QWidget* ButtonRow(const std::vector<QWidget*>& buttons);

  void BuildStart(QVBoxLayout* page);
  void BuildAddress(QVBoxLayout* page);
  void BuildPort(QVBoxLayout* page);
  void BuildShares(QVBoxLayout* page);
  void BuildAdmin(QVBoxLayout* page);
  void BuildUsers(QVBoxLayout* page);
  void BuildColors(QVBoxLayout* page);
  void BuildEmail(QVBoxLayout* page);
  void BuildFindServer(QVBoxLayout* page);
  void BuildFinish(QVBoxLayout* page);

  void ApplyFocus();
  QWidget* BodyTextOf(int pageIndex) const;
  void FocusAfterPageChange(QWidget* focusBefore);
  void FocusFirstControl();
  void FitColumns(QTreeWidget* list);

  TForm1& model_;
  bool shown_ = false;
  bool terminating_ = false;
  QTabWidget* pages_ = nullptr;
  std::vector<std::function<void()>> refreshers_;
  std::vector<std::pair<QObject*, std::function<void()>>> mouseUpHandlers_;  // list viewports
  std::vector<std::pair<QObject*, std::function<void()>>> enterHandlers_;    // lists
  // The lists' designed column widths, fitted to each list's width when it is first shown.
  std::vector<std::pair<QTreeWidget*, std::vector<int>>> unfittedLists_;
};

}  // namespace vela
