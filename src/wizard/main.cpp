/*
 * Moves the wizard's settings between the registry and the control states, and decides page
 * changes, focus and error reports. FormShow loads everything through one step per group of
 * values, each writing into control states; ButtonCloseClick saves them back and then asks for
 * termination. Handlers are run through RunEvent, which turns an exception into a message box and
 * lets the program go on. FormShow has to run before a save, because it sets ProgramFolder, used
 * in the start-up command, and settingsUnread_, which stops a damaged settings file from being
 * overwritten.
 */
#include "wizard/main.h"

#include "coredb/dbcore.h"

#include <algorithm>
#include <array>

#include "algorithms/Errors.h"
#include "engine/storage/Component.h"

namespace vela {
namespace {

// Independent of the locale: bytes above 127, such as accented Windows-1252 letters, come back
// unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// Answers 0 to 15, or -1 for any other character. The caller checks the digit against its base, so
// 'a' is still refused in a decimal number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// The body texts whose focus moves on to "Next >>"; the Users page's text keeps it.
constexpr std::array<const char*, 10> kFocusPassingTexts = {
    "Memo1", "Memo2", "Memo10", "Memo3", "Memo9", "Memo6", "Memo7", "Memo4", "Memo5", "Memo11"};

// Keeps the trailing slash so that file names can be appended directly: "/opt/vela/vela_setup"
// gives "/opt/vela/". Without a slash the result is empty.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Accepts leading blanks, one sign, an optional "$" or "0x" prefix and then digits up to the end,
// so "$1F" gives 31. Trailing blanks, like any other leftover character, raise EConvertError.
std::int32_t StrToInt(const std::string& text) {
  // Always throws; the declared return type only lets callers write "return fail()".
  auto fail = [&]() -> std::int32_t {
    throw EConvertError(vdb::Format("'%s' is not a valid integer value", text));
  };
  std::size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string::npos) return fail();
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16, ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' && LowerAscii(text[pos + 1]) == 'x') {
    base = 16, pos += 2;
  }
  // Hexadecimal may fill all 32 bits, so "$FFFFFFFF" gives -1. Decimal is held to the signed
  // range, which reaches one further below zero: "-2147483648" passes, "2147483648" does not.
  const std::uint64_t limit =
      base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  // Catches a sign or prefix with no digits after it, such as "-" or "$".
  if (pos == text.size()) return fail();
  std::uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    int digit = HexDigit(text[pos]);
    if (digit < 0 || digit >= base) return fail();
    // Cannot overflow: magnitude is at most 0xFFFFFFFF here, and sixteen times that plus 15 fits
    // in 64 bits. Testing the limit after each digit keeps it so for input of any length.
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) return fail();
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // Negated as unsigned, because negating the lowest value as a signed number would overflow:
  // 0x80000000 maps to itself and converts to -2147483648.
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::string ErrorReportText(const std::string& message) {
  // Letters and digits sort above '.', so they get a full stop, while a message ending in '.', '!'
  // or ')' stays as it is. The cast keeps bytes above 127 from counting as negative where char is
  // signed.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

// The process service must be present, as its path is read here, and FormShow also needs the
// registry. The resolver, HTTP client and shell are tested for null where they are used.
TForm1::TForm1(plat::Services services, TDialogs& dialogs)
    : services_(services), dialogs_(dialogs) {
  ButtonPrev.Enabled = false;
  cbStartup.Caption = "Run automatically at startup";
  LabelAddrOK.Text = "The internal and external addresses are the same, press  the Next button.";
  LabelLookupError1.Text =
      "If your internal and external addresses are different, click the following link:";
  for (TTextControl* label : {&LabelAddrOK, &LabelLookupError1, &LabelLookupError2}) {
    label->Visible = false;
  }
  ComboPort.Items = {"80", "8080", "8081", "8082"};
  ComboPort.Text = "80";
  // No row is selected yet; the lists' mouse-up handlers enable these once one is.
  for (TControlState* button : {&ButtonEditShare, &ButtonRemoveShare, &ButtonEditUser,
                                &ButtonRemoveUser, &ButtonEditAdmin, &ButtonRemoveAdmin}) {
    button->Enabled = false;
  }
  CheckAdminLocal.Caption = "Only allow adminstrator logins when on the computer.";
  ComboTheme.Items = {"Media Server Blue", "Classic Black", "Bright White", "Parchment"};
  ComboTheme.Select(0);
  // The custom entry must stay last: LoadMainGraphic, SaveSettings and Button7Click recognise it
  // by its position, not its text.
  ComboGraphic.Items = {"None", "Family", "Custom >>"};
  CheckMailAuth.Caption = "My outgoing server (SMTP) requires authentication";
  lblRunVela.Text = "To run Corvane, click the link below.";
  hlRunVela.Text = "Corvane";
  LinkLabel3.Text = "View the Tour";
  ShowVendorSite(FolderOf(services_.process->ExecutablePath()));
}

// Nothing is rolled back: what the handler changed before it threw stays in the control states.
void TForm1::RunEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const vdb::EAbort&) {
    // The user cancelled (the database password dialog): nothing to report.
  } catch (const std::exception& error) {
    ShowException(error);  // reported; the program goes on
  }
}

void TForm1::ShowException(const std::exception& error) {
  // An optional hook, run before the modal box blocks, so that changes made by the failed handler,
  // such as the page chosen by PortNumber, can be shown first.
  if (BeforeErrorReport) BeforeErrorReport();
  dialogs_.MessageBox(ErrorReportText(error.what()), kApplicationTitle, kMbOk | kMbIconError);
}

void TForm1::FormShow() {
  ProgramFolder = FolderOf(services_.process->ExecutablePath());
  services_.process->SetCurrentDirectory(ProgramFolder);  // a failure is ignored
  {
    plat::Registry settings(*services_.registry);
    // The destructor also runs when a loading step throws, so the database and the key are
    // released on every way out. Declared after settings, it is destroyed while settings still
    // exists.
    struct ReleaseAtEnd {
      TForm1& form;
      plat::Registry& settings;
      ~ReleaseAtEnd() {
        form.ReleaseCoreDatabase();
        settings.CloseKey();
      }
    } release{*this, settings};

    LoadStartupFlag();
    // Only a key that cannot be opened gives false. Loading continues after the report, with the
    // steps' fallbacks filling the controls. A damaged file throws instead and ends the loading
    // here.
    if (!OpenSettingsKey(settings)) ReportNotInstalled();
    LoadPageHeading(settings);
    EditInternalAddr.Text = GetInternalAddress();
    LoadExternalIP(settings);
    LoadPort(settings);
    FillShareList();
    FillUserList();
    LoadLocalAdminOnly(settings);
    FillAdminList();
    LoadTheme(settings);
    LoadMainGraphic(settings);
    LoadListing(settings);
    LoadMail(settings);
    // Has to follow LoadMail, since it judges by the login text loaded there.
    ApplyMailAuthRule();
  }
  PageControl1.ActivePageIndex = kStartPage;
  ScanCommandLine();
}

void TForm1::ReportNotInstalled() {
  dialogs_.MessageBox("Please install program first.", "Error", kMbOk);
  Terminate();
}

void TForm1::ScanCommandLine() {
  // Each argument is copied, so lowering its case leaves the process's own list alone; "-VELA"
  // works as well.
  for (std::string argument : services_.process->Arguments()) {
    std::transform(argument.begin(), argument.end(), argument.begin(), LowerAscii);
    if (argument == "-vela") {
      lblRunVela.Visible = false;
      hlRunVela.Visible = false;
    }
  }
}

// Calls the change handler itself, so that the two navigation buttons always follow a page set
// from code.
void TForm1::SelectPage(int pageIndex) {
  PageControl1.ActivePageIndex = pageIndex;
  PageControl1Change();
}

void TForm1::ButtonNextClick() { SelectPage((PageControl1.ActivePageIndex + 1) % kPageCount); }

void TForm1::ButtonPrevClick() {
  // Adding kPageCount - 1 steps back without going negative: with ten pages, page 0 gives 9 % 10 =
  // 9 and page 3 gives 12 % 10 = 2.
  SelectPage((PageControl1.ActivePageIndex + kPageCount - 1) % kPageCount);
}

void TForm1::PageControl1TabClick(int pageIndex) {
  if (pageIndex >= 0 && pageIndex < kPageCount) SelectPage(pageIndex);
}

void TForm1::PageControl1Change() {
  ButtonPrev.Enabled = PageControl1.ActivePageIndex != kStartPage;
  ButtonNext.Enabled = PageControl1.ActivePageIndex != kFinishPage;
}

// Records the focused control first; for the listed body texts Memo3Enter may then replace it with
// the Next button.
void TForm1::ControlEnter(const std::string& controlName) {
  ActiveControl = controlName;
  if (std::find(kFocusPassingTexts.begin(), kFocusPassingTexts.end(), controlName) !=
      kFocusPassingTexts.end()) {
    Memo3Enter();
  }
}

void TForm1::Memo3Enter() {
  // On the finish page Next is disabled, so a body text there keeps the focus.
  if (ButtonNext.Enabled && ButtonNext.Visible) ActiveControl = "ButtonNext";
}

void TForm1::ButtonCloseClick() {
  // If saving throws, Terminate is not reached and the wizard stays open for the user to correct
  // the input.
  SaveSettings();
  Terminate();
}

// Loading. Each step catches the read errors of its own reads and takes its fallback.

void TForm1::LoadStartupFlag() {
  plat::Registry startup(*services_.registry);
  startup.SetRootKey(plat::RegRoot::CurrentUser);
  try {
    // Passing true creates the key when it is missing. The mere presence of the value ticks the
    // box; its content is not compared.
    cbStartup.Checked = startup.OpenKey(kStartupKey, true) && startup.ValueExists(kStartupValue);
  } catch (const plat::ERegistryException&) {
    cbStartup.Checked = false;  // a start-up key that cannot be read counts as not opened
  }
}

bool TForm1::OpenSettingsKey(plat::Registry& settings) {
  settings.SetRootKey(plat::RegRoot::LocalMachine);
  try {
    // Passing false leaves a missing key missing, which is how an absent installation is noticed.
    return settings.OpenKey(kSettingsKey, false);
  } catch (const plat::ERegistryFileDamaged&) {
    // SaveSettings checks this flag and leaves the settings alone, so the defaults on screen do
    // not replace values that could not be read.
    settingsUnread_ = true;
    throw;  // not a missing installation: the standard error report names the file and line
  } catch (const plat::ERegistryException&) {
    return false;  // an error while opening counts as a key that cannot be opened
  }
}

void TForm1::LoadPageHeading(plat::Registry& settings) {
  try {
    EditPageHeading.Text = settings.ReadString("PageHeading");
  } catch (const plat::ERegistryException&) {
    EditPageHeading.Text = "corvane";
  }
}

void TForm1::LoadExternalIP(plat::Registry& settings) {
  // Not guarded: a value of another type ends the show-time steps with the error report.
  if (settings.ValueExists("ExternalIP")) EditExternalAddr.Text = settings.ReadString("ExternalIP");
  // Covers both an absent value and one stored empty.
  if (EditExternalAddr.Text.empty()) EditExternalAddr.Text = kLookupPlaceholder;
}

void TForm1::LoadPort(plat::Registry& settings) {
  std::int32_t port = 80;
  try {
    port = settings.ReadInteger("Port");
  } catch (const plat::ERegistryException&) {
    port = 80;
  }
  bool found = false;
  // Compares numbers rather than texts. A port outside the list is appended and selected: 8443
  // becomes the fifth item, index 4. On a later load it is found there and not added again.
  for (std::size_t i = 0; i < ComboPort.Items.size(); ++i) {
    if (StrToInt(ComboPort.Items[i]) == port) {
      ComboPort.Select(static_cast<int>(i));
      found = true;
    }
  }
  if (!found) {
    ComboPort.Items.push_back(std::to_string(port));
    ComboPort.Select(static_cast<int>(ComboPort.Items.size()) - 1);
  }
}

void TForm1::LoadLocalAdminOnly(plat::Registry& settings) {
  try {
    CheckAdminLocal.Checked = settings.ReadBool("LocalAdminOnly");
  } catch (const plat::ERegistryException&) {
    // The fallback is the stricter choice: administrators may log in only at the computer itself.
    CheckAdminLocal.Checked = true;
  }
}

void TForm1::LoadTheme(plat::Registry& settings) {
  std::string theme;
  try {
    theme = settings.ReadString("ThemeName");
  } catch (const plat::ERegistryException&) {
    theme.clear();
  }
  auto found = std::find(ComboTheme.Items.begin(), ComboTheme.Items.end(), theme);
  // An unknown or unreadable theme keeps the current selection, which the constructor set to the
  // first item. The comparison is case-sensitive.
  if (found != ComboTheme.Items.end()) {
    ComboTheme.Select(static_cast<int>(found - ComboTheme.Items.begin()));
  }
}

void TForm1::LoadMainGraphic(plat::Registry& settings) {
  try {
    OpeningGraphic = settings.ReadString("MainGraphic");
  } catch (const plat::ERegistryException&) {
    OpeningGraphic = "Family";
  }
  auto found = std::find_if(
      ComboGraphic.Items.begin(), ComboGraphic.Items.end(),
      [&](const std::string& item) { return SameTextIgnoringCase(item, OpeningGraphic); });
  // A stored "family" selects "Family". Text matching no item, such as a file path, selects the
  // last entry and goes into the custom box.
  if (found != ComboGraphic.Items.end()) {
    ComboGraphic.Select(static_cast<int>(found - ComboGraphic.Items.begin()));
  } else {
    ComboGraphic.Select(static_cast<int>(ComboGraphic.Items.size()) - 1);
    EditCustomGraphic.Text = OpeningGraphic;
  }
}

void TForm1::LoadListing(plat::Registry& settings) {
  try {
    // Both reads share one handler, so a failure of either one switches the listing off and clears
    // the password, even if the first had succeeded.
    CheckListServer.Checked = settings.ReadBool("RegisterSite");
    CheckListServerClick();
    EditListPassword.Text = settings.ReadString("SiteSearchPwd");
    EditListPassword.Enabled = CheckListServer.Checked;
  } catch (const plat::ERegistryException&) {
    CheckListServer.Checked = false;
    CheckListServerClick();
    EditListPassword.Text.clear();
    EditListPassword.Enabled = false;
  }
}

void TForm1::LoadMail(plat::Registry& settings) {
  try {
    // The address is tested first so that its absence does not trigger the handler, which would
    // clear the three server fields. The handler leaves the address as it is.
    if (settings.ValueExists("EmailAddress")) {
      edtEmailAddress.Text = settings.ReadString("EmailAddress");
    }
    EditMailServer.Text = settings.ReadString("SmtpServer");
    EditMailLogin.Text = settings.ReadString("SmtpLogin");
    EditMailPassword.Text = settings.ReadString("SmtpPassword");
  } catch (const plat::ERegistryException&) {
    EditMailServer.Text.clear();
    EditMailLogin.Text.clear();
    EditMailPassword.Text.clear();
  }
}

void TForm1::ApplyMailAuthRule() {
  // The box has no registry value of its own; a stored login name is what ticks it.
  CheckMailAuth.Checked = !EditMailLogin.Text.empty();
  CheckMailAuthClick();
}

// Saving.

void TForm1::SaveSettings() {
  {
    // Done first and on its own key, so the start-up choice is stored even when the settings below
    // are skipped or the port is refused.
    plat::Registry startup(*services_.registry);
    startup.SetRootKey(plat::RegRoot::CurrentUser);
    if (startup.OpenKey(kStartupKey, true)) {
      if (cbStartup.Checked) {
        // The quotes keep a program path containing spaces together as one word.
        startup.WriteString(kStartupValue, "\"" + ProgramFolder + kServerProgram + "\"");
      } else {
        startup.DeleteValue(kStartupValue);  // an absent value is no error
      }
    }
  }
  if (settingsUnread_) return;  // reported when shown; the file is left as it is
  plat::Registry settings(*services_.registry);
  settings.SetRootKey(plat::RegRoot::LocalMachine);
  bool opened = false;
  try {
    opened = settings.OpenKey(kSettingsKey, true);
  } catch (const plat::ERegistryFileDamaged&) {
    throw;  // damaged since it was read: reported, nothing written, the wizard stays open
  } catch (const plat::ERegistryException&) {
    opened = false;  // a key that cannot be opened or created is left alone, unreported
  }
  if (!opened) return;
  settings.WriteString("EmailAddress", edtEmailAddress.Text);
  settings.WriteString("PageHeading", EditPageHeading.Text);
  settings.WriteString("ExternalIP", EditExternalAddr.Text);
  settings.WriteInteger("Port", PortNumber());
  settings.WriteBool("LocalAdminOnly", CheckAdminLocal.Checked);
  settings.WriteString("ThemeName", ComboTheme.Text);
  // With the three items set up by the constructor, index 2 is the custom entry, and the text of
  // its box is stored instead of the item's.
  const bool custom = ComboGraphic.ItemIndex == static_cast<int>(ComboGraphic.Items.size()) - 1;
  OpeningGraphic = custom ? EditCustomGraphic.Text : ComboGraphic.Text;
  settings.WriteString("MainGraphic", OpeningGraphic);
  settings.WriteBool("RegisterSite", CheckListServer.Checked);
  settings.WriteString("SiteSearchPwd", EditListPassword.Text);
  settings.WriteString("SmtpServer", EditMailServer.Text);
  settings.WriteString("SmtpLogin", EditMailLogin.Text);
  settings.WriteString("SmtpPassword", EditMailPassword.Text);
}

std::int32_t TForm1::PortNumber() {
  try {
    return StrToInt(ComboPort.Text);
  } catch (const EConvertError&) {
    // The report that follows names the box's text: show the box, its text selected for mending.
    SelectPage(kPortPage);
    ActiveControl = "ComboPort";
    // Passes through SaveSettings and ButtonCloseClick, so the port and the values after it are
    // not written and the wizard does not end.
    throw;
  }
}

void TForm1::CheckMailAuthClick() {
  // Only enables or disables; the typed login and password stay in the boxes and are still saved.
  EditMailLogin.Enabled = CheckMailAuth.Checked;
  EditMailPassword.Enabled = CheckMailAuth.Checked;
}

void TForm1::CheckListServerClick() { EditListPassword.Enabled = CheckListServer.Checked; }

void TForm1::Button7Click() {
  TOpenDialogRequest request;
  request.InitialDir = ProgramFolder.ends_with('/')
                           ? ProgramFolder.substr(0, ProgramFolder.size() - 1)
                           : ProgramFolder;
  request.Filters = {{"Graphic Files (*.jpg, *.jpeg, *.gif)", "*.jpg;*.jpeg;*.gif"},
                     {"JPEG (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
                     {"GIF (*.gif)", "*.gif"},
                     {"All Files", "*.*"}};
  request.FilterIndex = 1;
  if (std::optional<std::string> file = dialogs_.ExecuteOpenDialog(request)) {
    // Selecting the custom entry makes SaveSettings take the path from the box. Cancelling the
    // dialog leaves both controls untouched.
    ComboGraphic.Select(static_cast<int>(ComboGraphic.Items.size()) - 1);
    EditCustomGraphic.Text = *file;
  }
}

}  // namespace vela
