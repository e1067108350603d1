/*
 * Shows the setup wizard's model as a fixed-size dialog with one tab per page. Edits, combo boxes
 * and check boxes write the user's input straight into the model's state structs, while clicks go
 * through Run, which calls the model and then Refresh. Refresh replays the callbacks that the
 * control builders stored in refreshers_, so the widgets follow whatever the model changed. Page
 * changes take RunPageChange, which also settles the focus. These callbacks hold references into
 * the model and the destructor writes to it, so the model must outlive the window.
 */
#include "ui/WizardWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/Accessibility.h"
#include "ui/Banner.h"
#include "ui/Contrast.h"
#include "ui/LinkLabel.h"
#include "ui/PushButton.h"
#include "ui/QtDialogs.h"
#include "ui/Text.h"

namespace vela {
namespace {

constexpr int kClientWidth = 600;
constexpr int kClientHeight = 442;
// Derived from the client width: 600 less the page area's margins (2 x 6) and the page's own
// margins (2 x 12) is 564, which leaves 4 for the frame. Change it together with those margins.
constexpr int kContentWidth = 560;  // a page's text width inside the page control's frame
constexpr int kListStretch = 100;   // a list takes the page's free height
constexpr const char* kPasswordMask = "*****";

// Flat-button tabs with hot tracking.
constexpr const char* kTabStyle =
    "QTabBar::tab { padding: 3px 6px; margin: 2px 1px 3px 1px; border: 1px solid transparent;"
    " border-radius: 2px; background: transparent; }"
    "QTabBar::tab:hover { border-color: palette(highlight); background: palette(light); }"
    "QTabBar::tab:selected { border-color: palette(dark); background: palette(midlight); }";

// Setting the text of a line edit moves its cursor to the end and drops its undo history. Refresh
// runs after each handler, so a box that already shows the right text must be left alone.
void SetTextIfChanged(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

// isHidden is the widget's own flag, whereas isVisible is also false for a control on a tab that
// is not in front. Hidden and Visible being equal means that widget and model disagree: true and
// true calls setVisible(true).
void SetStateIfChanged(QWidget* widget, const TControlState& state) {
  if (widget->isEnabled() != state.Enabled) widget->setEnabled(state.Enabled);
  if (widget->isHidden() == state.Visible) widget->setVisible(state.Visible);
}

// Return is the key of the main block and Enter the one of the keypad. The type is tested first
// because the cast to QKeyEvent holds for key events only.
bool IsEnterKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The wait cursor while a handler blocks the window; restored before an error report shows.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  // Override cursors form a stack and each one set needs exactly one restore, so a copy, whose
  // destructor would restore a second time, is ruled out.
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// A dialog frame with a close button but no minimise or maximise; closing it is Close.
TForm1Window::TForm1Window(TForm1& model, TQtDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      model_(model) {
  InstallAccessibleComboBoxes();
  dialogs.SetParent(this);
  setObjectName("Form1");
  setWindowTitle("Brookfern Corvane Setup");
  setFixedSize(kClientWidth, kClientHeight);
  // The font is set before the pages are built, because NewMemo copies the window's font into each
  // memo.
  QFont windowFont = font();
  windowFont.setPointSizeF(8);
  setFont(windowFont);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(new TBanner(this));

  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  pages_->tabBar()->setStyleSheet(kTabStyle);
  pages_->tabBar()->setExpanding(false);
  pages_->tabBar()->setUsesScrollButtons(false);
  pages_->tabBar()->setDrawBase(false);
  pages_->setDocumentMode(false);
  SetAccessibleText(pages_, "Setup pages");
  SetAccessibleText(pages_->tabBar(), "Setup pages");
  auto* pageArea = new QVBoxLayout;
  pageArea->setContentsMargins(6, 4, 6, 0);
  pageArea->addWidget(pages_);
  window->addLayout(pageArea, 1);

  // The position in this array is the page's index, and the same index picks its entry in
  // PageTexts. Moving a builder without moving its texts would put the controls under the wrong
  // heading.
  const std::function<void(QVBoxLayout*)> builders[kPageCount] = {
      [this](QVBoxLayout* page) { BuildStart(page); },
      [this](QVBoxLayout* page) { BuildAddress(page); },
      [this](QVBoxLayout* page) { BuildPort(page); },
      [this](QVBoxLayout* page) { BuildShares(page); },
      [this](QVBoxLayout* page) { BuildAdmin(page); },
      [this](QVBoxLayout* page) { BuildUsers(page); },
      [this](QVBoxLayout* page) { BuildColors(page); },
      [this](QVBoxLayout* page) { BuildEmail(page); },
      [this](QVBoxLayout* page) { BuildFindServer(page); },
      [this](QVBoxLayout* page) { BuildFinish(page); }};
  for (int index = 0; index < kPageCount; ++index) {
    QVBoxLayout* layout = nullptr;
    QWidget* page = NewPage(index, layout);
    builders[index](layout);
    // Keeps the controls of a page at its top. A list is added with a stretch of 100 against this
    // 1, so it gets nearly all of the free height.
    layout->addStretch(1);
    pages_->addTab(page, ToQt(model_.PageTexts[index].Tab));
  }
  // Runs after the loop, since findChildren reaches a memo only once its page has been added to
  // the window.
  FitMemos();
  // Connected after the tabs are added: the first addTab already emits currentChanged and would
  // run a model handler in the middle of construction.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    RunPageChange([this, index] { model_.PageControl1TabClick(index); });
  });
  refreshers_.push_back([this] {
    // Without the blocker, a page set by the model would come back as a tab click and run
    // PageControl1TabClick again. The tab bar is not blocked, so the page in front still switches.
    QSignalBlocker block(pages_);
    pages_->setCurrentIndex(model_.PageControl1.ActivePageIndex);
  });

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 8, 8, 8);
  bar->addStretch(1);
  // The handler stays empty here and the click is connected separately, because a handler given to
  // NewButton goes through Run, which does not settle the focus after a page change.
  QAbstractButton* prev = NewButton("ButtonPrev", "<< Previous", model_.ButtonPrev, {});
  connect(prev, &QAbstractButton::clicked, this,
          [this] { RunPageChange([this] { model_.ButtonPrevClick(); }); });
  bar->addWidget(prev);
  bar->addSpacing(4);
  QAbstractButton* next = NewButton("ButtonNext", "Next >>", model_.ButtonNext, {});
  connect(next, &QAbstractButton::clicked, this,
          [this] { RunPageChange([this] { model_.ButtonNextClick(); }); });
  bar->addWidget(next);
  bar->addSpacing(12);
  bar->addWidget(
      NewButton("ButtonClose", "Close", model_.ButtonClose, [this] { model_.ButtonCloseClick(); }));
  window->addLayout(bar);

  // The error report shows over the state the failing handler left, the focus where it put it.
  model_.BeforeErrorReport = [this] {
    Refresh();
    ApplyFocus();
  };
  Refresh();
}

// The callback captures this window, so it must not stay in the model once the window is gone.
TForm1Window::~TForm1Window() { model_.BeforeErrorReport = nullptr; }

// Refreshers run in the order in which the controls were built. The labels are greyed last, when
// the enabled states of their boxes are up to date.
void TForm1Window::Refresh() {
  for (const auto& refresh : refreshers_) refresh();
  GreyLabelsOfDisabledBoxes(this);
}

// The way from a user's action into the model. After the handler the widgets are brought in line
// with the state it left. When the model asks to terminate, terminating_ is set once, so that
// later events queue no second quit; closeEvent reads the same flag to let the window go.
void TForm1Window::Run(const std::function<void()>& handler) {
  model_.RunEvent(handler);
  Refresh();
  if (model_.TerminateRequested() && !terminating_) {
    terminating_ = true;
    // The event loop ends when control returns to it, also when it has not started yet.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

void TForm1Window::RunPageChange(const std::function<void()>& handler) {
  // Taken before the handler runs, because hiding the old page or disabling a button can move the
  // focus. It is only compared afterwards, never dereferenced.
  QWidget* focusBefore = focusWidget();
  Run(handler);
  FocusAfterPageChange(focusBefore);
}

// Looks the control up by object name, so the name a builder gives a widget must match the one the
// model puts in ActiveControl. An empty or unknown name, or a disabled widget, leaves the focus
// where it is.
void TForm1Window::ApplyFocus() {
  if (model_.ActiveControl.empty()) return;
  auto* target = findChild<QWidget*>(ToQt(model_.ActiveControl));
  if (target && target != focusWidget() && target->isEnabled()) {
    target->setFocus(Qt::TabFocusReason);
  }
}

// The memo got this object name from NewPage. Callers use the result without a null check, so the
// page must have been built.
QWidget* TForm1Window::BodyTextOf(int pageIndex) const {
  return findChild<QWidget*>(ToQt(model_.PageTexts[pageIndex].Body));
}

// The body text's focus rule runs where a page change leaves the focus without a place of its
// own: on the body text, where the toolkit moves it from a control of the page that went, or on
// a button the new page disabled. A focus that stays on the tab bar or on an enabled button
// stays there.
void TForm1Window::FocusAfterPageChange(QWidget* focusBefore) {
  QWidget* body = BodyTextOf(model_.PageControl1.ActivePageIndex);
  QWidget* focus = focusWidget();
  // After a click on Next, for example, the focus is on that button before and after; while it
  // stays enabled the focus is kept. A focus that differs from focusBefore was moved during the
  // change and does not count. With a null focusBefore, as FocusFirstControl passes, the result is
  // false whatever has the focus.
  const bool kept = focus != nullptr && focus == focusBefore && focus != body &&
                    focus->isVisible() && focus->isEnabled();
  if (kept) return;
  body->setFocus(Qt::OtherFocusReason);
  // The model is told by hand that the body text was entered. ApplyFocus then follows
  // ActiveControl as that call left it, which may take the focus on to another control.
  model_.ControlEnter(FromQt(body->objectName()));
  ApplyFocus();
}

// At show time the focus goes to the first control of the shown page after its body text, the
// one the page asks the user to fill in; a page without one gets the body text's rule.
void TForm1Window::FocusFirstControl() {
  QWidget* page = pages_->currentWidget();
  QWidget* body = BodyTextOf(model_.PageControl1.ActivePageIndex);
  // The focus chain is a ring, so the walk ends at the latest when it is back at the body text. It
  // stops earlier at the first widget outside the page, which makes the order in which a builder
  // adds its controls decide who gets the focus.
  for (QWidget* widget = body->nextInFocusChain(); widget != body;
       widget = widget->nextInFocusChain()) {
    if (!page->isAncestorOf(widget)) break;
    // Labels and plain containers take no Tab focus and are passed over. Visibility is asked
    // relative to the page, so the answer does not depend on whether the window itself is on
    // screen yet.
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
        widget->isVisibleTo(page)) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
  FocusAfterPageChange(nullptr);
}

void TForm1Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A show event also comes when the window is shown again or restored, but centring and FormShow
  // belong to the first one only.
  if (shown_) return;
  shown_ = true;
  if (QScreen* screen = QApplication::primaryScreen()) {
    // Subtracting the centres gives the top left corner: on an area 1920 wide starting at 0 the
    // centres are 959 and 299, so the window, 600 wide, starts at 660 and has 660 free on either
    // side.
    move(screen->availableGeometry().center() - rect().center());
  }
  Run([this] { model_.FormShow(); });
  FocusFirstControl();
}

// The title bar's close button and the window manager's close key do what Close does: the
// settings are saved, and a save that fails keeps the window open with its report.
void TForm1Window::closeEvent(QCloseEvent* event) {
  // Run may set terminating_, which is why the flag is tested again below instead of in an else:
  // still false means the model did not agree to end, and the window stays. Once the flag is set,
  // a further close skips the handler, so that it does not run twice.
  if (!terminating_) Run([this] { model_.ButtonCloseClick(); });
  if (terminating_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1Window::reject() {}  // Escape does not leave the wizard

bool TForm1Window::eventFilter(QObject* watched, QEvent* event) {
  // NewList installs this filter on both the list and its viewport: mouse releases arrive at the
  // viewport, key presses at the list. The release is passed on after the handler, so the list
  // still finishes its own mouse handling.
  if (event->type() == QEvent::MouseButtonRelease) {
    for (const auto& [viewport, handler] : mouseUpHandlers_) {
      if (viewport == watched) handler();
    }
  }
  if (IsEnterKey(event)) {
    for (const auto& [list, handler] : enterHandlers_) {
      if (list == watched) {
        // Enter is consumed here, so that neither the list nor the dialog acts on the same key
        // press as well.
        handler();
        return true;
      }
    }
  }
  if (event->type() == QEvent::Show) {  // a list is laid out by now, its viewport too
    // For a viewport the cast gives null, which matches no entry in FitColumns and does nothing.
    FitColumns(qobject_cast<QTreeWidget*>(watched));
  }
  return QDialog::eventFilter(watched, event);
}

// Builders of the controls. Each registers how it shows its state.

QWidget* TForm1Window::NewPage(int index, QVBoxLayout*& layout) {
  const TPageText& text = model_.PageTexts[index];
  // Created without a parent; addTab makes the tab widget its owner. The layout goes back through
  // the reference so that the page's builder can go on filling it below the body text.
  auto* page = new QWidget;
  page->setObjectName(ToQt(text.Sheet));
  page->setAutoFillBackground(true);  // the window's colour, which the body texts share
  layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 8, 12, 6);
  layout->setSpacing(5);
  auto* heading = new QLabel(ToQt(text.Heading), page);
  heading->setObjectName(ToQt(text.Sheet) + "Heading");
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(10);
  heading->setFont(bold);
  layout->addWidget(heading);
  QTextEdit* body = NewMemo(text.Body, BodyText(text));
  SetAccessibleText(body, ToQt(text.Heading));
  layout->addWidget(body);
  return page;
}

// Makes a read-only text that looks like part of the page but can take the focus and be selected
// from. Both scroll bars are off, so its height must be fitted to the text by FitMemos, or the
// last lines would be cut off.
QTextEdit* TForm1Window::NewMemo(const std::string& name, const std::string& text) {
  auto* memo = new QTextEdit;
  memo->setObjectName(ToQt(name));
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setTabChangesFocus(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setLineWrapMode(QTextEdit::WidgetWidth);
  memo->setFont(font());
  // A text edit paints its background with Base, so giving Base the window's colour makes it blend
  // into the page. BuildColors later measures its text colour against this same Base.
  QPalette colors = memo->palette();
  colors.setColor(QPalette::Base, colors.color(QPalette::Window));
  memo->setPalette(colors);
  memo->document()->setDocumentMargin(0);
  memo->setPlainText(ToQt(text));
  memo->setFixedWidth(kContentWidth);
  return memo;
}

void TForm1Window::FitMemos() {
  // Each text gets the height its lines take in the font it is finally drawn with.
  for (QTextEdit* memo : findChildren<QTextEdit*>()) {
    // The order matters: polishing settles the font, the document takes over that font, and the
    // width fixes where lines wrap. Only then is the height right. A text 51.2 high gets 52 + 4 =
    // 56.
    memo->ensurePolished();
    memo->document()->setDefaultFont(memo->font());
    memo->document()->setTextWidth(kContentWidth);
    memo->setFixedHeight(static_cast<int>(std::ceil(memo->document()->size().height())) + 4);
  }
}

QLineEdit* TForm1Window::NewEdit(const char* name, TTextControl& state) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  // textEdited reports the user's typing but not setText, so the refresher below needs no signal
  // blocker. Typing stores the text without calling the model or Refresh. A character outside
  // Windows-1252 is stored as "?", and the box shows that from the next Refresh on.
  connect(edit, &QLineEdit::textEdited, this,
          [&state](const QString& text) { state.Text = FromQt(text); });
  refreshers_.push_back([edit, &state] {
    SetTextIfChanged(edit, ToQt(state.Text));
    SetStateIfChanged(edit, state);
  });
  return edit;
}

QCheckBox* TForm1Window::NewCheck(const char* name, TCheckBoxState& state, Handler handler) {
  auto* box = new QCheckBox(ToQt(state.Caption));
  box->setObjectName(name);
  SetAccessibleText(box, ToQt(state.Caption));
  connect(box, &QCheckBox::clicked, this, [this, &state, handler](bool checked) {
    // Stored before the handler runs, so that the handler sees the new value. With an empty
    // handler a do-nothing one takes its place: an empty function cannot be called, and Run is
    // still wanted for its refresh.
    state.Checked = checked;
    Run(handler ? handler : [] {});
  });
  refreshers_.push_back([box, &state] {
    QSignalBlocker block(box);
    if (box->text() != ToQt(state.Caption)) box->setText(ToQt(state.Caption));
    if (box->isChecked() != state.Checked) box->setChecked(state.Checked);
    SetStateIfChanged(box, state);
  });
  return box;
}

// An editable combo box keeps the typed text and the item index in step; a fixed one reports only
// the user's choice of an item. Neither calls a model handler, so the other controls do not change
// at that moment.
QComboBox* TForm1Window::NewCombo(const char* name, TComboBoxState& state, bool editable) {
  auto* combo = new QComboBox;
  combo->setObjectName(name);
  combo->setEditable(editable);
  if (editable) {
    // What the user typed stays as typed: Enter adds no item and nothing completes the text.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    connect(combo, &QComboBox::editTextChanged, this, [&state](const QString& text) {
      state.Text = FromQt(text);
      // Typing 8080 into a list of 80 and 8080 gives the index -1 for "8", 0 for "80", -1 for
      // "808" and 1 for "8080". If an item occurs twice, the first one counts.
      const auto item = std::find(state.Items.begin(), state.Items.end(), state.Text);
      state.ItemIndex =
          item == state.Items.end() ? -1 : static_cast<int>(item - state.Items.begin());
    });
  } else {
    connect(combo, &QComboBox::activated, this, [&state](int index) { state.Select(index); });
  }
  refreshers_.push_back([combo, &state, editable] {
    // The handler of editTextChanged writes into state. Unblocked, the clear() below would empty
    // state.Text before it could be shown again.
    QSignalBlocker block(combo);
    QStringList items;
    for (const std::string& item : state.Items) items << ToQt(item);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    // clear() also drops the current choice and the typed text, so the list is refilled only where
    // the items differ. The steps after it restore both from the model.
    if (shown != items) {
      combo->clear();
      combo->addItems(items);
    }
    // The edit text is the model's text; an item is chosen only where the model chose another.
    if (state.ItemIndex >= 0 && combo->currentIndex() != state.ItemIndex) {
      combo->setCurrentIndex(state.ItemIndex);
    } else if (!editable && state.ItemIndex < 0 && combo->currentIndex() >= 0) {
      // Qt may choose the first item by itself when an empty box is filled, so the model's
      // "nothing chosen" has to be set explicitly.
      combo->setCurrentIndex(-1);
    }
    // Done after the index, because choosing an item overwrites the edit text.
    if (editable && combo->currentText() != ToQt(state.Text)) combo->setEditText(ToQt(state.Text));
    SetStateIfChanged(combo, state);
  });
  return combo;
}

QAbstractButton* TForm1Window::NewButton(const char* name, const char* caption,
                                         TControlState& state, Handler handler) {
  auto* button = new TPushButton(ToQt(caption));
  button->setObjectName(name);
  button->setAutoDefault(false);  // Enter in a box presses no button
  button->setMinimumWidth(84);
  SetAccessibleText(button, NameFromCaption(ToQt(caption)));
  // An empty handler connects nothing, and the caller makes its own connection, as for Previous
  // and Next.
  if (handler) connect(button, &QPushButton::clicked, this, [this, handler] { Run(handler); });
  refreshers_.push_back([button, &state] { SetStateIfChanged(button, state); });
  return button;
}

QLabel* TForm1Window::NewLabel(const char* name, const char* text) {
  auto* label = new QLabel(ToQt(text));
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

QLabel* TForm1Window::NewStateLabel(const char* name, TTextControl& state) {
  auto* label = NewLabel(name, "");
  refreshers_.push_back([label, &state] {
    if (label->text() != ToQt(state.Text)) label->setText(ToQt(state.Text));
    // The label's present enabled flag is handed back to it, so that only the visibility follows
    // the model.
    SetStateIfChanged(label, TControlState{label->isEnabled(), state.Visible});
  });
  return label;
}

QLabel* TForm1Window::NewLink(const char* name, TTextControl& state, Handler handler) {
  auto* link = new TLinkLabel(name);
  // Connected without a test, unlike in NewButton, so a link must be given a handler that can be
  // called.
  connect(link, &TLinkLabel::clicked, this, [this, handler] { Run(handler); });
  refreshers_.push_back([link, &state] {
    if (link->text() != ToQt(state.Text)) {
      link->setText(ToQt(state.Text));
      SetAccessibleText(link, ToQt(state.Text));
    }
    SetStateIfChanged(link, state);
  });
  return link;
}

// Makes a list whose selected row lives in state.ItemIndex. A mouse release and a selection made
// from the keyboard lead to mouseUp; a double click and Enter lead to doubleClick. Each path goes
// through Run, so the buttons beside the list follow at once.
QTreeWidget* TForm1Window::NewList(const char* name, const char* accessibleName,
                                   TListViewState& state,
                                   const std::vector<std::pair<const char*, int>>& columns,
                                   Handler mouseUp, Handler doubleClick) {
  auto* list = new QTreeWidget;
  list->setObjectName(name);
  SetAccessibleText(list, accessibleName);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setMouseTracking(true);  // hot tracking
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList headers;
  std::vector<int> widths;
  for (const auto& [caption, width] : columns) {
    headers << caption;
    widths.push_back(width);
  }
  list->setHeaderLabels(headers);
  list->header()->setStretchLastSection(true);
  // The designed widths wait here for the list's first show event, which hands them to FitColumns.
  unfittedLists_.push_back({list, widths});
  list->installEventFilter(this);
  // The caption of the second column turns the masking on, and the refresher then masks
  // SubItems[0], which fills that column. Renaming the caption "Password" would show the passwords
  // in plain text.
  const bool masked = QString(columns.size() > 1 ? columns[1].first : "") == "Password";
  auto storeSelection = [list, &state] {
    QTreeWidgetItem* current = list->selectedItems().isEmpty() ? nullptr : list->selectedItems()[0];
    state.ItemIndex = current ? list->indexOfTopLevelItem(current) : -1;
  };
  // A selection made from the keyboard counts as a mouse-up, so that Edit and Remove follow it;
  // one made with the mouse waits for the button's release.
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this, storeSelection, mouseUp] {
    storeSelection();
    if (QApplication::mouseButtons() == Qt::NoButton) Run(mouseUp);
  });
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this, doubleClick] { Run(doubleClick); });
  list->viewport()->installEventFilter(this);
  // A click on the row already selected changes no selection and emits no signal, so the release
  // has to store the row and run the handler itself.
  mouseUpHandlers_.push_back({list->viewport(), [this, storeSelection, mouseUp] {
                                storeSelection();
                                Run(mouseUp);
                              }});
  enterHandlers_.push_back({list, [this, doubleClick] { Run(doubleClick); }});
  // Rows are brought up to the model in place: a rebuild would lose the pending second click of
  // a double click, the scroll position and the current row.
  refreshers_.push_back([list, &state, masked] {
    // Changing rows or the current item would emit itemSelectionChanged, whose handler overwrites
    // state.ItemIndex and calls Run, which would start another Refresh inside this one.
    QSignalBlocker block(list);
    const int rows = static_cast<int>(state.Rows.size());
    // Surplus rows go from the end, whichever row the model removed. If the first of three is
    // removed, the third item is deleted here and the first two get new texts below.
    // takeTopLevelItem hands over ownership, hence the delete.
    while (list->topLevelItemCount() > rows) {
      delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    }
    for (int index = 0; index < rows; ++index) {
      const TListRow& row = state.Rows[index];
      QStringList texts{ToQt(row.Caption)};
      for (std::size_t i = 0; i < row.SubItems.size(); ++i) {
        QString text = ToQt(row.SubItems[i]);
        // A password shows as a mask of the same length for all; an empty one shows nothing.
        if (masked && i == 0 && !text.isEmpty()) text = kPasswordMask;
        texts << text;
      }
      QTreeWidgetItem* item = list->topLevelItem(index);
      if (item == nullptr) {
        list->addTopLevelItem(new QTreeWidgetItem(texts));
        continue;
      }
      for (int column = 0; column < texts.size(); ++column) {
        if (item->text(column) != texts[column]) item->setText(column, texts[column]);
      }
    }
    QTreeWidgetItem* selected =
        list->selectedItems().isEmpty() ? nullptr : list->selectedItems()[0];
    // An index past the last row also gives null, so it clears the selection just as -1 does.
    QTreeWidgetItem* wanted = state.ItemIndex >= 0 ? list->topLevelItem(state.ItemIndex) : nullptr;
    if (selected != wanted) {
      if (wanted != nullptr) {
        list->setCurrentItem(wanted);
      } else {
        list->clearSelection();
      }
    }
    SetStateIfChanged(list, state);
  });
  return list;
}

// The last column takes the rest of the list's width. Where the designed widths would push it
// past the list's edge, the widest column before it gives way (down to its caption's width).
void TForm1Window::FitColumns(QTreeWidget* list) {
  auto entry = std::find_if(unfittedLists_.begin(), unfittedLists_.end(),
                            [list](const auto& pair) { return pair.first == list; });
  if (entry == unfittedLists_.end()) return;
  // The widths are copied before erase makes the entry invalid. Erasing it means a list is fitted
  // once only, so columns the user has resized keep their widths when the page is shown again.
  std::vector<int> widths = entry->second;
  unfittedLists_.erase(entry);
  const int columns = static_cast<int>(widths.size());
  const auto captionWidth = [list](int column) {
    return list->header()->fontMetrics().horizontalAdvance(list->headerItem()->text(column)) + 16;
  };
  for (int i = 0; i < columns; ++i) widths[i] = std::max(widths[i], captionWidth(i));
  int total = 0;
  for (int width : widths) total += width;
  // With the share list's widths 100, 400 and 200 and a viewport of 540, the excess is 160.
  // Directory is the widest before the last column and shrinks to 240, which leaves 200 for Files.
  const int excess = total - list->viewport()->width();
  if (excess > 0 && columns > 1) {
    const int widest =
        static_cast<int>(std::max_element(widths.begin(), widths.end() - 1) - widths.begin());
    widths[widest] = std::max(captionWidth(widest), widths[widest] - excess);
  }
  // The last column gets no width here because the header stretches it over what is left.
  for (int i = 0; i + 1 < columns; ++i) list->setColumnWidth(i, widths[i]);
}

QVBoxLayout* TForm1Window::Labelled(const char* caption, QWidget* field, const char* labelName) {
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* label = new QLabel(ToQt(caption));
  // Without a name of its own the label is called after its field, as in "EditMailServerLabel", so
  // the field must have its object name before it comes here.
  label->setObjectName(labelName ? QString(labelName) : field->objectName() + "Label");
  NameByLabel(label, field);
  column->addWidget(label);
  column->addWidget(field);
  return column;
}

// The closing stretch takes the spare width, so the buttons stay together at the left.
QWidget* TForm1Window::ButtonRow(const std::vector<QWidget*>& buttons) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* button : buttons) layout->addWidget(button);
  layout->addStretch(1);
  return row;
}

}  // namespace vela

namespace vela {

void TForm1Window::BuildStart(QVBoxLayout* page) {
  QLineEdit* title = NewEdit("EditPageHeading", model_.EditPageHeading);
  title->setFixedWidth(260);
  page->addLayout(Labelled("My Server Title:", title));
  // Takes the page's last paragraph, so the start page must have at least one.
  title->setAccessibleDescription(ToQt(model_.PageTexts[kStartPage].Paragraphs.back()));
  page->addSpacing(8);
  QLabel* startupText = NewLabel(
      "Label17",
      "If you want the server to start automatically when you log in, then check this box:");
  page->addWidget(startupText);
  QCheckBox* startup = NewCheck("cbStartup", model_.cbStartup, {});
  startup->setAccessibleDescription(startupText->text());
  page->addWidget(startup);
}

void TForm1Window::BuildAddress(QVBoxLayout* page) {
  QLineEdit* internal = NewEdit("EditInternalAddr", model_.EditInternalAddr);
  // Read-only stops typing only; the refresher still fills the box from the model.
  internal->setReadOnly(true);
  QLineEdit* external = NewEdit("EditExternalAddr", model_.EditExternalAddr);
  for (QLineEdit* edit : {internal, external}) edit->setFixedWidth(180);
  auto* row = new QHBoxLayout;
  row->addLayout(Labelled("My Internal Internet Address", internal));
  row->addSpacing(16);
  row->addLayout(Labelled("My External Internet Address", external));
  row->addSpacing(16);
  auto* lookup = new QVBoxLayout;
  // The columns beside this one start with a label, so the stretch pushes the button down to the
  // level of their boxes.
  lookup->addStretch(1);
  lookup->addWidget(NewButton("ButtonLookup", "Lookup!", model_.ButtonLookup, [this] {
    // Lives until the lambda ends, by return or by exception, so the cursor is back before Run
    // refreshes the window.
    TWaitCursor waitForTheReply;
    model_.ButtonLookupClick();
  }));
  row->addLayout(lookup);
  row->addStretch(1);
  page->addLayout(row);
  page->addSpacing(4);
  page->addWidget(NewStateLabel("LabelAddrOK", model_.LabelAddrOK));
  page->addWidget(NewStateLabel("LabelLookupError1", model_.LabelLookupError1));
  QLabel* firewalls = NewLink("LabelLookupError2", model_.LabelLookupError2,
                              [this] { model_.LabelLookupError2Click(); });
  firewalls->setAccessibleDescription(ToQt(model_.LabelLookupError1.Text));
  page->addWidget(firewalls);
}

void TForm1Window::BuildPort(QVBoxLayout* page) {
  // Editable, so that a port missing from the list can be typed; its index is then -1 and its text
  // is what counts.
  QComboBox* port = NewCombo("ComboPort", model_.ComboPort, true);
  port->setFixedWidth(120);
  auto* label = NewLabel("Label12", "Server Port Number:");
  NameByLabel(label, port);
  // The second paragraph of the page's text; at() throws if there are fewer than two.
  port->setAccessibleDescription(ToQt(model_.PageTexts[kPortPage].Paragraphs.at(1)));
  page->addWidget(label);
  page->addWidget(port);
}

void TForm1Window::BuildShares(QVBoxLayout* page) {
  page->addWidget(
      ButtonRow({NewButton("ButtonAddShare", "Add Share...", model_.ButtonAddShare,
                           [this] { model_.ButtonAddShareClick(); }),
                 NewButton("ButtonEditShare", "Edit Share...", model_.ButtonEditShare,
                           [this] { model_.ButtonEditShareClick(); }),
                 NewButton("ButtonRemoveShare", "Remove Share", model_.ButtonRemoveShare,
                           [this] { model_.ButtonRemoveShareClick(); })}));
  // Double click and Enter share the Edit button's handler, so there is one way into editing a
  // share. The administrator and user pages follow the same pattern.
  page->addWidget(
      NewList(
          "ListView1", "Shares", model_.ListView1,
          {{"Share Name", 100}, {"Directory", 400}, {"Files", 200}},
          [this] { model_.ListView1MouseUp(); }, [this] { model_.ButtonEditShareClick(); }),
      kListStretch);
}

void TForm1Window::BuildAdmin(QVBoxLayout* page) {
  page->addWidget(NewCheck("CheckAdminLocal", model_.CheckAdminLocal, {}));
  page->addWidget(
      ButtonRow({NewButton("ButtonAddAdmin", "Add Administrator...", model_.ButtonAddAdmin,
                           [this] { model_.ButtonAddAdminClick(); }),
                 NewButton("ButtonEditAdmin", "Edit Administrator...", model_.ButtonEditAdmin,
                           [this] { model_.ButtonEditAdminClick(); }),
                 NewButton("ButtonRemoveAdmin", "Remove Administrator", model_.ButtonRemoveAdmin,
                           [this] { model_.ButtonRemoveAdminClick(); })}));
  // A row's Caption fills the first column and its SubItems the others in order, so the column
  // order here must match the order in which the model fills its rows.
  page->addWidget(
      NewList(
          "ListView3", "Administrators", model_.ListView3,
          {{"User ID", 100}, {"Password", 50}, {"Email", 200}},
          [this] { model_.ListView3MouseUp(); }, [this] { model_.ButtonEditAdminClick(); }),
      kListStretch);
}

void TForm1Window::BuildUsers(QVBoxLayout* page) {
  page->addWidget(ButtonRow({NewButton("ButtonAddUser", "Add User...", model_.ButtonAddUser,
                                       [this] { model_.ButtonAddUserClick(); }),
                             NewButton("ButtonEditUser", "Edit User...", model_.ButtonEditUser,
                                       [this] { model_.ButtonEditUserClick(); }),
                             NewButton("ButtonRemoveUser", "Remove User", model_.ButtonRemoveUser,
                                       [this] { model_.ButtonRemoveUserClick(); })}));
  page->addWidget(
      NewList(
          "ListView2", "Users", model_.ListView2,
          {{"Login ID", 100}, {"Password", 75}, {"Email", 200}},
          [this] { model_.ListView2MouseUp(); }, [this] { model_.ButtonEditUserClick(); }),
      kListStretch);
}

void TForm1Window::BuildColors(QVBoxLayout* page) {
  QComboBox* theme = NewCombo("ComboTheme", model_.ComboTheme, false);
  QComboBox* graphic = NewCombo("ComboGraphic", model_.ComboGraphic, false);
  theme->setFixedWidth(200);
  graphic->setFixedWidth(200);
  auto* themeLabel = NewLabel("Label8", "Color Scheme:");
  NameByLabel(themeLabel, theme);
  page->addWidget(themeLabel);
  page->addWidget(theme);
  auto* graphicLabel = NewLabel("Label9", "Opening Graphic:");
  NameByLabel(graphicLabel, graphic);
  page->addWidget(graphicLabel);
  auto* graphicRow = new QHBoxLayout;
  graphicRow->addWidget(graphic);
  graphicRow->addWidget(
      NewButton("Button7", "Browse...", model_.Button7, [this] { model_.Button7Click(); }));
  graphicRow->addStretch(1);
  page->addLayout(graphicRow);
  QLineEdit* file = NewEdit("EditCustomGraphic", model_.EditCustomGraphic);
  // The user cannot type a path here; the box changes when the model's text does, through its
  // refresher.
  file->setReadOnly(true);
  file->setFixedWidth(400);
  page->addLayout(Labelled("Opening Graphic Filename (Click Browse to Select):", file, "Label15"));
  file->setAccessibleDescription(kGraphicNote);
  QTextEdit* note = NewMemo("Memo7", kGraphicNote);
  SetAccessibleText(note, "Note");
  // The highlight colour, darkened where needed so that the note stays readable.
  QPalette colors = note->palette();
  // Base already holds the window's colour from NewMemo, so the contrast is worked out against the
  // background the note is really drawn on.
  colors.setColor(QPalette::Text,
                  ReadableOn(colors.color(QPalette::Highlight), colors.color(QPalette::Base)));
  note->setPalette(colors);
  page->addWidget(note);
}

void TForm1Window::BuildEmail(QVBoxLayout* page) {
  QLineEdit* address = NewEdit("edtEmailAddress", model_.edtEmailAddress);
  QLineEdit* server = NewEdit("EditMailServer", model_.EditMailServer);
  QLineEdit* login = NewEdit("EditMailLogin", model_.EditMailLogin);
  QLineEdit* password = NewEdit("EditMailPassword", model_.EditMailPassword);
  // Hides the characters on the screen only; the model receives the text as typed.
  password->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {address, server, login, password}) edit->setFixedWidth(240);
  auto* top = new QHBoxLayout;
  top->addLayout(Labelled("My Email Address:", address));
  top->addSpacing(20);
  top->addLayout(Labelled("Outbound Mail Server:", server));
  top->addStretch(1);
  page->addLayout(top);
  page->addSpacing(4);
  // The handler runs with the new Checked value already stored, and the refresh that follows
  // applies to the boxes below whatever enabled states the model then holds.
  page->addWidget(
      NewCheck("CheckMailAuth", model_.CheckMailAuth, [this] { model_.CheckMailAuthClick(); }));
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(Labelled("User Name:", login));
  bottom->addSpacing(20);
  bottom->addLayout(Labelled("Password:", password));
  bottom->addStretch(1);
  page->addLayout(bottom);
}

void TForm1Window::BuildFindServer(QVBoxLayout* page) {
  page->addWidget(NewCheck("CheckListServer", model_.CheckListServer,
                           [this] { model_.CheckListServerClick(); }));
  QLineEdit* password = NewEdit("EditListPassword", model_.EditListPassword);
  password->setEchoMode(QLineEdit::Password);
  password->setFixedWidth(200);
  page->addLayout(Labelled(
      "Require this password in addition to my email address to find my server:", password));
  page->addSpacing(4);
  QLabel* findText = NewLabel("Label13",
                              "To use this feature, ask your visitors to go to the following "
                              "website and click on the Find Server option.");
  page->addWidget(findText);
  QLabel* site = NewLink("LinkLabel1", model_.LinkLabel1, [this] { model_.LinkLabel1Click(); });
  site->setAccessibleDescription(findText->text());
  page->addWidget(site);
}

void TForm1Window::BuildFinish(QVBoxLayout* page) {
  page->addSpacing(6);
  // This text and the link under it take their wording and visibility from the model, whereas
  // Label16 further down is fixed and stays visible.
  page->addWidget(NewStateLabel("lblRunVela", model_.lblRunVela));
  QLabel* run = NewLink("hlRunVela", model_.hlRunVela, [this] { model_.hlRunVelaClick(); });
  run->setAccessibleDescription(ToQt(model_.lblRunVela.Text));
  page->addWidget(run);
  page->addSpacing(10);
  QLabel* tourText = NewLabel("Label16", "To take a tour of the product, click the link below.");
  page->addWidget(tourText);
  QLabel* tour = NewLink("LinkLabel3", model_.LinkLabel3, [this] { model_.LinkLabel3Click(); });
  tour->setAccessibleDescription(tourText->text());
  page->addWidget(tour);
}

}  // namespace vela
