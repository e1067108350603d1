// The vdb program's commands, run as a separate program on small files made by the engine.

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>

#include <string>
#include <vector>

#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"
#include "tools/support/VdbTool.h"

namespace {

using vdbtest::RunVdb;
using vdbtest::TRun;
using vdbtest::TTempFolder;

// Streamed into failed expectations, so that the log shows what the separate process printed.
std::string Describe(const TRun& run) {
  return "exit " + std::to_string(run.Code) + "\nstdout:\n" + run.Out + "stderr:\n" + run.Err;
}

// Runs vdb and expects success.
std::string Ok(const std::vector<std::string>& arguments) {
  const TRun run = RunVdb(arguments);
  // EXPECT lets the test go on after a failure, and the output is still returned. ASSERT would not
  // compile here, since it needs a function that returns void.
  EXPECT_EQ(run.Code, 0) << Describe(run);
  return run.Out;
}

TEST(VdbCli, EveryCommandDescribesItselfWithHelp) {
  const TRun overview = RunVdb({"--help"});
  ASSERT_EQ(overview.Code, 0);
  for (const std::string command : {"create", "tables", "schema", "create-table", "create-index",
                                    "dump", "insert", "update", "delete", "check"}) {
    // The blanks on both sides make this a whole-word match: "  create " is not found in the line
    // of "create-table", which has a hyphen where the blank is wanted.
    EXPECT_NE(overview.Out.find("  " + command + " "), std::string::npos) << command;
    const TRun help = RunVdb({command, "--help"});
    EXPECT_EQ(help.Code, 0) << command;
    // rfind with position 0 can match only at the start, so this tests a prefix: the help text
    // must begin with the usage line of this very command.
    EXPECT_EQ(help.Out.rfind("Usage: vdb " + command + " ", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("--password"), std::string::npos) << command;
  }
}

// Exit code 2 stands for a command line that is wrong in itself, while the engine's refusals in
// the later tests exit with 1. The test never creates f.db, so the complaint has to be about the
// arguments and not about the file.
TEST(VdbCli, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  std::vector<Case> cases = {
      {{}, "Usage: vdb COMMAND"},
      {{"bogus"}, "unknown command 'bogus'"},
      {{"dump", "f.db"}, "missing arguments"},
      {{"tables", "f.db", "extra"}, "unexpected argument 'extra'"},
      {{"dump", "f.db", "t", "--bogus"}, "unknown option --bogus"},
      {{"dump", "f.db", "t", "--format", "xml"}, "unknown format 'xml'"},
      {{"dump", "f.db", "t", "--range", "1"}, "option --range needs two values"},
      {{"create", "f.db", "--encrypt", "Blowfish"}, "--encrypt needs --password"},
      {{"create-table", "f.db", "t", "a:Nope"}, "unknown field type 'Nope'"},
      {{"create-table", "f.db", "t", "a:String:many"}, "size 'many' is not a number"},
      {{"insert", "f.db", "t", "novalue"}, "'novalue' is not FIELD=VALUE"},
      {{"update", "f.db", "t", "a=1"}, "--key is needed"},
      {{"delete", "f.db", "t", "--key"}, "option --key needs a value"},
  };
  for (const Case& c : cases) {
    const TRun run = RunVdb(c.Arguments);
    EXPECT_EQ(run.Code, 2) << Describe(run);
    // The message need only occur somewhere in stderr. Standard output must stay empty, so that a
    // script reading it never takes an error for data.
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << Describe(run);
    EXPECT_EQ(run.Out, "");
  }
}

TEST(VdbCreate, CreatesAnEmptyDatabaseAndReplacesAFileOnlyWithForce) {
  TTempFolder folder;
  const std::string file = folder.File("new.db");
  Ok({"create", file});
  // 3821 bytes is the size expected of a database without tables. The last check of this test uses
  // it again to show that --force really started afresh.
  EXPECT_EQ(vdbtest::ReadBytes(file).size(), 3821u);
  EXPECT_EQ(Ok({"tables", file}), "");

  Ok({"create-table", file, "t", "a:Integer"});
  // The whole content is kept for comparison: a refused create must leave every byte as it was,
  // not just a file of the same length.
  const auto withTable = vdbtest::ReadBytes(file);
  const TRun refused = RunVdb({"create", file});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_EQ(refused.Err, "File '" + file + "' already exists\n");
  EXPECT_EQ(vdbtest::ReadBytes(file), withTable);

  Ok({"create", file, "--force"});
  EXPECT_EQ(vdbtest::ReadBytes(file).size(), 3821u);
}

#ifndef _WIN32  // Windows has no file size limit to stand for a full disk
// A disk that takes fewer bytes than a new database needs, made with the file size limit (the
// limit and the ignored signal reach the started program).
TEST(VdbCreate, AFullDiskIsNamedAndLeavesNoFileBehind) {
  TTempFolder folder;
  const std::string file = folder.File("full.db");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // 2048 is below the 3821 bytes a new database takes, so creation must fail partway. Only the
  // soft limit is lowered; the hard limit stays as saved, which lets the process raise the soft
  // one again.
  small.rlim_cur = 2048;
  // By default, writing past the limit kills the process with SIGXFSZ. With the signal ignored the
  // write fails with EFBIG instead, which is the "File too large" in the message expected below.
  // An ignored signal stays ignored in a program started from here.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TRun run = RunVdb({"create", file});
  // The limit holds for the test process too, so it is lifted before the expectations, whose
  // output may go to a file that is already longer than 2048 bytes.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(run.Code, 1) << Describe(run);
  EXPECT_EQ(run.Err, "Cannot write file " + file + ": File too large\n");
  EXPECT_FALSE(std::filesystem::exists(file));
}
#endif

TEST(VdbCreate, EncryptedDatabaseNeedsItsPasswordOnEveryCommand) {
  TTempFolder folder;
  const std::string file = folder.File("secret.db");
  Ok({"create", file, "--encrypt", "Twofish", "--password", "pw", "--compress", "--crc32"});
  Ok({"create-table", file, "t", "id:AutoInc", "memo:Memo", "--password", "pw"});
  // insert prints the id of the new row, here the first one AutoInc gives.
  EXPECT_EQ(Ok({"insert", file, "t", "memo=hidden text", "--password", "pw"}), "1\n");
  // Three commands come without a password and one with a wrong one. All four must fail with the
  // same message, so the answer does not tell the two situations apart.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"tables", file},
                                                    {"dump", file, "t"},
                                                    {"check", file},
                                                    {"tables", file, "--password", "wrong"}}) {
    const TRun run = RunVdb(arguments);
    EXPECT_EQ(run.Code, 1) << Describe(run);
    EXPECT_EQ(run.Err, "Access denied\n");
  }
  // The memo column shows the length of the blob: "hidden text" is 6 + 1 + 4 = 11 bytes.
  EXPECT_EQ(Ok({"dump", file, "t", "--password", "pw"}), "id,memo\n1,11\n");
  EXPECT_EQ(Ok({"check", file, "--password", "pw"}), "ok\n");
  // The stored bytes are not the plain text.
  const auto bytes = vdbtest::ReadBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hidden"), std::string::npos);
}

TEST(VdbSchema, TablesAndSchemaShowWhatCreateTableAndCreateIndexMade) {
  TTempFolder folder;
  const std::string file = folder.File("s.db");
  Ok({"create", file});
  // The type name "blob" is given in lower case and comes back as "Blob" in the schema. The two
  // numbers after it are size and mode, so photo is listed with size 0 and mode 1.
  Ok({"create-table", file, "users", "iuserid:AutoInc", "susername:String:32", "photo:blob:0:1",
      "dtlastlogin:DateTime"});
  Ok({"create-index", file, "users", "ix_by_name", "--unique", "--case-insensitive", "susername"});
  Ok({"create-table", file, "shares", "sname:FixedChar:8", "iorder:Smallint"});
  Ok({"create-index", file, "shares", "ix_by_order", "--descending", "iorder", "sname"});

  // Tables are listed in the order they were created; sorted by name, shares would come first.
  EXPECT_EQ(Ok({"tables", file}), "users\nshares\n");
  // No command made the index iuserid: it comes with the AutoInc field and is marked primary. The
  // table shares has no such field and so lists only the index created for it.
  EXPECT_EQ(Ok({"schema", file}),
            "table users\n"
            "  field 0 iuserid AutoInc size 0 mode 0\n"
            "  field 1 susername String size 32 mode 0\n"
            "  field 2 photo Blob size 0 mode 1\n"
            "  field 3 dtlastlogin DateTime size 0 mode 0\n"
            "  index iuserid options primary fields iuserid\n"
            "  index ix_by_name options unique,case-insensitive fields susername\n"
            "table shares\n"
            "  field 0 sname FixedChar size 8 mode 0\n"
            "  field 1 iorder Smallint size 0 mode 0\n"
            "  index ix_by_order options descending fields iorder,sname\n");
  // The table was created as "shares", so finding it as "SHARES" shows that names are matched
  // without regard to case. The output must also begin with that table, leaving users out.
  EXPECT_EQ(Ok({"schema", file, "SHARES"}).rfind("table shares\n", 0), 0u);
}

TEST(VdbSchema, EngineRefusalsPassThroughWithTheEnginesMessage) {
  TTempFolder folder;
  const std::string file = folder.File("r.db");
  const std::string text = folder.File("text.db");
  // With 4000 bytes the file is longer than an empty database, so it must be refused for its
  // content and not for being too short.
  vdbtest::WriteBytes(text, std::vector<std::uint8_t>(4000, 'x'));
  Ok({"create", file});
  Ok({"create-table", file, "t", "id:AutoInc", "name:String:10"});
  // This row matters to the create-index case below: on the empty tables of the previous test the
  // command succeeds, while here, with a row in t, it is expected to fail.
  Ok({"insert", file, "t", "name=a"});
  const std::string readOnly = folder.File("read-only.db");
  std::filesystem::copy_file(file, readOnly);
  // The permission is taken away after the copy is complete. The copy is a valid database, so the
  // refusal can only be about writing to it.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  // "T" collides with the existing "t" because table names ignore case. File("") gives the path of
  // the folder itself with a separator at its end, and the message repeats it in that form.
  std::vector<Case> cases = {
      {{"tables", folder.File("missing.db")}, "Cannot open file " + folder.File("missing.db")},
      {{"tables", text}, "Database file '" + text + "' is an invalid VelaDB"},
      {{"schema", file, "nope"}, "Table 'nope' not found"},
      {{"create-table", file, "T", "x:Integer"}, "Duplicate table name 'T'"},
      {{"create-table", file, "u", "s:String"}, "Invalid field size"},
      {{"create-table", file, "u"}, "Field name expected"},
      {{"create-index", file, "t", "ix", "name"}, "Fail to create index"},
      {{"create-index", file, "nope", "ix", "name"}, "Table 'nope' not found"},
      {{"dump", file, "nope"}, "Table 'nope' not found"},
      {{"tables", folder.File("")}, "Cannot open file " + folder.File("") + ": it is a directory"},
      {{"create-table", readOnly, "u", "x:Integer"},
       "Database file '" + readOnly + "' is read-only"},
  };
#ifndef _WIN32  // no named pipes in the Windows file system
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The program therefore has to recognise the pipe beforehand, or the test would hang.
  const std::string fifo = folder.File("pipe.db");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({{"check", fifo}, "Cannot open file " + fifo + ": it is a named pipe (FIFO)"});
#endif
  for (const Case& c : cases) {
    const TRun run = RunVdb(c.Arguments);
    EXPECT_EQ(run.Code, 1) << Describe(run);
    // Compared as a whole: the engine's message and a newline, with no prefix or usage text added.
    EXPECT_EQ(run.Err, c.Message + "\n");
  }
}

// One table of every stored type but blobs other than memo, in physical order.
void MakeTypesTable(const std::string& fileName) {
  using namespace vdb;
  TVdbDatabase database(nullptr);
  database.SetDatabaseName("types");
  database.SetFileName(fileName);
  // ASSERT_TRUE leaves only this helper, not the test that called it; the test would go on and
  // fail at its first dump.
  ASSERT_TRUE(database.CreateDatabase(fileName));
  database.CreateTable("all", {FieldItem("s", ftString, 12, 0), FieldItem("si", ftSmallint, 0, 0),
                               FieldItem("i", ftInteger, 0, 0), FieldItem("w", ftWord, 0, 0),
                               FieldItem("b", ftBoolean, 0, 0), FieldItem("f", ftFloat, 0, 0),
                               FieldItem("c", ftCurrency, 0, 0), FieldItem("d", ftDate, 0, 0),
                               FieldItem("tm", ftTime, 0, 0), FieldItem("dt", ftDateTime, 0, 0),
                               FieldItem("li", ftLargeint, 0, 0), FieldItem("m", ftMemo, 0, 0),
                               FieldItem("fc", ftFixedChar, 4, 0)});
  TVdbTable table;
  table.SetDatabaseName("types");
  table.SetTableName("all");
  table.Open();
  table.Append();
  // The comma and the quotes force CSV to quote the field and double the inner quotes, and JSON to
  // escape them.
  table.FieldByName("s").SetAsString("a,\"b\"");
  table.FieldByName("si").SetAsInteger(-5);
  table.FieldByName("i").SetAsInteger(70000);
  // The largest value of an unsigned 16-bit field; read as signed it would come out as -1.
  table.FieldByName("w").SetAsInteger(65535);
  table.FieldByName("b").SetAsBoolean(true);
  // 0.1 has no exact binary form, so this shows that dump prints the short text and not a long row
  // of digits.
  table.FieldByName("f").SetAsFloat(0.1);
  table.FieldByName("c").SetAsFloat(2.5);
  table.FieldByName("d").SetAsString("2024-02-29");
  table.FieldByName("tm").SetAsString("13:45:30.250");
  table.FieldByName("dt").SetAsString("2024-02-29 23:59:59");
  // This is 2^53 + 1, the smallest positive integer a double cannot hold. If dump passed it
  // through a double, the last digit would change from 3 to 2.
  table.FieldByName("li").SetAsLargeInt(9007199254740993);
  {
    // The inner block destroys the stream before Post. The newline counts as a byte, so CSV shows
    // the length 5.
    auto memo = table.CreateBlobStream(table.FieldByName("m"), bmWrite);
    memo->Write("memo\n", 5);
  }
  table.FieldByName("fc").SetAsString("xy");
  table.Post();
  // The second row sets only three fields. The others show how unset fields are dumped: 0, False
  // or an empty text, and for the DateTime its day zero, 1899-12-30.
  table.Append();
  table.FieldByName("s").SetAsString("caf\xE9 ");  // Windows-1252 text with a trailing blank
  table.FieldByName("d").SetAsString("0001-01-01");
  table.FieldByName("tm").SetAsString("00:00:00");
  table.Post();
  table.Close();
}

TEST(VdbDump, RendersEveryTypeAsCsvAndJson) {
  TTempFolder folder;
  const std::string file = folder.File("types.db");
  MakeTypesTable(file);
  // Text is stored as Windows-1252 and dumped as UTF-8, so the single byte E9 becomes C3 A9. The
  // trailing blank also makes CSV quote the field, which keeps the blank visible to a reader of
  // the file.
  EXPECT_EQ(Ok({"dump", file, "all"}),
            "s,si,i,w,b,f,c,d,tm,dt,li,m,fc\n"
            "\"a,\"\"b\"\"\",-5,70000,65535,True,0.1,2.5,2024-02-29,13:45:30.250,"
            "2024-02-29T23:59:59,9007199254740993,5,xy\n"
            "\"caf\xC3\xA9 \",0,0,0,False,0,0,0001-01-01,00:00:00,1899-12-30T00:00:00,0,0,\n");
  // Unlike CSV, JSON carries the content of the memo, as base64. Numbers and booleans stand
  // without quotes, while dates and times are strings.
  EXPECT_EQ(Ok({"dump", file, "all", "--format", "json"}),
            "[\n"
            "  {\"s\":\"a,\\\"b\\\"\",\"si\":-5,\"i\":70000,\"w\":65535,\"b\":true,\"f\":0.1,"
            "\"c\":2.5,\"d\":\"2024-02-29\",\"tm\":\"13:45:30.250\",\"dt\":\"2024-02-29T23:59:59\","
            "\"li\":9007199254740993,\"m\":\"bWVtbwo=\",\"fc\":\"xy\"},\n"
            "  {\"s\":\"caf\xC3\xA9 \",\"si\":0,\"i\":0,\"w\":0,\"b\":false,\"f\":0,\"c\":0,"
            "\"d\":\"0001-01-01\",\"tm\":\"00:00:00\",\"dt\":\"1899-12-30T00:00:00\",\"li\":0,"
            "\"m\":\"\",\"fc\":\"\"}\n"
            "]\n");
}

TEST(VdbDump, IndexRangeAndFilterChooseTheRowsAndTheirOrder) {
  TTempFolder folder;
  const std::string file = folder.File("rows.db");
  // The ids are dora 1, al 2, cy 3 and Bo 4. By name, ignoring case, that gives al, Bo, cy, dora,
  // or 2 4 3 1. By descending group it gives 3 1 4 2, where the two rows of group 2 keep their id
  // order.
  vdbtest::MakeIndexedTable(file, {{"dora", 2, ""}, {"al", 1, ""}, {"cy", 3, ""}, {"Bo", 2, ""}});
  struct Case {
    std::vector<std::string> Options;
    std::string Ids;  // the id column of the rows shown
  };
  // Range bounds follow the order of the index, so the descending ix_by_grp takes the higher value
  // first: 3 to 2 selects ids 3 1 4. On the ascending id index the same 3 to 2 is empty. In the
  // last case the range 2 to 1 gives 1 4 2, and the filter then removes al, which is 2.
  std::vector<Case> cases = {
      {{}, "1 2 3 4"},
      {{"--index", "ix_by_name"}, "2 4 3 1"},
      {{"--index", "IX_BY_GRP"}, "3 1 4 2"},
      {{"--range", "2", "3"}, "2 3"},
      {{"--index", "ix_by_grp", "--range", "3", "2"}, "3 1 4"},
      {{"--index", "ix_by_name", "--range", "b", "czz"}, "4 3"},
      {{"--range", "3", "2"}, ""},
      {{"--filter", "grp = 2"}, "1 4"},
      {{"--index", "ix_by_grp", "--range", "2", "1", "--filter", "name <> 'al'"}, "1 4"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"dump", file, "t"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const std::string out = Ok(arguments);
    std::string ids;
    // line always rests on the newline before a row, and the id is the text from there to the next
    // comma. The loop ends when that newline is the last character. This works only because no
    // value in this table contains a newline.
    std::size_t line = out.find('\n');  // past the header
    while (line != std::string::npos && line + 1 < out.size()) {
      ids += (ids.empty() ? "" : " ") + out.substr(line + 1, out.find(',', line) - line - 1);
      line = out.find('\n', line + 1);
    }
    EXPECT_EQ(ids, c.Ids) << out;
  }
  const TRun unknownIndex = RunVdb({"dump", file, "t", "--index", "nope"});
  EXPECT_EQ(unknownIndex.Code, 1);
  EXPECT_EQ(unknownIndex.Err, "Invalid index name 'nope'\n");
  const TRun badFilter = RunVdb({"dump", file, "t", "--filter", "grp ="});
  EXPECT_EQ(badFilter.Code, 1);
  // Empty output, without even the header, means the filter is rejected before anything is
  // printed.
  EXPECT_EQ(badFilter.Out, "");
  EXPECT_NE(badFilter.Err, "");
  // "1,2" is two values for the id index, which has one field. That is a mistake in the command
  // line, hence 2 and not 1.
  const TRun tooLong = RunVdb({"dump", file, "t", "--range", "1,2", "3"});
  EXPECT_EQ(tooLong.Code, 2) << Describe(tooLong);
}

TEST(VdbEdit, InsertUpdateAndDeleteChangeRowsThroughTheCursor) {
  TTempFolder folder;
  const std::string file = folder.File("edit.db");
  vdbtest::MakeIndexedTable(file, {});
  EXPECT_EQ(Ok({"insert", file, "t", "name=ann", "grp=1"}), "1\n");
  EXPECT_EQ(Ok({"insert", file, "t", "name=bob", "grp=2", "note=hi"}), "2\n");
  // An id given explicitly also moves the counter on: the later insert of dee gets 11, although
  // row 10 has been deleted by then.
  EXPECT_EQ(Ok({"insert", file, "t", "id=10", "name=cy"}), "10\n");
  Ok({"update", file, "t", "--key", "1", "grp=5", "note=x,y"});
  // "BOB" finds bob because the index ignores case, and the update changes the very field the row
  // was found by.
  Ok({"update", file, "t", "--index", "ix_by_name", "--key", "BOB", "name=bobby"});
  Ok({"delete", file, "t", "--key", "10"});
  // The note column holds lengths: "x,y" is 3, so the comma did not split the value, and "hi" is
  // 2.
  EXPECT_EQ(Ok({"dump", file, "t"}), "id,name,grp,note\n1,ann,5,3\n2,bobby,2,2\n");
  EXPECT_EQ(Ok({"insert", file, "t", "name=dee"}), "11\n");

  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  // ANN and Ann both collide with the ann of row 1 in the case-insensitive unique index, once on
  // insert and once on updating row 2.
  std::vector<Case> cases = {
      {{"insert", file, "t", "name=ANN"}, "Invalid unique field value 'ANN'"},
      {{"insert", file, "t", "nope=1"}, "Field 'nope' not found"},
      {{"insert", file, "t", "grp=abc"}, "'abc' is not a valid integer value"},
      {{"update", file, "t", "--key", "7", "grp=1"}, "Record not found"},
      {{"update", file, "t", "--key", "2", "name=Ann"}, "Invalid unique field value 'Ann'"},
      {{"delete", file, "t", "--index", "ix_by_grp", "--key", "9"}, "Record not found"},
  };
  for (const Case& c : cases) {
    const TRun run = RunVdb(c.Arguments);
    EXPECT_EQ(run.Code, 1) << Describe(run);
    EXPECT_EQ(run.Err, c.Message + "\n");
  }
  // The same rows as before, plus dee: none of the six refused commands left a partial change.
  EXPECT_EQ(Ok({"dump", file, "t"}), "id,name,grp,note\n1,ann,5,3\n2,bobby,2,2\n11,dee,0,0\n");
  // The second value after --key is counted as part of the key, and the index has only one field.
  const TRun tooMany = RunVdb({"delete", file, "t", "--key", "1", "2"});
  EXPECT_EQ(tooMany.Code, 2) << Describe(tooMany);
  EXPECT_NE(tooMany.Err.find("index 'id' has 1 key field, 2 values given"), std::string::npos);
}

TEST(VdbEdit, UpdateAndDeleteOnANonUniqueIndexTakeEveryRecordWithTheKey) {
  TTempFolder folder;
  const std::string file = folder.File("groups.db");
  vdbtest::MakeIndexedTable(file, {{"a", 1, ""}, {"b", 2, ""}, {"c", 2, ""}, {"d", 3, ""}});
  // The update changes the key it searches by, so each changed record leaves its place among those
  // with key 2. Both b and c must still be reached, and neither a nor d touched.
  Ok({"update", file, "t", "--index", "ix_by_grp", "--key", "2", "grp=7", "note=moved"});
  EXPECT_EQ(Ok({"dump", file, "t"}), "id,name,grp,note\n1,a,1,0\n2,b,7,5\n3,c,7,5\n4,d,3,0\n");
  Ok({"delete", file, "t", "--index", "ix_by_grp", "--key", "7"});
  EXPECT_EQ(Ok({"dump", file, "t"}), "id,name,grp,note\n1,a,1,0\n4,d,3,0\n");
  EXPECT_EQ(Ok({"check", file}), "ok\n");
}

// Rows read from standard input in the forms dump writes, so that a dump imports into an empty
// copy of the table unchanged; the first bad row stops the import and names its number.
TEST(VdbImport, DumpedRowsImportBackAndABadRowIsNamed) {
  TTempFolder folder;
  const std::string source = folder.File("source.db");
  vdbtest::MakeIndexedTable(source,
                            {{"Smith, J", 3, "two\nlines"}, {"q\"uote", 1, ""}, {"Ann", 2, "x"}});
  for (const std::string format : {"csv", "json"}) {
    const std::string copy = folder.File(format + ".db");
    vdbtest::MakeIndexedTable(copy, {});
    const std::string rows = folder.File("rows." + format);
    const std::string dumped = Ok({"dump", source, "t", "--format", format});
    vdbtest::WriteBytes(rows, std::vector<std::uint8_t>(dumped.begin(), dumped.end()));
    const TRun run = RunVdb({"import", copy, "t", "--format", format}, rows);
    EXPECT_EQ(run.Out, "imported 3 rows\n") << Describe(run);
    // CSV shows a blob by its length only, which imports as that text.
    const std::string expected =
        format == "json" ? dumped
                         : "id,name,grp,note\n1,\"Smith, J\",3,1\n2,\"q\"\"uote\",1,1\n3,Ann,2,1\n";
    EXPECT_EQ(Ok({"dump", copy, "t", "--format", format}), expected) << format;
    EXPECT_EQ(Ok({"check", copy}), "ok\n");
  }

  struct Case {
    const char* format;
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"csv", "name,grp\nnew,1\nann,2\n", "row 2: Invalid unique field value 'ann'\n"},
      {"csv", "name,grp\nnew,x\n", "row 1: 'x' is not a valid integer value\n"},
      {"csv", "name,grp\n\"open,1\n", "line 2: a quoted field does not end\n"},
      {"csv", "name,grp\nnew\n", "line 2: 1 fields where the header names 2\n"},
      {"json", "[{\"name\":\"new\"},{\"nmae\":1}]", "row 2: Field 'nmae' not found\n"},
      {"json", "[{\"name\":\"new\",\"note\":\"*\"}]",
       "row 1: the value of blob field 'note' is not base64\n"},
      {"json", "[{\"name\":\"new\"", "line 1: ',' or '}' expected in a row\n"},
  };
  for (const Case& c : cases) {
    const std::string file = folder.File("bad.db");
    // Every case starts with a table that holds only Ann; otherwise a row "new" left by the case
    // before would be found by the check below. On the first pass there is no file, and remove
    // then simply returns false.
    std::filesystem::remove(file);
    vdbtest::MakeIndexedTable(file, {{"Ann", 1, ""}});
    const std::string rows = folder.File("bad.txt");
    const std::string input = c.input;
    vdbtest::WriteBytes(rows, std::vector<std::uint8_t>(input.begin(), input.end()));
    const TRun run = RunVdb({"import", file, "t", "--format", c.format}, rows);
    EXPECT_EQ(run.Code, 1) << c.input << Describe(run);
    EXPECT_EQ(run.Err, c.error) << c.input;
    // The rows before the bad one stay.
    const bool firstStays = std::string(c.error).rfind("row 2", 0) == 0;
    EXPECT_EQ(Ok({"dump", file, "t"}).find(",new,") != std::string::npos, firstStays) << c.input;
    EXPECT_EQ(Ok({"check", file}), "ok\n") << c.input;
  }
}

}  // namespace
