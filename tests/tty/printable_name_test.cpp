// Names from outside as the program's messages print them.
#include "tty/printable_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor::tty {
namespace {

// UTF-8 has to be told apart from control codes: the bytes C3 A9 pass unchanged, while C2 9B, also
// a well-formed pair, comes out as two \x escapes.
TEST(PrintableNameTest, ControlBytesEscapedTextKept) {
  struct Case {
    const char* why;
    // A std::string, since a row may hold a NUL: built with length 3, "a\0b" keeps its last two
    // bytes, which a bare literal would lose.
    std::string name;
    // Here "\\" is one printed backslash, so "a\\x00b" stands for six characters.
    std::string printed;
  } cases[] = {
      {"an ordinary device name", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"a line feed would start a forged journal line", "/dev/x\nvantor: COM1 is back",
       "/dev/x\\nvantor: COM1 is back"},
      {"an escape sequence would drive the terminal", "/dev/\x1b[2J\x1b]0;title\x07", "/dev/\\x1b[2J\\x1b]0;title\\x07"},
      {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"a NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"a backslash is doubled, so an escape can't be faked", "a\\x1b", "a\\\\x1b"},
      {"UTF-8 text stays", "/dev/lecteur-\xc3\xa9t\xc3\xa9-\xe2\x82\xac", "/dev/lecteur-\xc3\xa9t\xc3\xa9-\xe2\x82\xac"},
      {"a C1 control in UTF-8 (U+009B, CSI)", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
      {"a raw C1 byte (CSI on an 8-bit terminal)", "a\x9b" "2J", "a\\x9b2J"},
      {"other bytes outside UTF-8 stay", "a\xe9", "a\xe9"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(PrintableName(c.name), c.printed) << c.why;
  }
}

}  // namespace
}  // namespace vantor::tty
