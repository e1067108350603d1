#include "ui/WizardWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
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

#include "ui/Banner.h"
#include "ui/LinkLabel.h"
#include "ui/QtDialogs.h"
#include "ui/Text.h"

namespace vela {
namespace {

constexpr int kClientWidth = 600;
constexpr int kClientHeight = 442;
constexpr int kContentWidth = 560;  // a page's text width inside the page control's frame
constexpr int kListStretch = 100;   // a list takes the page's free height
constexpr const char* kPasswordMask = "*****";

// Flat-button tabs with hot tracking.
constexpr const char* kTabStyle =
    "QTabBar::tab { padding: 3px 6px; margin: 2px 1px 3px 1px; border: 1px solid transparent;"
    " border-radius: 2px; background: transparent; }"
    "QTabBar::tab:hover { border-color: palette(highlight); background: palette(light); }"
    "QTabBar::tab:selected { border-color: palette(dark); background: palette(midlight); }";

void SetTextIfChanged(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

// The wait cursor while a handler blocks the window; restored before an error report shows.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

TForm1Window::TForm1Window(TForm1& model, TQtDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      model_(model) {
  dialogs.SetParent(this);
  setObjectName("Form1");
  setWindowTitle("Brookfern Corvane Setup");
  setFixedSize(kClientWidth, kClientHeight);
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
  auto* pageArea = new QVBoxLayout;
  pageArea->setContentsMargins(6, 4, 6, 0);
  pageArea->addWidget(pages_);
  window->addLayout(pageArea, 1);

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
    layout->addStretch(1);
    pages_->addTab(page, ToQt(model_.PageTexts[index].Tab));
  }
  FitMemos();
  connect(pages_, &QTabWidget::currentChanged, this,
          [this](int index) { Run([this, index] { model_.PageControl1TabClick(index); }); });
  refreshers_.push_back([this] {
    QSignalBlocker block(pages_);
    pages_->setCurrentIndex(model_.PageControl1.ActivePageIndex);
  });

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 8, 8, 8);
  bar->addStretch(1);
  bar->addWidget(NewButton("ButtonPrev", "<< Previous", model_.ButtonPrev,
                           [this] { model_.ButtonPrevClick(); }));
  bar->addSpacing(4);
  bar->addWidget(
      NewButton("ButtonNext", "Next >>", model_.ButtonNext, [this] { model_.ButtonNextClick(); }));
  bar->addSpacing(12);
  bar->addWidget(
      NewButton("ButtonClose", "Close", model_.ButtonClose, [this] { model_.ButtonCloseClick(); }));
  window->addLayout(bar);

  Refresh();
}

void TForm1Window::Refresh() {
  for (const auto& refresh : refreshers_) refresh();
}

void TForm1Window::Run(const std::function<void()>& handler) {
  model_.RunEvent(handler);
  Refresh();
  ApplyFocus();
  if (model_.TerminateRequested() && !terminating_) {
    terminating_ = true;
    // The event loop ends when control returns to it, also when it has not started yet.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

void TForm1Window::ApplyFocus() {
  if (model_.ActiveControl.empty()) return;
  auto* target = findChild<QWidget*>(ToQt(model_.ActiveControl));
  if (target && target != QApplication::focusWidget() && target->isEnabled()) {
    target->setFocus(Qt::TabFocusReason);
  }
}

void TForm1Window::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  Run([this] { model_.FormShow(); });
}

void TForm1Window::closeEvent(QCloseEvent* event) {
  // The wizard is left only through Close or the run-server link.
  if (terminating_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1Window::reject() {}  // Escape does not leave the wizard either

bool TForm1Window::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (const auto& [viewport, handler] : mouseUpHandlers_) {
      if (viewport == watched) handler();
    }
  }
  if (event->type() == QEvent::FocusIn && qobject_cast<QTextEdit*>(watched)) {
    const std::string name = FromQt(watched->objectName());
    model_.ControlEnter(name);
    if (model_.ActiveControl != name) ApplyFocus();
  }
  return QDialog::eventFilter(watched, event);
}

// Builders of the controls. Each registers how it shows its state.

QWidget* TForm1Window::NewPage(int index, QVBoxLayout*& layout) {
  const TPageText& text = model_.PageTexts[index];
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
  layout->addWidget(NewMemo(text.Body, BodyText(text)));
  return page;
}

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
  QPalette colors = memo->palette();
  colors.setColor(QPalette::Base, colors.color(QPalette::Window));
  memo->setPalette(colors);
  memo->document()->setDocumentMargin(0);
  memo->setPlainText(ToQt(text));
  memo->setFixedWidth(kContentWidth);
  memo->installEventFilter(this);
  return memo;
}

void TForm1Window::FitMemos() {
  // Each text gets the height its lines take in the font it is finally drawn with.
  for (QTextEdit* memo : findChildren<QTextEdit*>()) {
    memo->ensurePolished();
    memo->document()->setDefaultFont(memo->font());
    memo->document()->setTextWidth(kContentWidth);
    memo->setFixedHeight(static_cast<int>(std::ceil(memo->document()->size().height())) + 4);
  }
}

QLineEdit* TForm1Window::NewEdit(const char* name, TTextControl& state) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  connect(edit, &QLineEdit::textEdited, this,
          [&state](const QString& text) { state.Text = FromQt(text); });
  refreshers_.push_back([edit, &state] {
    SetTextIfChanged(edit, ToQt(state.Text));
    edit->setEnabled(state.Enabled);
    edit->setVisible(state.Visible);
  });
  return edit;
}

QCheckBox* TForm1Window::NewCheck(const char* name, TCheckBoxState& state, Handler handler) {
  auto* box = new QCheckBox(ToQt(state.Caption));
  box->setObjectName(name);
  connect(box, &QCheckBox::clicked, this, [this, &state, handler](bool checked) {
    state.Checked = checked;
    Run(handler ? handler : [] {});
  });
  refreshers_.push_back([box, &state] {
    QSignalBlocker block(box);
    box->setText(ToQt(state.Caption));
    box->setChecked(state.Checked);
    box->setEnabled(state.Enabled);
    box->setVisible(state.Visible);
  });
  return box;
}

QComboBox* TForm1Window::NewCombo(const char* name, TComboBoxState& state, bool editable) {
  auto* combo = new QComboBox;
  combo->setObjectName(name);
  combo->setEditable(editable);
  connect(combo, &QComboBox::activated, this, [&state](int index) { state.Select(index); });
  if (editable) {
    connect(combo, &QComboBox::editTextChanged, this,
            [&state](const QString& text) { state.Text = FromQt(text); });
  }
  refreshers_.push_back([combo, &state, editable] {
    QSignalBlocker block(combo);
    QStringList items;
    for (const std::string& item : state.Items) items << ToQt(item);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    if (shown != items) {
      combo->clear();
      combo->addItems(items);
    }
    combo->setCurrentIndex(state.ItemIndex);
    if (editable) combo->setEditText(ToQt(state.Text));
    combo->setEnabled(state.Enabled);
    combo->setVisible(state.Visible);
  });
  return combo;
}

QAbstractButton* TForm1Window::NewButton(const char* name, const char* caption,
                                         TControlState& state, Handler handler) {
  auto* button = new QPushButton(ToQt(caption));
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setMinimumWidth(84);
  connect(button, &QPushButton::clicked, this, [this, handler] { Run(handler); });
  refreshers_.push_back([button, &state] {
    button->setEnabled(state.Enabled);
    button->setVisible(state.Visible);
  });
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
  QSizePolicy keepSpace = label->sizePolicy();
  keepSpace.setRetainSizeWhenHidden(true);
  label->setSizePolicy(keepSpace);
  refreshers_.push_back([label, &state] {
    label->setText(ToQt(state.Text));
    label->setVisible(state.Visible);
  });
  return label;
}

QLabel* TForm1Window::NewLink(const char* name, TTextControl& state, Handler handler) {
  auto* link = new TLinkLabel(name);
  QSizePolicy keepSpace = link->sizePolicy();
  keepSpace.setRetainSizeWhenHidden(true);
  link->setSizePolicy(keepSpace);
  connect(link, &TLinkLabel::clicked, this, [this, handler] { Run(handler); });
  refreshers_.push_back([link, &state] {
    link->setText(ToQt(state.Text));
    link->setVisible(state.Visible);
    link->setEnabled(state.Enabled);
  });
  return link;
}

QTreeWidget* TForm1Window::NewList(const char* name, TListViewState& state,
                                   const std::vector<std::pair<const char*, int>>& columns,
                                   Handler mouseUp, Handler doubleClick) {
  auto* list = new QTreeWidget;
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setMouseTracking(true);  // hot tracking
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList headers;
  for (const auto& [caption, width] : columns) headers << caption;
  list->setHeaderLabels(headers);
  // A column keeps its designed width unless its caption would not fit.
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const int captionWidth = list->header()->fontMetrics().horizontalAdvance(headers[i]) + 16;
    list->setColumnWidth(i, std::max(columns[i].second, captionWidth));
  }
  const bool masked = QString(columns.size() > 1 ? columns[1].first : "") == "Password";
  auto storeSelection = [list, &state] {
    QTreeWidgetItem* current = list->selectedItems().isEmpty() ? nullptr : list->selectedItems()[0];
    state.ItemIndex = current ? list->indexOfTopLevelItem(current) : -1;
  };
  connect(list, &QTreeWidget::itemSelectionChanged, this, storeSelection);
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this, doubleClick] { Run(doubleClick); });
  list->viewport()->installEventFilter(this);
  mouseUpHandlers_.push_back({list->viewport(), [this, storeSelection, mouseUp] {
                                storeSelection();
                                Run(mouseUp);
                              }});
  refreshers_.push_back([list, &state, masked] {
    QSignalBlocker block(list);
    list->clear();
    for (const TListRow& row : state.Rows) {
      QStringList texts{ToQt(row.Caption)};
      for (std::size_t i = 0; i < row.SubItems.size(); ++i) {
        texts << (masked && i == 0 ? QString(kPasswordMask) : ToQt(row.SubItems[i]));
      }
      list->addTopLevelItem(new QTreeWidgetItem(texts));
    }
    if (state.ItemIndex >= 0 && state.ItemIndex < list->topLevelItemCount()) {
      list->topLevelItem(state.ItemIndex)->setSelected(true);
    }
    list->setEnabled(state.Enabled);
  });
  return list;
}

QVBoxLayout* TForm1Window::Labelled(const char* caption, QWidget* field, const char* labelName) {
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* label = new QLabel(ToQt(caption));
  label->setObjectName(labelName ? QString(labelName) : field->objectName() + "Label");
  label->setBuddy(field);
  column->addWidget(label);
  column->addWidget(field);
  return column;
}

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
  page->addSpacing(8);
  page->addWidget(NewLabel(
      "Label17",
      "If you want the server to start automatically when you log in, then check this box:"));
  page->addWidget(NewCheck("cbStartup", model_.cbStartup, {}));
}

void TForm1Window::BuildAddress(QVBoxLayout* page) {
  QLineEdit* internal = NewEdit("EditInternalAddr", model_.EditInternalAddr);
  internal->setReadOnly(true);
  QLineEdit* external = NewEdit("EditExternalAddr", model_.EditExternalAddr);
  for (QLineEdit* edit : {internal, external}) edit->setFixedWidth(180);
  auto* row = new QHBoxLayout;
  row->addLayout(Labelled("My Internal Internet Address", internal));
  row->addSpacing(16);
  row->addLayout(Labelled("My External Internet Address", external));
  row->addSpacing(16);
  auto* lookup = new QVBoxLayout;
  lookup->addStretch(1);
  lookup->addWidget(NewButton("ButtonLookup", "Lookup!", model_.ButtonLookup, [this] {
    TWaitCursor waitForTheReply;
    model_.ButtonLookupClick();
  }));
  row->addLayout(lookup);
  row->addStretch(1);
  page->addLayout(row);
  page->addSpacing(4);
  page->addWidget(NewStateLabel("LabelAddrOK", model_.LabelAddrOK));
  page->addWidget(NewStateLabel("LabelLookupError1", model_.LabelLookupError1));
  page->addWidget(NewLink("LabelLookupError2", model_.LabelLookupError2,
                          [this] { model_.LabelLookupError2Click(); }));
}

void TForm1Window::BuildPort(QVBoxLayout* page) {
  QComboBox* port = NewCombo("ComboPort", model_.ComboPort, true);
  port->setFixedWidth(120);
  auto* label = NewLabel("Label12", "Server Port Number:");
  label->setBuddy(port);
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
  page->addWidget(
      NewList(
          "ListView1", model_.ListView1, {{"Share Name", 100}, {"Directory", 400}, {"Files", 200}},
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
  page->addWidget(
      NewList(
          "ListView3", model_.ListView3, {{"User ID", 100}, {"Password", 50}, {"Email", 200}},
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
          "ListView2", model_.ListView2, {{"Login ID", 100}, {"Password", 75}, {"Email", 200}},
          [this] { model_.ListView2MouseUp(); }, [this] { model_.ButtonEditUserClick(); }),
      kListStretch);
}

void TForm1Window::BuildColors(QVBoxLayout* page) {
  QComboBox* theme = NewCombo("ComboTheme", model_.ComboTheme, false);
  QComboBox* graphic = NewCombo("ComboGraphic", model_.ComboGraphic, false);
  theme->setFixedWidth(200);
  graphic->setFixedWidth(200);
  auto* themeLabel = NewLabel("Label8", "Color Scheme:");
  themeLabel->setBuddy(theme);
  page->addWidget(themeLabel);
  page->addWidget(theme);
  auto* graphicLabel = NewLabel("Label9", "Opening Graphic:");
  graphicLabel->setBuddy(graphic);
  page->addWidget(graphicLabel);
  auto* graphicRow = new QHBoxLayout;
  graphicRow->addWidget(graphic);
  graphicRow->addWidget(
      NewButton("Button7", "Browse...", model_.Button7, [this] { model_.Button7Click(); }));
  graphicRow->addStretch(1);
  page->addLayout(graphicRow);
  QLineEdit* file = NewEdit("EditCustomGraphic", model_.EditCustomGraphic);
  file->setReadOnly(true);
  file->setFixedWidth(400);
  page->addLayout(Labelled("Opening Graphic Filename (Click Browse to Select):", file, "Label15"));
  QTextEdit* note = NewMemo("Memo7", kGraphicNote);
  QPalette colors = note->palette();
  colors.setColor(QPalette::Text, colors.color(QPalette::Highlight));
  note->setPalette(colors);
  page->addWidget(note);
}

void TForm1Window::BuildEmail(QVBoxLayout* page) {
  QLineEdit* address = NewEdit("edtEmailAddress", model_.edtEmailAddress);
  QLineEdit* server = NewEdit("EditMailServer", model_.EditMailServer);
  QLineEdit* login = NewEdit("EditMailLogin", model_.EditMailLogin);
  QLineEdit* password = NewEdit("EditMailPassword", model_.EditMailPassword);
  password->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {address, server, login, password}) edit->setFixedWidth(240);
  auto* top = new QHBoxLayout;
  top->addLayout(Labelled("My Email Address:", address));
  top->addSpacing(20);
  top->addLayout(Labelled("Outbound Mail Server:", server));
  top->addStretch(1);
  page->addLayout(top);
  page->addSpacing(4);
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
  page->addWidget(NewLabel("Label13",
                           "To use this feature, ask your visitors to go to the following "
                           "website and click on the Find Server option."));
  page->addWidget(NewLink("LinkLabel1", model_.LinkLabel1, [this] { model_.LinkLabel1Click(); }));
}

void TForm1Window::BuildFinish(QVBoxLayout* page) {
  page->addSpacing(6);
  page->addWidget(NewStateLabel("lblRunVela", model_.lblRunVela));
  page->addWidget(NewLink("hlRunVela", model_.hlRunVela, [this] { model_.hlRunVelaClick(); }));
  page->addSpacing(10);
  page->addWidget(NewLabel("Label16", "To take a tour of the product, click the link below."));
  page->addWidget(NewLink("LinkLabel3", model_.LinkLabel3, [this] { model_.LinkLabel3Click(); }));
}

}  // namespace vela
