/*
 * Builds the two editor dialogs and the folder chooser, and keeps the dialogs' widgets in step
 * with model objects that hold the state. Typing and ticking write straight into the model; a
 * button press goes through Run, which has the model run its handler, replays the stored
 * refreshers so that the widgets show the model again, and closes the dialog once a modal result
 * is set. The refreshers hold references to model fields, so a model must outlive its window. Each
 * window registers as its model's view when built and withdraws when destroyed.
 */
#include "ui/EditorWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

#include "editors/addshare.h"
#include "editors/adduser.h"
#include "ui/Accessibility.h"
#include "ui/Contrast.h"
#include "ui/PushButton.h"
#include "ui/Text.h"

namespace vela {
namespace {

constexpr int kShareEditorWidth = 434;
constexpr int kShareEditorHeight = 381;
constexpr int kAccountEditorWidth = 484;
constexpr int kAccountEditorHeight = 227;
constexpr int kButtonWidth = 75;
constexpr int kFieldGap = 8;  // between a box and the next box or button, across and down

// The size is set on the window alone; child widgets inherit it unless they set a font of their
// own.
void UseWindowFont(QWidget* window) {
  QFont small = window->font();
  small.setPointSizeF(8);
  window->setFont(small);
}

// The available geometry leaves out task bars and docks. On an available area of 1920 x 1040 at
// the origin, a 434 x 381 window moves to (959 - 216, 519 - 190) = (743, 329). With no primary
// screen the window stays where it is.
void CentreOnScreen(QWidget* window) {
  if (QScreen* screen = QApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
}

// Shows an editor centred with its caption and state, the focus in its first box; OK or Cancel.
int ExecEditor(QDialog* dialog, const std::string& caption, const std::function<void()>& refresh,
               const char* firstControl) {
  dialog->setWindowTitle(ToQt(caption));
  // The widgets may still show the last session, so they take the model's state before the dialog
  // appears.
  refresh();
  CentreOnScreen(dialog);
  // firstControl has to be the objectName of an existing child, since the lookup result is used
  // directly.
  dialog->findChild<QWidget*>(firstControl)->setFocus(Qt::OtherFocusReason);
  // Every result other than kMrOk is folded into kMrCancel, so the caller has just two outcomes to
  // handle.
  return dialog->exec() == kMrOk ? kMrOk : kMrCancel;
}

// A label that names its box, for the keyboard and for a screen reader.
QLabel* NewLabel(const QString& name, const QString& text, QWidget* buddy = nullptr) {
  // The label starts without a parent; the layout it is added to hands it to the dialog, which
  // then owns it.
  auto* label = new QLabel(text);
  label->setObjectName(name);
  if (buddy != nullptr) NameByLabel(label, buddy);
  return label;
}

// The hints are drawn in the highlight colour, darkened where it would be hard to read on the
// dialog's background; each describes its box to a screen reader.
QLabel* NewHint(const QString& name, const QString& text, QWidget* described) {
  // No buddy is passed, so the hint does not take part in naming the box; it is attached as the
  // box's description below.
  QLabel* hint = NewLabel(name, text);
  QPalette colors = hint->palette();
  colors.setColor(QPalette::WindowText,
                  ReadableOn(colors.color(QPalette::Highlight), colors.color(QPalette::Window)));
  hint->setPalette(colors);
  described->setAccessibleDescription(text);
  return hint;
}

QPushButton* NewDialogButton(const char* name, const char* caption, TControlState& state,
                             std::vector<std::function<void()>>& refreshers) {
  auto* button = new TPushButton(caption);
  button->setObjectName(name);
  SetAccessibleText(button, NameFromCaption(caption));
  // In a QDialog an auto-default button becomes the default one while it has the focus. With that
  // off, Enter in a text box keeps pressing the button chosen with setDefault.
  button->setAutoDefault(false);
  button->setMinimumWidth(kButtonWidth);
  // The state is captured by reference, so each replay reads the model's current values rather
  // than those at construction.
  refreshers.push_back([button, &state] {
    button->setEnabled(state.Enabled);
    button->setVisible(state.Visible);
  });
  return button;
}

// Ties a line edit to a model field in both directions. Typing reaches the model through
// textEdited, which setText does not emit, so a refresh cannot echo back as user input.
QLineEdit* BindEdit(QObject* owner, const char* name, TTextControl& state,
                    std::vector<std::function<void()>>& refreshers) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  QObject::connect(edit, &QLineEdit::textEdited, owner,
                   [&state](const QString& text) { state.Text = FromQt(text); });
  refreshers.push_back([edit, &state] {
    const QString text = ToQt(state.Text);
    // setText moves the cursor to the end and clears the undo history, so text that already
    // matches is left alone; otherwise a refresh would disturb a box the user is working in.
    if (edit->text() != text) edit->setText(text);
    edit->setEnabled(state.Enabled);
    edit->setVisible(state.Visible);
  });
  return edit;
}

// Ties a check box to a model field. It listens to clicked, which setChecked does not emit, so
// just a user's action changes the model; the caption is read once, here.
QCheckBox* BindCheck(QObject* owner, const char* name, TCheckBoxState& state,
                     std::vector<std::function<void()>>& refreshers) {
  auto* box = new QCheckBox(ToQt(state.Caption));
  box->setObjectName(name);
  SetAccessibleText(box, ToQt(state.Caption));
  QObject::connect(box, &QCheckBox::clicked, owner,
                   [&state](bool checked) { state.Checked = checked; });
  refreshers.push_back([box, &state] {
    QSignalBlocker block(box);
    box->setChecked(state.Checked);
    box->setEnabled(state.Enabled);
  });
  return box;
}

// The leading stretch takes up the spare width and keeps both buttons at the right edge. The row's
// layout makes them children of the row, which the caller then adds to its form.
QWidget* OkCancelRow(QPushButton* ok, QPushButton* cancel) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  layout->addWidget(ok);
  layout->addWidget(cancel);
  return row;
}

}  // namespace

// Runs the chooser modally over parent_. That is a QPointer, so it turns null if the window is
// destroyed first, and the dialog then simply has no parent. Cancelling and an empty selection
// both give nullopt.
std::optional<std::string> TQtFolderBrowser::Execute() {
  QFileDialog dialog(parent_, QString(), QDir::homePath());
  dialog.setObjectName("StBrowser1");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Qt reports paths with forward slashes; on Windows this turns C:/Media/Films into the backslash
  // form.
  return FromQt(QDir::toNativeSeparators(dialog.selectedFiles().front()));
}

// --- TForm2Window --------------------------------------------------------------------------

TForm2Window::TForm2Window(TForm2& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      model_(model) {
  setObjectName("Form2");
  setFixedSize(kShareEditorWidth, kShareEditorHeight);
  setModal(true);
  UseWindowFont(this);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(14, 10, 14, 12);
  form->setSpacing(2);

  QLineEdit* name = NewEdit("EditShareName", model_.EditShareName);
  name->setFixedWidth(220);
  form->addWidget(NewLabel("LabelShareName", "Share Name:", name));
  form->addWidget(name);
  form->addWidget(
      NewHint("LabelShareNameHint", "(this is the name displayed on the main menu)", name));
  form->addSpacing(8);

  QLineEdit* folder = NewEdit("EditShareDir", model_.EditShareDir);
  QPushButton* browse = NewDialogButton("Button3", "Browse...", model_.Button3, refreshers_);
  // The outer lambda is the slot, the inner one the handler that Run passes to the model; calling
  // the model directly would skip the refresh, the focus request and the closing check.
  connect(browse, &QPushButton::clicked, this, [this] { Run([this] { model_.Button3Click(); }); });
  form->addWidget(NewLabel("LabelShareDir", "Directory:", folder));
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(kFieldGap);
  folderRow->addWidget(folder, 1);
  folderRow->addWidget(browse);
  form->addLayout(folderRow);
  form->addWidget(
      NewHint("LabelShareDirHint", "(this is a directory of files you want to share)", folder));
  form->addSpacing(10);

  form->addWidget(
      NewLabel("LabelFileTypes", "Choose the types of files to display under this share:"));
  auto* rule = new QFrame;
  rule->setObjectName("Bevel1");
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  form->addWidget(rule);
  form->addSpacing(4);

  QRadioButton* all = NewRadio("RadioAllFiles", model_.RadioAllFiles);
  QRadioButton* just = NewRadio("RadioJustFiles", model_.RadioJustFiles);
  form->addWidget(all);
  form->addWidget(just);

  auto* kinds = new QHBoxLayout;
  kinds->setContentsMargins(20, 0, 0, 0);
  auto* boxes = new QVBoxLayout;
  boxes->setSpacing(2);
  QCheckBox* pictures = NewCheck("CheckPictures", model_.CheckPictures);
  QCheckBox* music = NewCheck("CheckMusic", model_.CheckMusic);
  QCheckBox* video = NewCheck("CheckVideo", model_.CheckVideo);
  for (QCheckBox* box : {pictures, music, video}) boxes->addWidget(box);
  kinds->addLayout(boxes);
  kinds->addSpacing(16);
  note_ = new QTextEdit;
  note_->setObjectName("Memo3");
  note_->setReadOnly(true);
  note_->setFrameShape(QFrame::NoFrame);
  // The note takes the focus by click but not by Tab, because gaining it runs a model handler
  // through eventFilter; moving through the form with the keyboard must not set that off.
  note_->setFocusPolicy(Qt::ClickFocus);
  note_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette noteColors = note_->palette();
  // With the window colour as its base and no frame, the text box looks like plain text on the
  // dialog.
  noteColors.setColor(QPalette::Base, noteColors.color(QPalette::Window));
  note_->setPalette(noteColors);
  note_->document()->setDocumentMargin(0);
  // The text is taken from the model once, here; no refresher touches the note.
  note_->setPlainText(ToQt(model_.Memo3.Text));
  SetAccessibleText(note_, "Note");
  note_->setFixedHeight(62);
  note_->installEventFilter(this);
  kinds->addWidget(note_, 1);
  form->addLayout(kinds);
  form->addSpacing(8);

  QLineEdit* patterns = NewEdit("EditShareExt", model_.EditShareExt);
  form->addWidget(NewLabel("LabelShareExt", "Specific File Extensions:", patterns));
  form->addWidget(patterns);
  form->addWidget(NewHint("LabelShareExtHint",
                          "(list file extensions separated by commas ex: *.doc,*.xls)", patterns));
  form->addStretch(1);

  QPushButton* ok = NewDialogButton("ButtonAddShareOK", "OK", model_.ButtonAddShareOK, refreshers_);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this,
          [this] { Run([this] { model_.ButtonAddShareOKClick(); }); });
  QPushButton* cancel =
      NewDialogButton("ButtonShareCancel", "Cancel", model_.ButtonShareCancel, refreshers_);
  connect(cancel, &QPushButton::clicked, this,
          [this] { Run([this] { model_.ButtonShareCancelClick(); }); });
  form->addWidget(OkCancelRow(ok, cancel));

  QWidget* order[] = {name,  folder, browse,   all, just,  pictures,
                      music, video,  patterns, ok,  cancel};
  // setTabOrder places its second widget right after its first, so linking neighbours from the
  // front yields the order of the array. It needs widgets of the same window, which is why this
  // follows the layouts that gave them their parent. The note is left out on purpose of its
  // click-only focus.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Registered last, so the model gets a view whose widgets and refreshers are all in place.
  model_.SetView(this);
}

// Withdraws the view so that the model, which lives on, keeps no pointer to a destroyed window.
TForm2Window::~TForm2Window() { model_.SetView(nullptr); }

int TForm2Window::ShowModal() {
  return ExecEditor(
      this, model_.Caption, [this] { Refresh(); }, "EditShareName");
}

// The labels are handled after the refreshers, because those decide which boxes are enabled.
void TForm2Window::Refresh() {
  for (const auto& refresh : refreshers_) refresh();
  GreyLabelsOfDisabledBoxes(this);
}

// Runs a model handler and brings the window up to date with what it did. The refresh comes before
// the focus step: a box that the handler has just enabled is still disabled as a widget until
// then, and would be passed over. Closing comes last, when the widgets already show the final
// state.
void TForm2Window::Run(const std::function<void()>& handler) {
  model_.RunEvent(handler);
  Refresh();
  if (!model_.ActiveControl.empty()) {
    if (auto* target = findChild<QWidget*>(ToQt(model_.ActiveControl));
        target && target->isEnabled())
      target->setFocus(Qt::OtherFocusReason);
    // The request is cleared even when the target is absent or disabled, so it cannot pull the
    // focus away after some later event.
    model_.ActiveControl.clear();
  }
  CloseIfDone();
}

// done() ends the exec() call in ExecEditor with the model's result. A result left in the model
// while the window is hidden closes nothing.
void TForm2Window::CloseIfDone() {
  if (model_.ModalResult != kMrNone && isVisible()) done(model_.ModalResult);
}

// Replaces QDialog's own closing: the model's Cancel handler runs, and the dialog goes away only
// if that leaves a modal result set.
void TForm2Window::reject() {
  Run([this] { model_.ButtonShareCancelClick(); });
}

// Watches the note from outside, so that no QTextEdit subclass is needed. The handler runs before
// the note itself sees the event, and passing the event on to the base class lets the note process
// its focus as usual.
bool TForm2Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == note_ && event->type() == QEvent::FocusIn) {
    Run([this] { model_.Memo3Enter(); });
  }
  return QDialog::eventFilter(watched, event);
}

QLineEdit* TForm2Window::NewEdit(const char* name, TTextControl& state) {
  return BindEdit(this, name, state, refreshers_);
}

QCheckBox* TForm2Window::NewCheck(const char* name, TCheckBoxState& state) {
  return BindCheck(this, name, state, refreshers_);
}

QRadioButton* TForm2Window::NewRadio(const char* name, TCheckBoxState& state) {
  auto* radio = new QRadioButton(ToQt(state.Caption));
  radio->setObjectName(name);
  SetAccessibleText(radio, NameFromCaption(ToQt(state.Caption)));
  // Both buttons report their state, then the handler bound to both runs.
  connect(radio, &QRadioButton::clicked, this, [this] {
    // Both buttons are read because clicking one unchecks the other, and that other button emits
    // no clicked signal. They are looked up at click time, since the second does not exist yet
    // when the first is built; the names must match those given in the constructor.
    model_.RadioAllFiles.Checked = findChild<QRadioButton*>("RadioAllFiles")->isChecked();
    model_.RadioJustFiles.Checked = findChild<QRadioButton*>("RadioJustFiles")->isChecked();
    Run([this] { model_.RadioJustFilesClick(); });
  });
  refreshers_.push_back([radio, &state] {
    // The model may switch both buttons off, which an exclusive pair would refuse.
    QSignalBlocker block(radio);
    radio->setAutoExclusive(false);
    radio->setChecked(state.Checked);
    // Exclusivity returns at once, so a user's click on one button still clears the other.
    radio->setAutoExclusive(true);
  });
  return radio;
}

// --- TForm3Window --------------------------------------------------------------------------

TForm3Window::TForm3Window(TForm3& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      model_(model) {
  setObjectName("Form3");
  setFixedSize(kAccountEditorWidth, kAccountEditorHeight);
  setModal(true);
  UseWindowFont(this);

  // Two columns, the account's boxes and the share list, spaced as the share editor spaces its
  // boxes; under them the media-shows box beside the share list's hint, which keeps one line.
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(10, 10, 10, 10);
  form->setSpacing(2);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(12);
  form->addLayout(columns, 1);

  auto* account = new QVBoxLayout;
  account->setSpacing(2);
  QLineEdit* login = NewEdit("EditUserLogin", model_.EditUserLogin);
  QLineEdit* password = NewEdit("EditUserPassword", model_.EditUserPassword);
  password->setEchoMode(QLineEdit::Password);
  auto* names = new QGridLayout;
  names->setHorizontalSpacing(kFieldGap);
  names->setVerticalSpacing(2);
  names->addWidget(NewLabel("LabelUserLogin", "User Login Name:", login), 0, 0);
  names->addWidget(NewLabel("LabelUserPassword", "Password:", password), 0, 1);
  names->addWidget(login, 1, 0);
  names->addWidget(password, 1, 1);
  account->addLayout(names);
  account->addWidget(
      NewHint("LabelUserLoginHint", "(this is the user's login id and password)", login));
  // One hint line covers both boxes, but NewHint described just the login box, so the password box
  // gets the same text here.
  password->setAccessibleDescription(login->accessibleDescription());
  account->addSpacing(kFieldGap);

  QLineEdit* email = NewEdit("EditUserEmail", model_.EditUserEmail);
  account->addWidget(NewLabel("LabelUserEmail", "Email Address:", email));
  account->addWidget(email);
  QLabel* emailHint = NewHint("LabelUserEmailHint",
                              "(this is the email address you can use to send messages)", email);
  account->addWidget(emailHint);
  account->addStretch(1);
  columns->addLayout(account, 1);

  auto* access = new QVBoxLayout;
  access->setSpacing(2);
  shares_ = new QListWidget;
  shares_->setObjectName("cklbShares");
  shares_->setUniformItemSizes(true);
  connect(shares_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int row = shares_->row(item);
    // Rows and model items correspond by index; a row beyond the model's list is ignored instead
    // of written out of range.
    if (row >= 0 && row < static_cast<int>(model_.cklbShares.Items.size())) {
      model_.cklbShares.Items[row].Checked = item->checkState() == Qt::Checked;
    }
  });
  refreshers_.push_back([this] {
    // itemChanged must stay silent while rows are filled. Otherwise setText would make the slot
    // copy the row's old check mark into the model, and the setCheckState after it would read that
    // value back: a share ticked in the model but not yet in the widget would end up unticked in
    // both.
    QSignalBlocker block(shares_);
    const auto& items = model_.cklbShares.Items;
    // Rows are recreated only when the count differs; with an equal count they are reused, which
    // keeps the current row and the scroll position.
    if (shares_->count() != static_cast<int>(items.size())) {
      shares_->clear();
      for (std::size_t i = 0; i < items.size(); ++i) shares_->addItem(QString());
    }
    for (int row = 0; row < shares_->count(); ++row) {
      QListWidgetItem* item = shares_->item(row);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setText(ToQt(items[row].Text));
      item->setCheckState(items[row].Checked ? Qt::Checked : Qt::Unchecked);
    }
    shares_->setEnabled(model_.cklbShares.Enabled);
  });
  access->addWidget(NewLabel("LabelShares", "Shares:", shares_));
  access->addWidget(shares_, 1);
  columns->addLayout(access);

  QCheckBox* shows = BindCheck(this, "cbPublicMediaShows", model_.cbPublicMediaShows, refreshers_);
  QLabel* sharesHint = NewHint("LabelSharesHint", "(check which shares user can see)", shares_);
  auto* under = new QHBoxLayout;
  under->addWidget(shows);
  under->addStretch(1);
  under->addWidget(sharesHint);
  form->addLayout(under);
  // The account's boxes are as wide as their longest hint; the share list takes the rest, and
  // its hint, wider than the list, keeps one line in the row below.
  const QMargins margins = form->contentsMargins();
  // The margins and the column gap take 10 + 10 + 12 of the 484 pixels and leave 452, so a hint
  // 300 pixels wide gives a list of 152. The hint is already in the dialog at this point, so its
  // size is measured in the inherited 8-point font.
  shares_->setFixedWidth(kAccountEditorWidth - margins.left() - margins.right() -
                         columns->spacing() - emailHint->sizeHint().width());
  form->addSpacing(kFieldGap);

  QPushButton* ok = NewDialogButton("ButtonAddShareOK", "OK", model_.ButtonAddShareOK, refreshers_);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this,
          [this] { Run([this] { model_.ButtonAddShareOKClick(); }); });
  QPushButton* cancel =
      NewDialogButton("ButtonShareCancel", "Cancel", model_.ButtonShareCancel, refreshers_);
  connect(cancel, &QPushButton::clicked, this,
          [this] { Run([this] { model_.ButtonShareCancelClick(); }); });
  form->addWidget(OkCancelRow(ok, cancel));

  QWidget* order[] = {login, password, email, shows, shares_, ok, cancel};
  // Chained in pairs as in the share editor, again after the widgets have joined the dialog.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  model_.SetView(this);
}

TForm3Window::~TForm3Window() { model_.SetView(nullptr); }

int TForm3Window::ShowModal() {
  return ExecEditor(
      this, model_.Caption,
      [this] {
        Refresh();
        shares_->setCurrentRow(-1);  // the keyboard starts at the first share, not the last used
      },
      "EditUserLogin");
}

void TForm3Window::Refresh() {
  for (const auto& refresh : refreshers_) refresh();
  GreyLabelsOfDisabledBoxes(this);
}

// The same sequence as in the share editor, without a focus request from the model: handler,
// refresh, then the closing check.
void TForm3Window::Run(const std::function<void()>& handler) {
  model_.RunEvent(handler);
  Refresh();
  CloseIfDone();
}

// The visibility test keeps a result set while the window is hidden from ending anything.
void TForm3Window::CloseIfDone() {
  if (model_.ModalResult != kMrNone && isVisible()) done(model_.ModalResult);
}

// QDialog's close handling calls reject too and ignores the close event if the dialog is still
// visible afterwards, so the title bar button also depends on the model's result.
void TForm3Window::reject() {
  Run([this] { model_.ButtonShareCancelClick(); });
}

QLineEdit* TForm3Window::NewEdit(const char* name, TTextControl& state) {
  return BindEdit(this, name, state, refreshers_);
}

}  // namespace vela
