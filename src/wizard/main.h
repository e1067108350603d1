#pragma once
// The wizard window's model: its ten pages and the page flow, the state of every control, the
// show-time steps, loading and saving the settings, and the handlers of the window's events.
// The toolkit layer writes user input into the controls, calls a handler through `RunEvent`,
// then shows the controls again. Runs on the toolkit's event thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Services.h"
#include "wizard/Controls.h"
#include "wizard/Dialogs.h"
#include "wizard/EditorEntry.h"
#include "wizard/pages.h"

namespace vela {

class VelaDbCore;

inline constexpr const char* kApplicationTitle = "vela setup wizard";
inline constexpr const char* kSettingsKey = "\\Software\\Brookfern Software\\vela";
inline constexpr const char* kStartupKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kStartupValue = "brookfern-vela";
// The server program in the program folder, which the run-server link and the start-up entry name.
#ifdef _WIN32
inline constexpr const char* kServerProgram = "vela.exe";
#else
inline constexpr const char* kServerProgram = "vela";
#endif
inline constexpr const char* kLookupPlaceholder = "Press \"Lookup\"";

// A text that is not a number where one is needed.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// The integer of a text: blanks, an optional sign, then decimal digits, or "$" or "0x" and
// hexadecimal digits (up to 32 bits, read as two's complement). Anything else, including a
// decimal number outside the 32-bit range, raises "'%s' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// The message of the standard error report: a full stop is appended when the last character
// sorts after one.
std::string ErrorReportText(const std::string& message);

class TForm1 {
 public:
  // The services and the dialogs are not owned and must outlive the window.
  TForm1(plat::Services services, TDialogs& dialogs);
  ~TForm1();

  // Runs one event: a failure the handler does not handle itself gets the standard error report
  // and ends the event; the program goes on.
  void RunEvent(const std::function<void()>& handler);
  // The standard error report.
  void ShowException(const std::exception& error);
  // Runs just before the standard error report shows, so that the window shows what the failing
  // handler changed (the Port page for a port that is not a number) while the report is open.
  std::function<void()> BeforeErrorReport;

  // Termination was requested (Close, the run-server link, a missing installation): the event
  // loop ends the next time control returns to it.
  bool TerminateRequested() const { return terminateRequested_; }
  void Terminate() { terminateRequested_ = true; }

  // The show-time steps.
  void FormShow();

  // Page flow.
  void ButtonNextClick();
  void ButtonPrevClick();
  // A click on a page's tab.
  void PageControl1TabClick(int pageIndex);
  void PageControl1Change();
  const TPageText& ActivePage() const { return PageTexts[PageControl1.ActivePageIndex]; }

  // Keyboard focus: the toolkit layer reports every control that receives the focus, and
  // afterwards gives the focus to `ActiveControl`.
  void ControlEnter(const std::string& controlName);
  void Memo3Enter();
  std::string ActiveControl;

  void ButtonCloseClick();

  // Settings.
  void SaveSettings();
  void CheckMailAuthClick();
  void CheckListServerClick();
  void Button7Click();

  // Address page and links.
  std::string GetInternalAddress();
  void ButtonLookupClick();
  void LinkLabel1Click();
  void LabelLookupError2Click();
  void LinkLabel3Click();
  void hlRunVelaClick();

  // Share, user and administrator pages. The editors are not owned; without them Add and Edit
  // do nothing.
  void SetEditors(TEditorEntryPoints* editors) { editors_ = editors; }
  void ButtonAddShareClick();
  void ButtonEditShareClick();
  void ButtonRemoveShareClick();
  void ButtonAddUserClick();
  void ButtonEditUserClick();
  void ButtonRemoveUserClick();
  void ButtonAddAdminClick();
  void ButtonEditAdminClick();
  void ButtonRemoveAdminClick();
  void ListView1MouseUp();
  void ListView2MouseUp();
  void ListView3MouseUp();

  // Window state that is not a control.
  std::string ProgramFolder;   // the executable's folder with a trailing separator
  std::string OpeningGraphic;  // "MainGraphic" as loaded and last saved
  // The vendor's web site (host name, optionally with a port), read once at construction from
  // "VendorSite" in the "[setup]" section of vela_setup.ini in the executable's folder.
  std::string VendorSite;
  std::vector<TPageText> PageTexts;  // the pages, their texts naming VendorSite

  TPageControlState PageControl1;
  TControlState ButtonPrev, ButtonNext, ButtonClose;

  // Start
  TTextControl EditPageHeading;
  TCheckBoxState cbStartup;
  // Address
  TControlState ButtonLookup;
  TTextControl EditInternalAddr, EditExternalAddr;
  TTextControl LabelAddrOK, LabelLookupError1, LabelLookupError2;
  // Port
  TComboBoxState ComboPort;
  // Shares
  TControlState ButtonAddShare, ButtonEditShare, ButtonRemoveShare;
  TListViewState ListView1;
  // Admin
  TCheckBoxState CheckAdminLocal;
  TControlState ButtonAddAdmin, ButtonEditAdmin, ButtonRemoveAdmin;
  TListViewState ListView3;
  // Users
  TControlState ButtonAddUser, ButtonEditUser, ButtonRemoveUser;
  TListViewState ListView2;
  // Colors
  TComboBoxState ComboTheme, ComboGraphic;
  TControlState Button7;
  TTextControl EditCustomGraphic;
  // Email
  TTextControl edtEmailAddress, EditMailServer, EditMailLogin, EditMailPassword;
  TCheckBoxState CheckMailAuth;
  // Find Server
  TCheckBoxState CheckListServer;
  TTextControl EditListPassword;
  TTextControl LinkLabel1;  // shows the vendor site's address
  // Finish
  TTextControl lblRunVela, hlRunVela;
  TTextControl LinkLabel3;  // shows "View the Tour"
  std::string LinkLabel3Address;

 protected:
  // Show-time steps that reach the core database (the lists of the share, user and
  // administrator pages); the database opened by the first is released by the last.
  void FillShareList();
  void FillUserList();
  void FillAdminList();
  void ReleaseCoreDatabase();

  plat::Services services_;
  TDialogs& dialogs_;
  TEditorEntryPoints* editors_ = nullptr;
  // The core database of the show-time steps, from the share list to the last settings step.
  std::unique_ptr<VelaDbCore> showTimeCore_;

 private:
  void ShowVendorSite(const std::string& programFolder);
  void OpenAddress(const std::string& address);
  void SelectPage(int pageIndex);
  VelaDbCore& ShowTimeCore();
  void FillAccountList(TListViewState& list, bool administrators);
  void EditSelected(const TListViewState& list, const std::function<void(int)>& edit);
  void RemoveSelected(TListViewState& list, const std::string& question,
                      const std::function<void(VelaDbCore&, const TListRow&)>& erase);
  void ScanCommandLine();
  void ReportNotInstalled();
  std::int32_t PortNumber();

  void LoadStartupFlag();
  bool OpenSettingsKey(plat::Registry& settings);
  void LoadPageHeading(plat::Registry& settings);
  void LoadExternalIP(plat::Registry& settings);
  void LoadPort(plat::Registry& settings);
  void LoadLocalAdminOnly(plat::Registry& settings);
  void LoadTheme(plat::Registry& settings);
  void LoadMainGraphic(plat::Registry& settings);
  void LoadListing(plat::Registry& settings);
  void LoadMail(plat::Registry& settings);
  void ApplyMailAuthRule();

  bool terminateRequested_ = false;
  // The settings file was damaged when the window was shown: the controls do not hold the
  // stored settings, so Close must not write them over the file once it is mended.
  bool settingsUnread_ = false;
};

}  // namespace vela
