// The Address page's lookup and the vendor and run-server links of the wizard window.
#include <exception>

#include "coredb/SetupIni.h"
#include "platform/IniFile.h"
#include "wizard/main.h"

namespace vela {
namespace {

constexpr const char* kVendorSiteKey = "VendorSite";
constexpr const char* kExternalAddressPage = "/html/return_ip.asp";
constexpr const char* kFirewallsPage = "/firewalls";
constexpr const char* kTourPage = "/tour.asp";

// The site's addresses carry no scheme of their own; the request and the desktop's opener
// both need one.
std::string HttpAddress(const std::string& siteAndPath) { return "http://" + siteAndPath; }

}  // namespace

void TForm1::ShowVendorSite(const std::string& programFolder) {
  VendorSite = plat::IniFile(programFolder + kSetupIniFileName)
                   .ReadString(kSetupSection, kVendorSiteKey, std::string());
  if (VendorSite.empty()) VendorSite = kDefaultVendorSite;  // an empty value names no site
  PageTexts = Pages(VendorSite);
  CheckListServer.Caption = "List my server at " + VendorSite + ".";
  LinkLabel1.Text = HttpAddress(VendorSite);
  LabelLookupError2.Text = HttpAddress(VendorSite + kFirewallsPage);
  LinkLabel3Address = VendorSite + kTourPage;
}

std::string TForm1::GetInternalAddress() {
  return services_.resolver ? plat::InternalAddress(*services_.resolver) : std::string();
}

void TForm1::ButtonLookupClick() {
  if (!services_.http) throw plat::EHttpError("No HTTP client is available");
  plat::HttpRequest request;
  request.url = HttpAddress(VendorSite + kExternalAddressPage);
  request.accept = "text/html, */*";
  request.contentType = "text/html";
  request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  // Blocks the window until the reply or the client's time limit; a failure leaves the box and
  // the result texts as they were.
  EditExternalAddr.Text = services_.http->Get(request);
  if (EditInternalAddr.Text == EditExternalAddr.Text) {
    LabelAddrOK.Visible = true;
  } else {
    LabelLookupError1.Visible = true;
    LabelLookupError2.Visible = true;
  }
}

void TForm1::OpenAddress(const std::string& address) {
  if (services_.shell) services_.shell->OpenAddress(address);  // nothing is reported either way
}

void TForm1::LinkLabel1Click() { OpenAddress(HttpAddress(VendorSite)); }

void TForm1::LabelLookupError2Click() { OpenAddress(HttpAddress(VendorSite + kFirewallsPage)); }

void TForm1::LinkLabel3Click() { OpenAddress(HttpAddress(LinkLabel3Address)); }

void TForm1::hlRunVelaClick() {
  try {
    if (services_.shell) {
      services_.shell->StartProgram(ProgramFolder + kServerProgram, ProgramFolder);
    }
  } catch (const std::exception&) {
    // The start's result is not looked at: the wizard saves and ends whether or not it ran.
  }
  ButtonCloseClick();
}

}  // namespace vela
