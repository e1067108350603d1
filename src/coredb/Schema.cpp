/*
 * Holds the layout of the core database as one constant table and turns its field lists into the
 * form the engine takes. VelaDbCore::EnsureDatabase walks the tables in order, passing the result
 * of FieldItems to CreateTable and the index entry to CreateIndex. That happens just when the file
 * is missing, so a change here does not reach a database that already exists.
 */
#include "coredb/Schema.h"

namespace vela {

using vdb::ftAutoInc;
using vdb::ftBoolean;
using vdb::ftDateTime;
using vdb::ftInteger;
using vdb::ftString;
using vdb::tiPrimary;
using vdb::tiUnique;

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// cursors in the VelaDbCore constructor name these tables and indexes by string, and a renamed
// entry has to be renamed there too.
const std::array<VelaTableSchema, kCoreTableCount>& CoreSchema() {
  // The number of entries must match kCoreTableCount: one too many does not compile, but one too
  // few leaves a last entry whose Name is null. Ten tables start with an ftAutoInc field;
  // mediaitems and usershareacl have a two-field primary key instead, so a pair such as share 5
  // with account 3 can occur once. The four log indexes are neither primary nor unique, because
  // several rows may carry the same time.
  static const std::array<VelaTableSchema, kCoreTableCount> schema = {{
      {"users",
       {{"iuserid", ftAutoInc, 0},
        {"susername", ftString, 32},
        {"spassword", ftString, 32},
        {"semailaddress", ftString, 128},
        {"iadminlevel", ftInteger, 0},
        {"imediashowslevel", ftInteger, 0},
        {"bchangepassword", ftBoolean, 0},
        {"blogactivity", ftBoolean, 0},
        {"bemailonlogin", ftBoolean, 0},
        {"isessiontimeout", ftInteger, 0},
        {"dtlastlogin", ftDateTime, 0}},
       {"ix_by_username", {tiUnique}, {"susername"}}},
      {"notices",
       {{"inoticeid", ftAutoInc, 0},
        {"dtexpiration", ftDateTime, 0},
        {"dtstart", ftDateTime, 0},
        {"sheadline", ftString, 64},
        {"sdetails", ftString, 4096}},
       // The server knows this index without the underscore after "by".
       {"ix_byinoticeid", {tiUnique}, {"inoticeid"}}},
      {"mediashows",
       {{"imediashowid", ftAutoInc, 0},
        {"imediashowtype", ftInteger, 0},
        {"imediashowowner", ftInteger, 0},
        {"sshowtitle", ftString, 64},
        {"stheme", ftString, 64},
        {"islidedelay", ftInteger, 0},
        {"ititlepicid", ftInteger, 0}},
       {"ix_by_ownertitle", {tiUnique}, {"imediashowowner", "sshowtitle"}}},
      {"mediaitems",
       {{"imediashowid", ftInteger, 0},
        {"imediaitemid", ftInteger, 0},
        {"sfilename", ftString, 1024},
        {"stitle", ftString, 128},
        {"scomments", ftString, 2048},
        {"ieffect", ftInteger, 0}},
       {"ix_by_imediaitems", {tiPrimary, tiUnique}, {"imediashowid", "imediaitemid"}}},
      {"shares",
       {{"ishareid", ftAutoInc, 0},
        {"ssharename", ftString, 32},
        {"ssharepath", ftString, 1024},
        {"ssharemask", ftString, 256},
        {"buseshareacl", ftBoolean, 0}},
       {"ix_by_sharename", {tiUnique}, {"ssharename"}}},
      {"usershareacl",
       {{"ishareid", ftInteger, 0}, {"iuserid", ftInteger, 0}},
       {"ix_by_iusershareid", {tiPrimary, tiUnique}, {"ishareid", "iuserid"}}},
      {"folders",
       {{"ifolderid", ftAutoInc, 0}, {"sfoldername", ftString, 256}},
       {"ix_by_foldername", {tiUnique}, {"sfoldername"}}},
      {"filenames",
       {{"ifilenameid", ftAutoInc, 0}, {"sfilename", ftString, 256}},
       {"ix_by_filename", {tiUnique}, {"sfilename"}}},
      {"userlog",
       {{"ilogid", ftAutoInc, 0},
        {"iuserid", ftInteger, 0},
        {"dtlogin", ftDateTime, 0},
        {"dtlogout", ftDateTime, 0}},
       {"ix_by_dt", {}, {"dtlogin"}}},
      // viewlog and downloadlog hold their last two fields in opposite orders.
      {"viewlog",
       {{"ilogid", ftAutoInc, 0},
        {"dt", ftDateTime, 0},
        {"iuserid", ftInteger, 0},
        {"ishareid", ftInteger, 0},
        {"ifolderid", ftInteger, 0},
        {"sfilename", ftString, 64}},
       {"ix_by_dt", {}, {"dt"}}},
      {"browselog",
       {{"ilogid", ftAutoInc, 0},
        {"dt", ftDateTime, 0},
        {"iuserid", ftInteger, 0},
        {"ishareid", ftInteger, 0},
        {"ifolderid", ftInteger, 0}},
       {"ix_by_dt", {}, {"dt"}}},
      {"downloadlog",
       {{"ilogid", ftAutoInc, 0},
        {"dt", ftDateTime, 0},
        {"iuserid", ftInteger, 0},
        {"ishareid", ftInteger, 0},
        {"sfilename", ftString, 64},
        {"ifolderid", ftInteger, 0}},
       {"ix_by_dt", {}, {"dt"}}},
  }};
  return schema;
}

// Keeps the order of the fields, which is part of the contract. For "users" it gives eleven items,
// the second being susername, ftString, 32, 0.
std::vector<vdb::TFieldItem> FieldItems(const VelaTableSchema& table) {
  std::vector<vdb::TFieldItem> items;
  items.reserve(table.Fields.size());
  for (const auto& field : table.Fields) {
    items.push_back(vdb::FieldItem(field.Name, field.Type, field.Size, 0));
  }
  return items;
}

}  // namespace vela
