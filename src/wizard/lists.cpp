// The share, user and administrator pages of the wizard window: filling their lists from the
// core database at show time, and their add, edit and remove buttons. The core database is not
// part of the window yet: the lists stay empty and the buttons do nothing until it is.
#include "wizard/main.h"

namespace vela {

void TForm1::FillShareList() {}

void TForm1::FillUserList() {}

void TForm1::FillAdminList() {}

void TForm1::ReleaseCoreDatabase() {}

void TForm1::ButtonAddShareClick() {}

void TForm1::ButtonEditShareClick() {}

void TForm1::ButtonRemoveShareClick() {}

void TForm1::ButtonAddUserClick() {}

void TForm1::ButtonEditUserClick() {}

void TForm1::ButtonRemoveUserClick() {}

void TForm1::ButtonAddAdminClick() {}

void TForm1::ButtonEditAdminClick() {}

void TForm1::ButtonRemoveAdminClick() {}

void TForm1::ListView1MouseUp() {}

void TForm1::ListView2MouseUp() {}

void TForm1::ListView3MouseUp() {}

}  // namespace vela
