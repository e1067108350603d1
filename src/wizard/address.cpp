// The Address page's lookup and the vendor and run-server links of the wizard window.
// Their platform services (host lookup, HTTP, shell) are not part of the window yet: the
// internal address stays empty and the links do nothing until they are.
#include "wizard/main.h"

namespace vela {

std::string TForm1::GetInternalAddress() { return {}; }

void TForm1::ButtonLookupClick() {}

void TForm1::LinkLabel1Click() {}

void TForm1::LabelLookupError2Click() {}

void TForm1::LinkLabel3Click() {}

void TForm1::hlRunVelaClick() {}

}  // namespace vela
