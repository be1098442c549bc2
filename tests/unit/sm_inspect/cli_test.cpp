// The sm-inspect program: encode then cdr gives back the library's own
// encoding and the same JSON for every type; bad input and usage errors are
// one line with their exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../../interop/support/child_process.h"
#include "../../interop/support/token_files.h"
#include "../module/support/wire.h"

#include "../../interop/model/ours_types.h"  // after the library's declarations

namespace {

using interop_support::Temp_File;

// Runs the real program as a child process and judges it only by its exit status, standard output
// and standard error. Both tests go through inspect(), which returns after the child has ended, so
// one run's output can be written to a temporary file and become the next run's input. The first
// test chains decoding and encoding for each row of the type table; the second runs a table of
// single commands and looks for a given text in the stream that fits the status.
struct Outcome {
  int status;
  std::string out, err;
};

// SM_INSPECT, the program to run, is put in front of the arguments. Standard input defaults to
// /dev/null, so a command that reads it meets the end of the file instead of waiting.
Outcome inspect(std::vector<std::string> args, const std::string &stdin_path = "/dev/null") {
  args.insert(args.begin(), SM_INSPECT);
  interop_support::ChildOptions options;
  options.stdin_file = stdin_path;
  options.stderr_to = interop_support::StderrTo::kPipe;
  interop_support::ChildProcess tool(args, options);
  // Both pipes are read to their end before the wait, because a child blocked on a full pipe would
  // never exit. The time limits keep a hanging child from stalling the test.
  const std::string out = tool.ReadStdout(interop_support::ToEnd, std::chrono::seconds(20)).text;
  const std::string err = tool.ReadStderr(interop_support::ToEnd, std::chrono::seconds(5)).text;
  return Outcome{tool.Wait(std::chrono::seconds(5)), out, err};
}

TEST(SmInspect, EncodeThenCdrRoundTripsEveryType) {
  for (const ours_types::Row &row : ours_types::kRows) {
    SCOPED_TRACE(row.name);
    const wire::Bytes encoded = row.encode(1);
    // The iterator pair keeps zero octets, at which a string made from a plain char pointer would
    // stop.
    const Temp_File bytes(std::string(encoded.begin(), encoded.end()));
    // Without --show-secrets a token would be printed as a redacted count, and its octets could
    // not be encoded again.
    const Outcome decoded =
        inspect({"cdr", "--type", row.name, "--show-secrets", "--raw", bytes.path()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const Temp_File json(decoded.out);
    // The type is given with its scope here and without it above, so both spellings are exercised.
    const Outcome again =
        inspect({"encode", "--type", std::string("zOLTsm::") + row.name, json.path()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, std::string(encoded.begin(), encoded.end()));
    const Temp_File bytes_again(again.out);
    // Decoding the second encoding must print the same text, so the JSON is stable as well as the
    // bytes.
    EXPECT_EQ(
        inspect({"cdr", "--type", row.name, "--show-secrets", "--raw", bytes_again.path()}).out,
        decoded.out);
  }
}

TEST(SmInspect, FailuresAreOneLineWithTheirStatus) {
  // The explicit 4 keeps the zero octets. Read as a UserName, they are a userid of 5 and nothing
  // more, so decoding stops at byte 4, where user should begin.
  const Temp_File cut(std::string("\x05\x00\x00\x00", 4));
  const Temp_File not_json("{\"InType\": ");
  // Without --raw the file is hex text, blanks allowed: a little-endian length of 3, then three
  // octets.
  const Temp_File hex_token("03000000 aabbcc");
  // An any whose TypeCode names a member "a\nb", its value cut short.
  const Temp_File control_name(
      "0f000000240000000100000001000000000000000100000000000000010000000400000061"
      "0a62000300000001");
  // A reference whose host is "h\nport: 1".
  const std::string control_host =
      "IOR:010000001d00000049444c3a7a4f4c54736d2f53657373696f6e436f6d6d6f6e3a312e30000000000100"
      "0000000000001b000000010100000a000000680a706f72743a203100f90a030000006b6579";
  // The blank and the newline around the reference have to be ignored when it is read from a file.
  const Temp_File reference_file(" " + control_host + "\n");
  // Status 1 goes with input that cannot be opened or decoded, 2 with a wrong command line, and 0
  // with success.
  const struct {
    std::vector<std::string> args;
    int status;
    const char *says;  // in standard output for status 0, standard error otherwise
  } cases[] = {
      {{"cdr", "--type", "UserName", "--raw", cut.path()}, 1, "at byte 4 (UserName.user)"},
      {{"encode", "--type", "SM_INVALID_TOKEN", not_json.path()}, 1, "not valid JSON"},
      {{"cdr", "--type", "NoSuchType", cut.path()}, 2, "no type NoSuchType"},
      {{"cdr", cut.path()}, 2, "--type NAME is needed"},
      {{"cdr", "--type", "SMID", "--endian", "middle", cut.path()}, 2, "big or little"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"giop", "/nonexistent/capture"}, 1, "cannot open /nonexistent/capture"},
      {{"ior", "IOR:zz"}, 1, "not a hex digit"},
      {{"ior", "file:///nonexistent/reference"}, 1, "cannot open /nonexistent/reference"},
      // Text of the input never breaks a line of the output.
      {{"any", control_name.path()}, 1, "(any.a\\u000ab): truncated"},
      {{"ior", control_host}, 0, "host: h\\u000aport: 1\n"},
      {{"ior", "file://" + reference_file.path()}, 0, "host: h\\u000aport: 1\n"},
      {{"cdr", "--type", "SecurityToken", hex_token.path()}, 0, "\"<redacted 3 octets>\""},
      {{"--version"}, 0, "sm-inspect "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = inspect(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string &text = c.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    // A name or host holding a raw newline would make this count 2, so it also checks the escaping
    // of text quoted in an error.
    if (c.status != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  // One line per type, the same 98 that the TypeCode table holds.
  const Outcome types = inspect({"types"});
  EXPECT_EQ(std::count(types.out.begin(), types.out.end(), '\n'), 98);
}

}  // namespace
