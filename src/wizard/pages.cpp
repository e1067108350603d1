/*
 * Holds the fixed texts of the wizard's pages and turns a page's paragraphs into the single string
 * its memo shows. The overload with a host name builds a new table on each call, because one text
 * names the vendor's site; the overload without arguments hands out one shared table for the
 * default site. The position of an entry is its page index: the window model picks the active page
 * by indexing its copy of the table. `BodyText` works on a single entry and needs nothing from the
 * table around it.
 */
#include "wizard/pages.h"

namespace vela {

// The entries are filled by position, so the order of the values must follow the fields of
// `TPageText`: sheet, tab, heading, body control, paragraphs, trailing-line flag. An entry that
// leaves out the last value gets false; the Shares page is the one that sets it. `vendorSite` goes
// into the Find Server text exactly as given, including a port if it has one, so "host:8080" reads
// "go to host:8080 and lookup".
std::vector<TPageText> Pages(const std::string& vendorSite) {
  // Order matters here, not the numbers in the sheet or memo names: "TabSheet9" stands before
  // "TabSheet8". `kStartPage` (0), `kPortPage` (2), `kFinishPage` (9) and `kPageCount` (10) in the
  // header are written by hand to match these positions, so adding, removing or moving an entry
  // means changing them too.
  return {
      {"TabSheet1",
       "Start",
       "Welcome to Brookfern Corvane",
       "Memo1",
       {"The following pages will help you configure your installation of Brookfern Corvane.  "
        "Simply fill in the required information and then press the \"Next\" button below to "
        "move to the next step.  If you want to change just one item, you can also click on one "
        "of the buttons above.",
        "When all pages have been completed, press the \"Close\" button.  Please note, you can "
        "also change some of these settings from within the program when logged in as an "
        "\"Administrator\".",
        "To begin, please enter a name for your server.  This name will be displayed at the top "
        "of each page your visitors see."}},
      {"TabSheet2",
       "Address",
       "Identifying Your Server on the Internet",
       "Memo2",
       {"Every machine on the Internet has a unique address.  This address is a series of "
        "numbers separated by periods.  On some networks, such as those utilizing a firewall or "
        "proxy server, the Internet address that local machines use to access your computer is "
        "different from the address that external computers use.",
        "To verify that your internal and external addresses are the same, make sure that you "
        "are connected to the Internet and press the \"Lookup!\" button.  If the internal and "
        "external addresses are the same, you can continue without any further issues.  Press "
        "the \"Next\" button to continue.",
        "If these addresses are different, you must configure your firewall or proxy server to "
        "allow external computers on the Internet to see your computer for purposes of running "
        "Corvane.  If you are unsure about this step, please visit the Brookfern Software "
        "website using the link below to learn more about firewalls."}},
      {"TabSheet3",
       "Port",
       "Specifying the Port for Your Server",
       "Memo10",
       {"Your Internet address from the previous step identifies your computer.  A port number "
        "is used to identify a program running on a computer.  For web servers, such as "
        "Corvane, port 80 is the standard port.  However, if another web server is running on "
        "this computer then you will need to use a different port.  You may also wish to use a "
        "different port to increase the security of this installation.  Visitors will need the "
        "machine's address and the program's port number in order to access your digital media.",
        "If you don't have any other Internet servers running on this computer, you can leave "
        "the selection as port 80.  Otherwise, choose another port number from the list.",
        "Note: You can choose any port from within the Setup portion of the program when it is "
        "running."}},
      {"TabSheet4",
       "Shares",
       "Sharing Directories on Your Computer",
       "Memo3",
       {"You control what files on your computer you want to give others access to by setting "
        "up \"Shares\" which are names for specific directories.  If you give a user access to "
        "a share, they will be able to see the files in that directory and in all "
        "subdirectories under that directory.",
        "To create a share, press the Add Share button and then name the share and specify the "
        "directory that the share points to.  In the next step, you will be able to restrict "
        "users to specific shares."},
       true},
      {"TabSheet5",
       "Admin",
       "Setting Up Administrators",
       "Memo9",
       {"Some users, designated as \"Administrators\" have special abilities such as to create "
        "new shares and users.  One administrator is always required.  If you are concerned "
        "about the wrong people getting access to the administrator login, check the box to "
        "only allow administrator login on the local computer.  Then, the administrator must be "
        "on the same computer that Corvane is running on in order to login."}},
      {"TabSheet6",
       "Users",
       "Limiting Access to Your Computer",
       "Memo8",
       {"You control who has access to your computer by creating user ids and passwords by "
        "which your users can login.  You can also limit which shares users have access to so "
        "that all users don't have to see the same things.",
        "To create a user, press the \"Add User\" button.  In the next step you will setup "
        "those users who have special administrator access."}},
      {"TabSheet7",
       "Colors",
       "Customizing the Look of Your Server",
       "Memo6",
       {"You can change the appearance of Corvane by changing the default color scheme and the "
        "opening page graphic.  Choose your server's settings."}},
      {"TabSheet9",
       "Email",
       "Sending Email",
       "Memo4",
       {"From within Corvane you can send email invitations to users and links to specific "
        "files to anyone.  In order to send emails, you must configure your email address and "
        "the outbound mail server.  Enter the email address and mail server. If necessary, "
        "enter the login name and password required by the mail server."}},
      {"TabSheet8",
       "Find Server",
       "Helping Users Find Your Server",
       "Memo5",
       {"In order for your users to access your server, they will need your computer's "
        "address.  However, if you are running on a cable modem or DSL connection, this "
        "address may change.",
        std::string("As a convenience, Corvane can register it's address at the Brookfern "
                    "Software site so that users can go to ") +
            vendorSite + " and lookup your server by your email address.",
        "For extra security, you can specify a password which will be required to locate your "
        "record at Brookfern Software."}},
      {"TabSheet10",
       "Finish",
       "Setup Complete",
       "Memo11",
       {"You have now successfully configured Corvane.  If you want to review or change any of "
        "your settings, press the \"Back\" button or the tab at the top of this page."}},
  };
}

// The argument in the inner call selects the other overload, so this does not call itself.
const std::vector<TPageText>& Pages() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The language guarantees that this initialization runs once, even with several
  // threads.
  static const std::vector<TPageText> pages = Pages(kDefaultVendorSite);
  return pages;
}

// Two paragraphs "a" and "b" give "a\n\nb", and with the trailing-line flag "a\n\nb\n". A page
// without paragraphs gives an empty string, or a single line break if the flag is set.
std::string BodyText(const TPageText& page) {
  std::string text;
  for (const std::string& paragraph : page.Paragraphs) {
    // The separator depends on the text collected so far, not on the paragraph's index, so the
    // result never starts with line breaks: an empty first paragraph vanishes. An empty paragraph
    // further on still gets its own separator, so "a", "", "b" has four line breaks between the
    // letters.
    if (!text.empty()) text += "\n\n";
    text += paragraph;
  }
  // One line break is enough here: it ends the last paragraph's line, and the memo then shows an
  // empty line below it.
  if (page.TrailingEmptyLine) text += "\n";
  return text;
}

}  // namespace vela
