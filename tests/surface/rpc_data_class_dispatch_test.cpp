// Verify that _RPCDataClass, reached only through the loaded library's entry points, runs every
// member by dispatch id and by name, writes back by-reference arguments and reports failures as
// status and error information.
#include <gtest/gtest.h>

#include "surface/library_host.h"
#include "zorvanetic/surface/interfaces/rpc_data_class_interface.h"
#include "zorvanetic/surface/runtime/ids.h"

namespace zorvanetic::testing {
namespace {

using surface::ids::kRPCDataClass;

// A complete request in the line form that ParseReceivedData reads. The values differ from one
// another so that a field stored in the wrong property is noticed, and the parameter value
// contains %10%13 to show that it is decoded to a line break.
constexpr const char* kRequest =
    "ZorvanetVersion:1.0\r\nClientAddress:127.0.0.1\r\nClientPort:4242\r\n"
    "ClientHostName:alpha\r\nClientApplicationName:beta\r\nServerAddress:gamma\r\n"
    "ServerListeningPort:9\r\nServerApplicationName:app\r\nServerFunctionName:fn\r\n"
    "ParameterName(1):p\r\nParameterValue(1):a%10%13b\r\nEOMflag:Yes\r\n";

// The cast to unsigned char matters because tolower is undefined for negative values, which the
// bytes of non-ASCII text can be. The tests use the result to show that member lookup ignores
// case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each test gets its own host and record. Members are destroyed in reverse order, so record_ must
// stay declared after host_ for the object to be released first.
class RPCDataClassDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = host_.Create(kRPCDataClass);
    // A fatal failure here keeps the test body from running with a null record.
    ASSERT_TRUE(record_);
  }
  Dispatch* record() { return record_.get(); }

  LibraryHost host_;
  Ref<Dispatch> record_;
};

// The value is what one test writes and reads back, and what another expects to find after
// parsing.
struct PropertyCase {
  const char* name;
  int32_t dispid;
  Variant value;
};

TEST_F(RPCDataClassDispatch, WritablePropertiesRoundTripByIdAndByName) {
  const PropertyCase cases[] = {
      {"ServerListeningPort", 0x68030009, Variant(int32_t{8080})},
      {"ServerApplicationName", 0x68030005, Variant("Città app")},
      {"ServerFunctionName", 0x68030003, Variant("Sum")},
      {"FunctionReturnMessage", 0x68030002, Variant("done")},
      {"ReceivedStream", 0x68030001, Variant("raw\r\ntext")},
      {"WKA", 0x68030000, Variant("wka")},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t dispid = 0;
    ASSERT_EQ(record()->GetIDsOfNames(Lower(c.name), &dispid), Status::kOk);
    EXPECT_EQ(dispid, c.dispid);

    // The routes are crossed: write by id and read by name here, then write by name and read by id
    // below. A name mapped to the wrong member cannot pass by being wrong in both directions.
    EXPECT_EQ(Call(record(), c.dispid, kPut, {Argument::ByValue(c.value)}).status, Status::kOk);
    CallResult by_name = CallByName(record(), Lower(c.name), kGet);
    EXPECT_EQ(by_name.status, Status::kOk);
    EXPECT_EQ(by_name.value, c.value);

    // The second value differs from the first, so a write that did nothing would leave the old
    // value and fail the read. Text becomes empty and the port becomes -1, which the property
    // accepts.
    Variant reset = c.value.IsText() ? Variant("") : Variant(int32_t{-1});
    EXPECT_EQ(CallByName(record(), c.name, kPut, {Argument::ByValue(reset)}).status, Status::kOk);
    EXPECT_EQ(Call(record(), c.dispid, kGet).value, reset);
  }
}

TEST_F(RPCDataClassDispatch, ParsedRequestShowsInReadOnlyProperties) {
  // The stream has to be stored first, because ParseReceivedData takes no argument and works on
  // what ReceivedStream holds.
  ASSERT_EQ(Call(record(), 0x68030001, kPut, {Argument::ByValue(Variant(kRequest))}).status,
            Status::kOk);
  ASSERT_EQ(CallByName(record(), "ParseReceivedData", kMethod).status, Status::kOk);
  // The port arrives as the text "4242" and must come back as an integer. The last two properties
  // are writable but are filled by the parser as well.
  const PropertyCase cases[] = {
      {"ServerAddress", 0x6803000A, Variant("gamma")},
      {"ClientAddress", 0x68030008, Variant("127.0.0.1")},
      {"ClientPort", 0x68030007, Variant(int32_t{4242})},
      {"ClientHostName", 0x68030006, Variant("alpha")},
      {"ClientApplicationName", 0x68030004, Variant("beta")},
      {"ServerApplicationName", 0x68030005, Variant("app")},
      {"ServerFunctionName", 0x68030003, Variant("fn")},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(record(), c.dispid, kGet).value, c.value);
    EXPECT_EQ(CallByName(record(), c.name, kGet).value, c.value);
  }
  // The request names the parameter "p", so asking for "P" checks lookup without regard to case.
  // The stored a%10%13b comes back with a real carriage return and line feed.
  Variant name("P");
  CallResult value = Call(record(), 0x6003000E, kMethod, {Argument::ByRef(&name)});
  EXPECT_EQ(value.value, Variant("a\r\nb"));
  // Read-only properties have no write member.
  EXPECT_EQ(Call(record(), 0x6803000A, kPut, {Argument::ByValue(Variant("x"))}).status,
            Status::kMemberNotFound);
}

TEST_F(RPCDataClassDispatch, ParameterMethodsAndWriteBack) {
  Variant name("Alpha"), value(int32_t{42});
  EXPECT_EQ(CallByName(record(), "SetParameterValue", kMethod,
                       {Argument::ByRef(&name), Argument::ByRef(&value)})
                .status,
            Status::kOk);
  // The name was stored as "Alpha", so lookup has to ignore both the surrounding spaces and the
  // case. The integer 42 comes back as the text "42".
  Variant lookup(" alpha ");
  EXPECT_EQ(Call(record(), 0x6003000E, kMethod, {Argument::ByRef(&lookup)}).value, Variant("42"));

  // GetParametersList writes the list back into the caller's variable.
  Variant list(TextArray::Make2D(1, 1));
  // The caller passes a one-by-one array and gets back one of another size. Row 1 holds names and
  // row 2 holds values, with one column for each parameter, so the single pair is at (1, 1) and
  // (2, 1).
  ASSERT_EQ(Call(record(), 0x6003000F, kMethod, {Argument::ByRef(&list)}).status, Status::kOk);
  ASSERT_EQ(list.Kind(), VariantKind::kTextArray);
  EXPECT_EQ(list.AsTextArray().UpperBound(1), 2);
  EXPECT_EQ(list.AsTextArray().At(1, 1), "Alpha");
  EXPECT_EQ(list.AsTextArray().At(2, 1), "42");

  // Indices start at 1 and each column is one pair, so this list holds x=1 and y=2. It replaces
  // the earlier parameter.
  TextArray replacement = TextArray::Make2D(2, 2);
  replacement.At(1, 1) = "x";
  replacement.At(2, 1) = "1";
  replacement.At(1, 2) = "y";
  replacement.At(2, 2) = "2";
  Variant new_list(replacement);
  EXPECT_EQ(CallByName(record(), "SetParametersList", kMethod, {Argument::ByRef(&new_list)}).status,
            Status::kOk);
  Variant y("Y");
  EXPECT_EQ(CallByName(record(), "GetParameterValue", kMethod, {Argument::ByRef(&y)}).value,
            Variant("2"));
  // Only the members that write back change the caller's variables.
  EXPECT_EQ(y, Variant("Y"));

  EXPECT_EQ(Call(record(), 0x6003000C, kMethod).status, Status::kOk);
  // After clearing, an unknown name gives empty text and not a failure.
  EXPECT_EQ(Call(record(), 0x6003000E, kMethod, {Argument::ByRef(&y)}).value, Variant(""));
}

TEST_F(RPCDataClassDispatch, MessageAndEscapingMethods) {
  Variant text("a\r\nb");
  CallResult converted = CallByName(record(), "ConvertVbCrLf", kMethod, {Argument::ByRef(&text)});
  EXPECT_EQ(converted.value, Variant("a%10%13b"));
  Variant escaped("x%10%13y");
  EXPECT_EQ(Call(record(), 0x60030013, kMethod, {Argument::ByRef(&escaped)}).value,
            Variant("x\r\ny"));

  Variant port(int32_t{7001}), host("beta-host");
  CallResult answer =
      Call(record(), 0x60030012, kMethod, {Argument::ByRef(&port), Argument::ByRef(&host)});
  ASSERT_EQ(answer.status, Status::kOk);
  ASSERT_TRUE(answer.value.IsText());
  const std::string& message = answer.value.AsText();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(message.rfind("ZorvanetVersion:1.0\r\n", 0), 0u);
  // The leading line break ties the match to the start of a line, and the single string also fixes
  // the order of the two lines.
  EXPECT_NE(message.find("\r\nServerPort:7001\r\nServerHostName:beta-host\r\n"), std::string::npos);
  EXPECT_TRUE(message.ends_with("EOMflag:Yes\r\n"));
}

// Each method called by dispatch id on one record and by name on another, with
// the same arguments, gives the same status, result and written-back arguments.
TEST_F(RPCDataClassDispatch, MethodsAgreeByIdAndByName) {
  struct MethodCase {
    const char* name;
    int32_t dispid;
    std::vector<Variant> args;
  };
  // The order of rows matters because each record keeps its state from row to row: the stream is
  // stored before it is parsed, and "k" is set before "K" is looked up.
  const MethodCase cases[] = {
      {"ReceivedStream", 0x68030001, {Variant(kRequest)}},  // written before parsing
      {"ParseReceivedData", 0x60030011, {}},
      {"SetParameterValue", 0x6003000D, {Variant("k"), Variant(2.5)}},
      {"GetParameterValue", 0x6003000E, {Variant("K")}},
      {"GetParametersList", 0x6003000F, {Variant(TextArray::Make2D(1, 1))}},
      {"SetParametersList", 0x60030010, {Variant(TextArray::Make2D(2, 3))}},
      {"ClearParameters", 0x6003000C, {}},
      {"PrepareMessage", 0x60030012, {Variant(int32_t{9}), Variant("h")}},
      {"RevertVbCrLf", 0x60030013, {Variant("a%10%13")}},
      {"ConvertVbCrLf", 0x60030014, {Variant("a\r\n")}},
  };
  // A second record is needed because the calls change state. On a single object, the call by name
  // would run on what the call by id had just left behind.
  Ref<Dispatch> other = host_.Create(kRPCDataClass);
  ASSERT_TRUE(other);
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    InvokeKind kind = c.dispid == 0x68030001 ? kPut : kMethod;
    // Each route gets its own copies, since a member may write into its arguments. The Argument
    // lists point into these vectors, so the vectors must not grow once the lists are built.
    std::vector<Variant> by_id_args = c.args, by_name_args = c.args;
    std::vector<Argument> a, b;
    for (Variant& v : by_id_args) a.push_back(Argument::ByRef(&v));
    for (Variant& v : by_name_args) b.push_back(Argument::ByRef(&v));
    CallResult by_id = Call(record(), c.dispid, kind, a);
    CallResult by_name = CallByName(other.get(), Lower(c.name), kind, b);
    EXPECT_EQ(by_id.status, Status::kOk);
    EXPECT_EQ(by_name.status, by_id.status);
    EXPECT_EQ(by_name.value, by_id.value);
    // For GetParametersList this compares the arrays written back over the one-by-one
    // placeholders, which the status and result alone would not cover.
    EXPECT_EQ(by_name_args, by_id_args);
  }
}

struct FailureCase {
  const char* what;
  int32_t dispid;
  InvokeKind kind;
  std::vector<Variant> args;
  Status status;
  int32_t number;  // error number when status is kFailed
};

TEST_F(RPCDataClassDispatch, FailuresBecomeStatusAndErrorInformation) {
  // A parameter list needs a row for names and a row for values, so an array with a single row
  // must be refused.
  TextArray one_row = TextArray::Make2D(1, 3);
  // Error 13 goes with values that cannot be converted, 6 with a number too large for the port
  // (1e12 exceeds 32 bits), 9 with a list lacking its second row, and 5 with text containing a
  // line break. The last three rows fail before a member runs, so they have a status but no error
  // number.
  const FailureCase cases[] = {
      {"value without a text form",
       0x6003000D,
       kMethod,
       {Variant("n"), Variant(TextArray::Make2D(2, 1))},
       Status::kFailed,
       13},
      {"port that is no number", 0x68030009, kPut, {Variant("eighty")}, Status::kFailed, 13},
      {"port out of range", 0x68030009, kPut, {Variant(1e12)}, Status::kFailed, 6},
      {"list of one row", 0x60030010, kMethod, {Variant(one_row)}, Status::kFailed, 9},
      {"list that is no array", 0x60030010, kMethod, {Variant("x")}, Status::kFailed, 13},
      {"name that would end its line",
       0x6003000D,
       kMethod,
       {Variant("N\r\nEOMflag:Yes"), Variant("1")},
       Status::kFailed,
       5},
      {"function name with a line break", 0x68030003, kPut, {Variant("a\nb")}, Status::kFailed, 5},
      {"missing argument", 0x60030013, kMethod, {}, Status::kBadArgumentCount, 0},
      {"extra argument", 0x6003000C, kMethod, {Variant(1)}, Status::kBadArgumentCount, 0},
      {"unknown dispatch id", 0x12345, kMethod, {}, Status::kMemberNotFound, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // By-reference arguments need variables that can be written, and the table is const, so the
    // values are copied first.
    std::vector<Variant> values = c.args;
    std::vector<Argument> args;
    for (Variant& v : values) args.push_back(Argument::ByRef(&v));
    CallResult r = Call(record(), c.dispid, c.kind, args);
    EXPECT_EQ(r.status, c.status);
    // Error details are checked only for kFailed; the other statuses describe a call that did not
    // match any member or its argument count.
    if (c.status != Status::kFailed) continue;
    EXPECT_EQ(r.error.number, c.number);
    EXPECT_FALSE(r.error.description.empty());
    EXPECT_EQ(r.error.source, "Zorvanetic.RPCDataClass");
  }
  int32_t dispid = 0;
  EXPECT_EQ(record()->GetIDsOfNames("NoSuchMember", &dispid), Status::kMemberNotFound);
}

TEST_F(RPCDataClassDispatch, DualInterfaceReachesTheSameObject) {
  // Both interfaces must lead to one object, so a value set through the typed side has to be
  // visible through Invoke. The Ref releases the extra reference that the query returns.
  Ref<surface::RPCDataClassInterface> dual(
      surface::Query<surface::RPCDataClassInterface>(record()));
  ASSERT_TRUE(dual);
  EXPECT_EQ(dual->SetWKA("through the dual side"), Status::kOk);
  EXPECT_EQ(Call(record(), 0x68030000, kGet).value, Variant("through the dual side"));

  // This is the one-row mistake again, through the typed side. The method returns only a status,
  // so the number and description are fetched afterwards with GetErrorInfo.
  TextArray bad = TextArray::Make2D(1, 1);
  EXPECT_EQ(dual->SetParametersList(bad), Status::kFailed);
  ErrorInfo info;
  ASSERT_EQ(dual->GetErrorInfo(&info), Status::kOk);
  EXPECT_EQ(info.number, 9);
  EXPECT_EQ(info.description, "Subscript out of range");

  const surface::InterfaceInfo* type = nullptr;
  ASSERT_EQ(record()->GetTypeInfo(&type), Status::kOk);
  EXPECT_EQ(type->name, "_RPCDataClass");
  EXPECT_EQ(type->members.size(), 26u);
  void* none = nullptr;
  EXPECT_EQ(record()->QueryInterface(surface::ids::kIObjCollection, &none), Status::kNoInterface);
}

}  // namespace
}  // namespace zorvanetic::testing
