/*
 * Implements each command of the tool as a function from parsed arguments to an exit code, and
 * lists them all in one table with their help and options. Most commands open the file through
 * TOpenedDatabase, then work through a cursor or the file's headers; create and check go their own
 * way. Failures travel as exceptions, EUsageError for the command line and database errors for the
 * rest, so only check returns a code other than 0. Names, values and passwords pass through
 * FromTerminal on the way in, and database text through ToTerminal on the way out, while file
 * names are used as given.
 */
#include "Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "Check.h"
#include "Import.h"
#include "Progress.h"
#include "Render.h"
#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "algorithms/ScopeGuard.h"
#include "engine/storage/Database.h"
#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"
#include "engine/tables/TableIO.h"

namespace vdb::tool {

namespace {

// The name by which the tool's cursors find its database in the default session.
constexpr const char* kDatabaseName = "vdb";

// Pairs a field type code with the word that stands for it on the command line and in the schema
// output.
struct TTypeName {
  TFieldType Type;
  const char* Name;
};
// Read in both directions: by code for the schema and by word for create-table. A type absent here
// cannot be given to create-table and shows in the schema by its number. The help of create-table
// repeats these words by hand, so a change here needs one there.
constexpr TTypeName kTypeNames[] = {
    {ftString, "String"},       {ftSmallint, "Smallint"}, {ftInteger, "Integer"},
    {ftWord, "Word"},           {ftBoolean, "Boolean"},   {ftFloat, "Float"},
    {ftCurrency, "Currency"},   {ftDate, "Date"},         {ftTime, "Time"},
    {ftDateTime, "DateTime"},   {ftAutoInc, "AutoInc"},   {ftBlob, "Blob"},
    {ftMemo, "Memo"},           {ftGraphic, "Graphic"},   {ftFmtMemo, "FmtMemo"},
    {ftFixedChar, "FixedChar"}, {ftLargeint, "Largeint"},
};

std::string TypeName(std::uint8_t code) {
  for (const auto& entry : kTypeNames) {
    if (entry.Type == code) return entry.Name;
  }
  // The code comes from the file, so one without a name is still shown, as in "type 99".
  return "type " + std::to_string(code);
}

bool SameWord(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    if (std::tolower(static_cast<unsigned char>(left[i])) !=
        std::tolower(static_cast<unsigned char>(right[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<TFieldType> TypeByName(std::string_view name) {
  for (const auto& entry : kTypeNames) {
    if (SameWord(entry.Name, name)) return entry.Type;
  }
  return std::nullopt;
}

std::string TypeList() {
  std::string list;
  for (const auto& entry : kTypeNames) list += (list.empty() ? "" : ", ") + std::string(entry.Name);
  return list;
}

// The whole text must be a decimal number. "12x", "+5", " 5", an empty text and a value beyond 64
// bits all raise the usage error, in which the caller's word for the value comes first.
std::int64_t ParseNumber(std::string_view text, const std::string& what) {
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that does not fit, so the end pointer must be
  // checked as well as the error code.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    throw EUsageError(what + " '" + std::string(text) + "' is not a number");
  }
  return value;
}

void Print(const std::string& line) { std::cout << line << '\n'; }

// The database of the file, connected and with access checked.
class TOpenedDatabase {
 public:
  // The names and the password must be set before Open, and the access check follows it, so a
  // constructed object is ready for use; a failure leaves by exception and the unique_ptr frees
  // the database. Commands declare this object before their cursor, so that the cursor is
  // destroyed first.
  TOpenedDatabase(const std::string& fileName, const TArguments& arguments)
      : database_(std::make_unique<TVdbDatabase>(nullptr)) {
    database_->SetDatabaseName(kDatabaseName);
    database_->SetFileName(fileName);
    database_->SetKeepConnection(true);
    if (const auto password = arguments.Value("--password")) {
      database_->SetPassword(FromTerminal(*password));
    }
    database_->Open();
    database_->CheckAccess();
  }

  TVdbDatabase& Database() { return *database_; }
  TVdbFileIO& FileIO() { return *database_->FileIO(); }

  // An open cursor on the table, ordered by the named index (none: the primary index). An index
  // name that names no index is refused rather than silently replaced by the primary one.
  std::unique_ptr<TVdbTable> OpenTable(const std::string& tableName,
                                       const std::optional<std::string>& indexName) {
    auto table = std::make_unique<TVdbTable>();
    table->SetDatabaseName(kDatabaseName);
    table->SetTableName(FromTerminal(tableName));
    if (indexName) table->SetIndexName(FromTerminal(*indexName));
    table->Open();
    // The check follows Open because the current index is known only then. A negative number means
    // that no index is active, which also counts as a wrong name when one was asked for.
    if (indexName) {
      const int current = table->CurrentIndex();
      if (current < 0 ||
          !SameName(table->TableIO()->IndexName(current), FromTerminal(*indexName))) {
        DatabaseError("Invalid index name '%s'", FromTerminal(*indexName));
      }
    }
    return table;
  }

 private:
  std::unique_ptr<TVdbDatabase> database_;
};

// --- Values -------------------------------------------------------------------------------------

// One field value of the current record as the dump shows it.
struct TCell {
  // The kind decides how JSON writes the cell: numbers and booleans bare, blobs as base64,
  // kNotANumber as null, texts quoted. CSV only tells blobs from the rest.
  enum TKind : std::uint8_t { kText, kNumber, kBoolean, kBlob, kNotANumber };
  TKind Kind = kText;
  std::string Text;  // UTF-8
  bool Boolean = false;
  std::vector<std::uint8_t> Bytes;
};

// Reads the cursor's current record, so the cell must be made before the cursor moves; it holds
// copies and outlives the move. Values are decoded from the little-endian field data with a width
// that must match the stored type.
TCell CellOf(TVdbTable& table, TField& field) {
  TCell cell;
  const TFieldType type = field.DataType();
  // Blob types go first, since their content comes through a stream and not from the field's own
  // data.
  if (IsBlobFieldType(type)) {
    auto stream = table.CreateBlobStream(field, bmRead);
    cell.Kind = TCell::kBlob;
    cell.Bytes = stream->Bytes();
    return cell;
  }
  const std::uint8_t* data = field.ValueData();
  // A field without data stays the default cell, an empty text: nothing between the commas in CSV,
  // "" in JSON.
  if (data == nullptr) return cell;
  auto number = [&cell](auto value) {
    cell.Kind = TCell::kNumber;
    cell.Text = std::to_string(value);
  };
  switch (type) {
    case ftString:
    case ftFixedChar:
      cell.Text = ToTerminal(LoadString(data, field.Size()));
      break;
    case ftSmallint:
      number(le::GetInt16(data));
      break;
    case ftWord:
      number(le::GetUInt16(data));
      break;
    case ftInteger:
    case ftAutoInc:
      number(le::GetInt32(data));
      break;
    case ftLargeint:
      number(le::GetInt64(data));
      break;
    case ftBoolean:
      cell.Kind = TCell::kBoolean;
      cell.Boolean = LoadBoolean(data);
      // CSV shows this word; JSON writes true or false from the flag instead.
      cell.Text = cell.Boolean ? "True" : "False";
      break;
    case ftFloat:
    case ftCurrency: {
      const double value = le::GetDouble(data);
      // JSON has no literal for infinity or NaN, so such a value is marked and becomes null there,
      // while CSV still shows its text.
      cell.Kind = std::isfinite(value) ? TCell::kNumber : TCell::kNotANumber;
      cell.Text = FloatText(value);
      break;
    }
    case ftDate:
      cell.Text = IsoDate(le::GetInt32(data));
      break;
    case ftTime:
      cell.Text = IsoTime(le::GetInt32(data));
      break;
    case ftDateTime: {
      // A stored value that names no date-time reads as the date-time 0, as the cursor reads it.
      const TTimeStamp stamp =
          MSecsToTimeStamp(le::GetDouble(data)).value_or(TTimeStamp{kDateDelta, 0});
      cell.Text = IsoDateTime(stamp.Date, stamp.Time);
      break;
    }
    default:
      // A type without a case above falls back to the text the engine gives for it.
      cell.Text = field.AsString();
      break;
  }
  return cell;
}

std::string CsvCell(const TCell& cell) {
  // Only the byte count is shown, so a dump meant to carry blob contents to an import has to be
  // JSON.
  if (cell.Kind == TCell::kBlob) return std::to_string(cell.Bytes.size());
  return CsvField(cell.Text);
}

std::string JsonCell(const TCell& cell) {
  // There is no default case, so a compiler that warns about unhandled enumerators will point here
  // when a kind is added. A text leaves the switch and is quoted below.
  switch (cell.Kind) {
    case TCell::kNumber:
      return cell.Text;
    case TCell::kBoolean:
      return cell.Boolean ? "true" : "false";
    case TCell::kBlob:
      return JsonString(Base64(cell.Bytes));
    case TCell::kNotANumber:
      return "null";
    case TCell::kText:
      break;
  }
  return JsonString(cell.Text);
}

// Sets a field of the record being inserted or edited from its text; a blob-like field takes
// the text's bytes.
void SetFieldText(TVdbTable& table, const std::string& fieldName, const std::string& text) {
  TField& field = table.FieldByName(FromTerminal(fieldName));
  const std::string value = FromTerminal(text);
  if (field.IsBlob()) {
    // The stream ends with this block, before the caller posts the record.
    auto stream = table.CreateBlobStream(field, bmWrite);
    stream->Write(value.data(), value.size());
  } else {
    field.SetAsString(value);
  }
}

// Splits the words from position first on, the earlier ones being the file and the table. The
// first "=" divides, so "Note=a=b" sets Note to "a=b" and "Note=" sets it to the empty text, while
// "=x" is refused for want of a field name. Order and repeated names are kept, so the later of two
// values for one field is set last.
std::vector<std::pair<std::string, std::string>> Assignments(const std::vector<std::string>& words,
                                                             std::size_t first) {
  std::vector<std::pair<std::string, std::string>> assignments;
  for (std::size_t i = first; i < words.size(); ++i) {
    const auto equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      throw EUsageError("'" + words[i] + "' is not FIELD=VALUE");
    }
    assignments.emplace_back(words[i].substr(0, equals), words[i].substr(equals + 1));
  }
  return assignments;
}

// Every key value is handed over as text, whatever the type of its key field.
TFieldValues KeyValues(const std::vector<std::string>& texts) {
  TFieldValues values;
  for (const auto& text : texts) values.emplace_back(FromTerminal(text));
  return values;
}

// Checks that a key of that many values fits the cursor's index (none active: the engine's
// "No index currently active" follows from the search itself).
void CheckKeyCount(TVdbTable& table, std::size_t count) {
  const int index = table.CurrentIndex();
  if (index < 0) return;
  const std::size_t fields = table.TableIO()->IndexFields(index).size();
  // Fewer values than key fields are allowed and match on the leading fields. Two values on an
  // index of one field raise "has 1 key field, 2 values given".
  if (count > fields) {
    throw EUsageError("index '" + ToTerminal(table.TableIO()->IndexName(index)) + "' has " +
                      std::to_string(fields) + " key field" + (fields == 1 ? "" : "s") + ", " +
                      std::to_string(count) + " values given");
  }
}

// The records whose leading key equals the values, as bookmarks; "Record not found" when none.
std::vector<TBookmark> MatchingRecords(TVdbTable& table, const std::vector<std::string>& key) {
  CheckKeyCount(table, key.size());
  const TFieldValues values = KeyValues(key);
  // The same values at both ends make the range hold just the records equal on those leading
  // fields.
  table.SetRange(values, values);
  std::vector<TBookmark> bookmarks;
  // The bookmarks are gathered before any change, because editing a key field or deleting a record
  // alters the very chain this loop walks.
  for (table.First(); !table.Eof(); table.Next()) bookmarks.push_back(table.GetBookmark());
  // The range must go before the caller edits: a record whose key changes would otherwise fall
  // outside it.
  table.CancelRange();
  if (bookmarks.empty()) DatabaseError("Record not found");
  return bookmarks;
}

// --- Commands -----------------------------------------------------------------------------------

int RunCreate(const TArguments& arguments) {
  const std::string& fileName = arguments.Positional[0];
  const auto cipher = arguments.Value("--encrypt");
  const auto password = arguments.Value("--password");
  // Checked before the file system is touched, so a wrong command line cannot cost an existing
  // file.
  if (cipher && !password) throw EUsageError("--encrypt needs --password");
  // The database object is used directly, since TOpenedDatabase would try to open a file that is
  // not there yet.
  TVdbDatabase database(nullptr);
  // Replacing a file would throw its data away; only --force may do that.
  if (database.FileSystem().Exists(fileName) && !arguments.Has("--force")) {
    DatabaseError("File '%s' already exists", fileName);
  }
  const bool compress = arguments.Has("--compress");
  if (!database.CreateDatabase(fileName, compress, 1, compress ? "ZLIB" : "", cipher.has_value(),
                               cipher.value_or(""), FromTerminal(password.value_or("")),
                               arguments.Has("--crc32"))) {
    // The file service's message names the file and the reason (a full disk, no permission).
    if (!database.CreateError().empty()) throw EDatabaseError(database.CreateError());
    DatabaseError("Cannot create file %s", fileName);
  }
  return 0;
}

int RunTables(const TArguments& arguments) {
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  std::vector<std::string> names;
  opened.Database().GetTableNames(names);
  for (const auto& name : names) Print(ToTerminal(name));
  return 0;
}

// Prints straight from the header as read from the file, so no cursor is needed. Fields are
// numbered from 0, the numbers by which the index headers refer to them.
void PrintSchema(const TTableHeader& header) {
  Print("table " + ToTerminal(header.TableName));
  for (int fieldNo = 0; fieldNo < header.FieldCount; ++fieldNo) {
    const TFieldTabItem& field = header.FieldTab[static_cast<std::size_t>(fieldNo)];
    Print(Format("  field %d %s %s size %d mode %d", fieldNo, ToTerminal(field.FieldName),
                 TypeName(field.FieldType), field.DataSize, field.DPMode));
  }
  for (int index = 0; index < header.IndexCount; ++index) {
    const TIndexHeader& item = header.IndexHeader[static_cast<std::size_t>(index)];
    std::string options;
    // The order here is the order of the output: a unique primary index shows as "primary,unique".
    const std::pair<TVdbIndexOption, const char*> kOptions[] = {
        {tiPrimary, "primary"},
        {tiUnique, "unique"},
        {tiDescending, "descending"},
        {tiCaseInsensitive, "case-insensitive"}};
    for (const auto& [option, name] : kOptions) {
      if (item.IndexOptions.Contains(option))
        options += (options.empty() ? "" : ",") + std::string(name);
    }
    std::string fields;
    for (const std::int32_t fieldNo : item.FieldIdx) {
      // A negative number ends the list of key fields: with 2, 0, -1 the index shows field 2 and
      // then field 0.
      if (fieldNo < 0) break;
      fields += fields.empty() ? "" : ",";
      // A number beyond the field count would read outside the field table, so it is shown raw, as
      // in "#9".
      fields += fieldNo < header.FieldCount
                    ? ToTerminal(header.FieldTab[static_cast<std::size_t>(fieldNo)].FieldName)
                    : "#" + std::to_string(fieldNo);
    }
    Print(Format("  index %s options %s fields %s", ToTerminal(item.IndexName),
                 options.empty() ? "none" : options, fields));
  }
}

int RunSchema(const TArguments& arguments) {
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  TVdbFileIO& fileIO = opened.FileIO();
  if (arguments.Positional.size() > 1) {
    const std::string tableName = FromTerminal(arguments.Positional[1]);
    const std::int32_t number = fileIO.TableIndex(tableName);
    // TableIndex answers with a negative number for a name it does not find.
    if (number < 0) DatabaseError("Table '%s' not found", tableName);
    PrintSchema(fileIO.ReadTableHeader(number));
    return 0;
  }
  // Table numbers run from 0 without gaps up to the count in the table directory.
  for (std::int32_t number = 0; number < fileIO.TableTab().TableCount; ++number) {
    PrintSchema(fileIO.ReadTableHeader(number));
  }
  return 0;
}

// Turns one NAME:TYPE[:SIZE[:MODE]] word into a field definition. "Name:string:30" gives the parts
// Name, string and 30, hence a String field of size 30 and mode 0; the type is matched without
// regard to case.
TFieldItem ParseFieldSpec(const std::string& spec) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto colon = spec.find(':', start);
    // For the last part colon is npos, and substr cuts the oversized length down to the rest of
    // the text.
    parts.push_back(spec.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 4) {
    throw EUsageError("'" + spec + "' is not NAME:TYPE[:SIZE[:MODE]]");
  }
  const auto type = TypeByName(parts[1]);
  if (!type) throw EUsageError("unknown field type '" + parts[1] + "' (types: " + TypeList() + ")");
  // A part left out counts as 0, which passes both range checks below, so their messages never
  // reach for a part that is not there.
  const std::int64_t size = parts.size() > 2 ? ParseNumber(parts[2], "size") : 0;
  const std::int64_t mode = parts.size() > 3 ? ParseNumber(parts[3], "mode") : 0;
  // The ranges are checked on 64 bits, because the casts below would silently cut a larger number
  // down.
  if (size < INT32_MIN || size > INT32_MAX)
    throw EUsageError("size '" + parts[2] + "' is too large");
  if (mode < 0 || mode > 255) throw EUsageError("mode '" + parts[3] + "' lies outside 0..255");
  return FieldItem(FromTerminal(parts[0]), *type, static_cast<std::int32_t>(size),
                   static_cast<std::uint8_t>(mode));
}

int RunCreateTable(const TArguments& arguments) {
  std::vector<TFieldItem> fields;
  // The field words start after the file and the table. They are parsed before the database is
  // opened, so a mistyped one raises its usage error without touching the file.
  for (std::size_t i = 2; i < arguments.Positional.size(); ++i) {
    fields.push_back(ParseFieldSpec(arguments.Positional[i]));
  }
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  const std::string tableName = FromTerminal(arguments.Positional[1]);
  if (!opened.Database().CreateTable(tableName, fields)) {
    DatabaseError("Cannot create table '%s'", tableName);
  }
  return 0;
}

int RunCreateIndex(const TArguments& arguments) {
  TVdbIndexOptions options;
  if (arguments.Has("--primary")) options.Include(tiPrimary);
  if (arguments.Has("--unique")) options.Include(tiUnique);
  if (arguments.Has("--descending")) options.Include(tiDescending);
  if (arguments.Has("--case-insensitive")) options.Include(tiCaseInsensitive);
  std::vector<std::string> fieldNames;
  // The words after file, table and index name are the key fields, and their order is the order of
  // the key.
  for (std::size_t i = 3; i < arguments.Positional.size(); ++i) {
    fieldNames.push_back(FromTerminal(arguments.Positional[i]));
  }
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  const std::string tableName = FromTerminal(arguments.Positional[1]);
  const std::string indexName = FromTerminal(arguments.Positional[2]);
  if (!opened.Database().CreateIndex(tableName, indexName, options, fieldNames)) {
    DatabaseError("Cannot create index '%s'", indexName);
  }
  return 0;
}

int RunDump(const TArguments& arguments) {
  const std::string format = arguments.Value("--format").value_or("csv");
  if (format != "csv" && format != "json") {
    throw EUsageError("unknown format '" + format + "' (csv or json)");
  }
  // Each --range adds exactly two values, so the list holds none, two, or four and more when the
  // option is repeated. Past this check, range[0] and range[1] both exist whenever the list is not
  // empty.
  const auto& range = arguments.Values("--range");
  if (range.size() > 2) throw EUsageError("option --range given twice");
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  auto table = opened.OpenTable(arguments.Positional[1], arguments.Value("--index"));
  if (!range.empty()) {
    const TFieldValues from = KeyValues(SplitValues(range[0]));
    const TFieldValues to = KeyValues(SplitValues(range[1]));
    // The longer end decides: FROM "1" with TO "1,5" needs an index of at least two key fields.
    CheckKeyCount(*table, std::max(from.size(), to.size()));
    table->SetRange(from, to);
  }
  if (const auto filter = arguments.Value("--filter")) {
    TProgress filterProgress("filter");
    // The handler refers to filterProgress, which ends with this block, so it has to be taken off
    // the table below before the dump goes on.
    table->OnFilterProgress = [&filterProgress](TDataSet&, int percent) {
      filterProgress.Show(percent);
    };
    table->SetFilter(FromTerminal(*filter));
    table->SetFiltered(true);
    table->OnFilterProgress = nullptr;
  }

  const bool json = format == "json";
  std::string line;
  if (!json) {
    // The header line is written even for a table without rows, so the CSV always names its
    // fields.
    for (int i = 0; i < table->FieldCount(); ++i) {
      line += (i == 0 ? "" : ",") + CsvField(ToTerminal(table->Fields(i).FieldName()));
    }
    Print(line);
  } else {
    std::cout << '[';
  }
  TProgress progress("dump");
  // Taken after the range and the filter are set, and used only for the progress display; the loop
  // itself ends at Eof.
  const int total = table->RecordCount();
  long long row = 0;
  for (table->First(); !table->Eof(); table->Next()) {
    progress.Step(row, total);
    line.clear();
    for (int i = 0; i < table->FieldCount(); ++i) {
      TField& field = table->Fields(i);
      const TCell cell = CellOf(*table, field);
      if (json) {
        line +=
            (i == 0 ? "{" : ",") + JsonString(ToTerminal(field.FieldName())) + ":" + JsonCell(cell);
      } else {
        line += (i == 0 ? "" : ",") + CsvCell(cell);
      }
    }
    if (json) {
      // The separator comes before each row, so no comma follows the last one. Two rows give "[",
      // a newline and the first object, ",", a newline and the second, then a newline and "]"; no
      // rows give "[]".
      std::cout << (row == 0 ? "\n  " : ",\n  ") << line << '}';
    } else {
      Print(line);
    }
    ++row;
  }
  if (json) std::cout << (row == 0 ? "]\n" : "\n]\n");
  return 0;
}

int RunInsert(const TArguments& arguments) {
  // Parsed before the file is opened, so a malformed word adds no row. An empty list is allowed
  // and posts a row of new-record values.
  const auto assignments = Assignments(arguments.Positional, 2);
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  auto table = opened.OpenTable(arguments.Positional[1], std::nullopt);
  table->Append();
  for (const auto& [name, value] : assignments) SetFieldText(*table, name, value);
  table->Post();
  const int autoIncField = table->TableIO()->AutoIncField();
  // A negative number means that the table has no AutoInc field, and then nothing is printed. The
  // value is read after Post, so it belongs to the row as stored.
  if (autoIncField >= 0) {
    Print(
        std::to_string(table->FieldByName(table->TableIO()->FieldName(autoIncField)).AsInteger()));
  }
  return 0;
}

int RunUpdate(const TArguments& arguments) {
  const auto assignments = Assignments(arguments.Positional, 2);
  // These checks come before the file is opened. A missing --key must be refused, not taken as an
  // empty key.
  if (assignments.empty()) throw EUsageError("nothing to update: give FIELD=VALUE");
  if (!arguments.Has("--key")) throw EUsageError("--key is needed");
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  auto table = opened.OpenTable(arguments.Positional[1], arguments.Value("--index"));
  // All the rows change under one hold of the lock.
  TVdbBatch batch(opened.Database());
  // The matches are searched after the batch has begun, so no other writer can come between the
  // search and the edits. The list is complete before the first edit, so a row whose key changes
  // is not met a second time.
  for (const TBookmark bookmark : MatchingRecords(*table, arguments.Values("--key"))) {
    table->GotoBookmark(bookmark);
    table->Edit();
    for (const auto& [name, value] : assignments) SetFieldText(*table, name, value);
    table->Post();
  }
  return 0;
}

int RunDelete(const TArguments& arguments) {
  if (!arguments.Has("--key")) throw EUsageError("--key is needed");
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  auto table = opened.OpenTable(arguments.Positional[1], arguments.Value("--index"));
  // Declared after the cursor and the database, so it ends before them and gives the lock back
  // while both still exist.
  TVdbBatch batch(opened.Database());
  for (const TBookmark bookmark : MatchingRecords(*table, arguments.Values("--key"))) {
    table->GotoBookmark(bookmark);
    table->Delete();
  }
  return 0;
}

// Rows go in in batches of this many: the lock is given back between them, so that the server
// is not kept waiting for the whole import.
constexpr int kImportBatchRows = 1000;

// Sets one field of the row being appended, reading the text by the input's form. In JSON an empty
// text is a value and is set; in CSV it leaves the field as the new record has it.
void SetImportedValue(TVdbTable& table, const TImportValue& value, bool json) {
  TField& field = table.FieldByName(FromTerminal(value.Field));
  // CSV cannot say "no value" otherwise; a date left empty so gets the day of the insert.
  if (!json && value.Text.empty()) return;
  if (field.IsBlob() && json) {
    // As "vdb dump" writes a blob in JSON: base64.
    const std::optional<std::string> bytes = FromBase64(value.Text);
    // Decoded before the stream is opened, so a bad value writes nothing to the blob. The error
    // passes through RunImport, which puts the row number before it.
    if (!bytes) DatabaseError("the value of blob field '%s' is not base64", field.FieldName());
    auto stream = table.CreateBlobStream(field, bmWrite);
    stream->Write(bytes->data(), bytes->size());
    return;
  }
  SetFieldText(table, value.Field, value.Text);
}

int RunImport(const TArguments& arguments) {
  const std::string format = arguments.Value("--format").value_or("csv");
  if (format != "csv" && format != "json") {
    throw EUsageError("unknown format '" + format + "' (csv or json)");
  }
  const bool json = format == "json";
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  auto table = opened.OpenTable(arguments.Positional[1], std::nullopt);
  const std::unique_ptr<TRowReader> reader =
      json ? JsonRowReader(std::cin) : CsvRowReader(std::cin);
  // Standard input redirected from a file has a size to show the progress against.
  struct stat input {};
  // A pipe or a terminal has no size to measure against, so total stays 0 and the progress shows a
  // row count instead of a share.
  const long long total =
      fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) ? input.st_size : 0;
  long long rows = 0;
  {
    TProgress progress("import");  // erased before the count is printed
    bool more = true;
    while (more) {
      // A new batch begins on each turn and ends with it, which is where the lock is given back.
      // 2500 rows take batches of 1000, 1000 and 500; with exactly 2000, a third batch finds no
      // row and ends the loop.
      TVdbBatch batch(opened.Database());
      for (int k = 0; k < kImportBatchRows; ++k) {
        // Read outside the try block, so an error from the reader itself does not get the row
        // prefix added below.
        const std::optional<TImportRow> row = reader->Next();
        if (!row) {
          more = false;
          break;
        }
        try {
          table->Append();
          for (const TImportValue& value : *row) SetImportedValue(*table, value, json);
          table->Post();
        } catch (const EDatabaseError& error) {
          // Drops the half-filled row before the error leaves. rows counts only the rows posted,
          // so a failure after 41 of them is reported as row 42.
          table->Cancel();
          DatabaseError("row %d: %s", rows + 1, error.what());
        }
        ++rows;
        if (total > 0) {
          // Progress on a regular file goes by the input consumed, since the number of rows is not
          // known beforehand.
          progress.Step(reader->Consumed(), total);
        } else {
          progress.Count(rows);
        }
      }
    }
  }
  Print(Format("imported %d row%s", rows, rows == 1 ? "" : "s"));
  return 0;
}

int RunCheck(const TArguments& arguments) {
  std::optional<std::string> password;
  // An absent password stays absent and does not become an empty one. CheckDatabase opens the file
  // itself, so the conversion TOpenedDatabase does elsewhere is done here.
  if (const auto given = arguments.Value("--password")) password = FromTerminal(*given);
  std::vector<std::string> problems;
  {
    // The block ends the progress display before the first problem is printed.
    TProgress progress("check");
    problems = CheckDatabase(arguments.Positional[0], password, &progress);
  }
  for (const auto& problem : problems) Print(problem);
  if (problems.empty()) Print("ok");
  return problems.empty() ? 0 : 1;
}

int RunRepair(const TArguments& arguments) {
  TOpenedDatabase opened(arguments.Positional[0], arguments);
  std::vector<std::string> names;
  opened.Database().GetTableNames(names);
  int mended = 0;
  for (const std::string& name : names) {
    TVdbTableIO* tableIO = opened.Database().FindTableIO(name);
    if (tableIO == nullptr) DatabaseError("Table '%s' not found", name);
    // Attached and detached again, so that the table is loaded by Repair alone.
    tableIO->Attach();
    // Runs at the end of each turn, also when Repair or Relink raises, so every Attach gets its
    // Detach.
    TScopeExit detach([tableIO] { tableIO->Detach(); });
    const int unfinished = tableIO->Repair();
    if (unfinished > 0) {
      Print(Format("table '%s': %d unfinished change%s mended", ToTerminal(name), unfinished,
                   unfinished == 1 ? "" : "s"));
    }
    // Unfinished changes and re-linked indexes go into one count, which only decides whether
    // "nothing to repair" is printed.
    mended += unfinished;
    for (const std::string& index : tableIO->Relink()) {
      Print(Format("table '%s': index '%s' re-linked in the order of this system's collation",
                   ToTerminal(name), ToTerminal(index)));
      ++mended;
    }
  }
  // Comes after the last table, so one flush covers the changes of all of them.
  opened.FileIO().Flush();
  if (mended == 0) Print("nothing to repair");
  return 0;
}

// Shared by dump, update and delete, each of which passes its value to OpenTable.
const TOptionSpec kIndexOption{"--index", TOptionSpec::kOne,
                               "NAME  use that index instead of the primary one"};
// The final true ends the key at the first word holding "=", so in "--key 5 Name=x" update sees
// the key 5 and the assignment Name=x. A key value that itself holds "=" can be given as
// "--key=A=B", and further --key options add the next values in order.
const TOptionSpec kKeyOption{"--key", TOptionSpec::kSeveral,
                             "VALUE...  the key of the records, one value per key field", true};

}  // namespace

// Each entry gives name, synopsis, description, least and greatest number of positional arguments
// (-1 for no limit), options and function. The functions index Positional without checking, so the
// least number must cover what they read. The first line of a description also stands alone in the
// tool's command list, and an option that takes values puts two spaces after their names. The
// entries copy the two option constants above, so this must not be called while another file's
// statics are still being initialized.
std::vector<TCommandSpec> Commands() {
  return {
      {"create",
       "FILE [--compress] [--encrypt Blowfish|Twofish|Gost --password P] [--crc32] [--force]",
       "Creates a new, empty database file.\n"
       "An existing file is only replaced with --force.",
       1,
       1,
       {{"--compress", TOptionSpec::kFlag, "compress blob data (module ZLIB)"},
        {"--encrypt", TOptionSpec::kOne, "CIPHER  encrypt field data: Blowfish, Twofish or Gost"},
        {"--crc32", TOptionSpec::kFlag, "verify every blob write by reading it back"},
        {"--force", TOptionSpec::kFlag, "replace an existing file"}},
       RunCreate},
      {"tables",
       "FILE",
       "Lists the table names, one a line, in table-number order.",
       1,
       1,
       {},
       RunTables},
      {"schema",
       "FILE [TABLE]",
       "Shows the fields and indexes of each table, or of the one named.\n"
       "A field shows its number, name, type, size and processing mode; an index its name,\n"
       "options and key fields.",
       1,
       2,
       {},
       RunSchema},
      {"create-table",
       "FILE TABLE NAME:TYPE[:SIZE[:MODE]] ...",
       "Creates a table with the fields given in order.\n"
       "Types: String, Smallint, Integer, Word, Boolean, Float, Currency, Date, Time,\n"
       "DateTime, AutoInc, Blob, Memo, Graphic, FmtMemo, FixedChar, Largeint.\n"
       "SIZE is the number of characters of a String or FixedChar field; MODE is the\n"
       "processing mode (0: compressed and encrypted as the database is; else stored plain).\n"
       "A table with an AutoInc field gets a primary index named after it.",
       2,
       -1,
       {},
       RunCreateTable},
      {"create-index",
       "FILE TABLE INDEX [--primary] [--unique] [--descending] [--case-insensitive] FIELD ...",
       "Creates an index with the key fields in order.\n"
       "Only a table that has never had a record can get a new index.",
       3,
       -1,
       {{"--primary", TOptionSpec::kFlag, "the table's primary index (the default order)"},
        {"--unique", TOptionSpec::kFlag, "refuse two records with equal keys"},
        {"--descending", TOptionSpec::kFlag, "order from the highest key down"},
        {"--case-insensitive", TOptionSpec::kFlag, "compare texts without regard to case"}},
       RunCreateIndex},
      {"dump",
       "FILE TABLE [--index NAME] [--filter EXPR] [--range FROM TO] [--format csv|json]",
       "Shows the rows of a table in the order of its primary index, or of the one named.\n"
       "Dates and times are in ISO 8601; blobs show as base64 in JSON and as their length\n"
       "in CSV. FROM and TO hold one value per leading key field, separated by commas.",
       2,
       2,
       {kIndexOption,
        {"--filter", TOptionSpec::kOne, "EXPR  show only the rows the filter expression passes"},
        {"--range", TOptionSpec::kTwo, "FROM TO  show only the rows whose key lies between"},
        {"--format", TOptionSpec::kOne, "csv|json  the output form (csv by default)"}},
       RunDump},
      {"insert",
       "FILE TABLE FIELD=VALUE ...",
       "Adds a row and prints its AutoInc value when the table has one.\n"
       "Fields not named keep their new-record values; a blob field takes the text as its\n"
       "bytes.",
       2,
       -1,
       {},
       RunInsert},
      {"import",
       "FILE TABLE [--format csv|json]",
       "Adds the rows read from standard input, in the forms \"vdb dump\" writes: CSV whose\n"
       "first line names the fields, or a JSON array of objects (a blob as base64; null leaves\n"
       "a field alone). Fields not named, and empty CSV fields, keep their new-record values; an\n"
       "AutoInc value given is kept. Prints the number of rows; the first row that fails stops\n"
       "the import with its number, and the rows before it stay.",
       2,
       2,
       {{"--format", TOptionSpec::kOne, "csv|json  the input form (csv by default)"}},
       RunImport},
      {"update",
       "FILE TABLE --key VALUE... [--index NAME] FIELD=VALUE ...",
       "Changes the rows whose key equals the values, on the primary index or the one named.",
       2,
       -1,
       {kKeyOption, kIndexOption},
       RunUpdate},
      {"delete",
       "FILE TABLE --key VALUE... [--index NAME]",
       "Deletes the rows whose key equals the values, on the primary index or the one named.",
       2,
       2,
       {kKeyOption, kIndexOption},
       RunDelete},
      {"repair",
       "FILE",
       "Mends the changes that a writer left unfinished when it was stopped (a record an index\n"
       "chain does not reach yet, an insert without its data): links each such record by its\n"
       "key, or marks the insert deleted. \"vdb check\" names them. Also re-links each index\n"
       "whose chain is not in the order of this system's collation (written by an earlier\n"
       "version).",
       1,
       1,
       {},
       RunRepair},
      {"check",
       "FILE",
       "Checks the integrity of a database file: prints one line per problem, or \"ok\".\n"
       "Exits with 1 when there is a problem.",
       1,
       1,
       {},
       RunCheck},
  };
}

}  // namespace vdb::tool
