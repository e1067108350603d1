#pragma once
// The share objects of the core database: VelaShare, a snapshot of one row of "shares" with the
// ids of the accounts on its access list, and VelaShareList, a walk over all shares in share-id
// order. Both are made through a VelaDbCore (coredb/dbcore.h), keep a pointer to it that they
// do not own, and are destroyed before it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vela {

class VelaDbCore;
class ListScope;

class VelaShare {
 public:
  // Sets ShareId and reads UserIds from the share's access rows; the other fields stay empty
  // (GetShareById fills them). Errors while reading the access rows are ignored.
  VelaShare(VelaDbCore& core, std::int32_t shareId);

  // Writes the four fields to the row with ShareId, then rewrites the share's access rows from
  // UserIds (none when UseShareAcl is false).
  void Save();
  // Removes the row with ShareId; its access rows stay and readers skip them.
  void Delete();

  // Fields in the order of the design.
  VelaDbCore* Core;  // not owned
  std::int32_t ShareId;
  std::string ShareName;
  std::string SharePath;
  std::string ShareMask;  // a comma list of "*.*", ":picture", ":music", ":video" and patterns
  bool UseShareAcl = false;
  std::vector<std::string> UserIds;  // account ids in decimal, in account-id order
};

// Keeps the shares cursor of its VelaDbCore open from construction to destruction, positioned
// on the current share.
class VelaShareList {
 public:
  explicit VelaShareList(VelaDbCore& core);
  ~VelaShareList();
  VelaShareList(const VelaShareList&) = delete;
  VelaShareList& operator=(const VelaShareList&) = delete;

  bool Eof() const;
  void Next();
  std::string ShareName() const;
  std::string SharePath() const;
  std::string ShareMask() const;
  std::int32_t ShareId() const;

  VelaDbCore* Core;  // not owned

 private:
  std::unique_ptr<ListScope> Scope;
};

}  // namespace vela
