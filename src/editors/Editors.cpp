/*
 * Passes the list pages' requests on to the share editor and the account editor with their
 * arguments unchanged.
 */
#include "editors/Editors.h"

#include "editors/addshare.h"
#include "editors/adduser.h"

namespace vela {

void TEditors::ShowShareEditor(int shareId) { shareEditor_.ShowShareEditor(shareId); }

void TEditors::ShowAccountEditor(int accountId, bool administrator) {
  accountEditor_.ShowAccountEditor(accountId, administrator);
}

}  // namespace vela
