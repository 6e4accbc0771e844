// The XML writer: exact element texts, indentation, escaping and the
// reported misuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winbuild/loader/tests/umsg_capture.h"
#include "winbuild/loader/xmlgen.h"

using VARNEL::XMLGEN;
using VARNEL::XMLTAG;

namespace {

// open_memstream brings buf and len up to date only on a flush or close, and may move the buffer
// as it grows, so both are taken by reference and read after the flush.
std::string written(FILE* fp, char*& buf, size_t& len) {
  std::fflush(fp);
  return std::string(buf, len);
}

TEST(VarnelXmlgen, ElementTexts) {
  XMLTAG root, value, text, flag, ref;
  root.assign("root", "Root", nullptr);
  value.assign("value", "A number", &root);
  text.assign("text", "A text", &root);
  flag.assign("flag", "A flag", &root);
  ref.assign("ref", "A reference", &root);
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  // Built on stdout and then redirected, so the expected text also proves that set_file takes
  // effect before anything is written.
  XMLGEN x(stdout);
  x.set_file(fp);
  x.tag_begin(root);
  x.tag_value(value, 0x1fUL);
  x.tag_value(text, "a<b & 'c' \"d\">");
  // A false flag writes nothing: the expected text holds a single flag line, from the true call.
  x.tag_bflag(flag, false);
  x.tag_bflag(flag, true);
  // The root tag is opened again inside itself, and its child is indented by six blanks, so
  // indentation follows the open scopes and not the tag's declared parent.
  x.tag_begin_id(root, 0x20UL);
  x.tag_empty_ref(ref, 0x11UL);
  x.tag_end(root);
  x.tag_end(root);
  EXPECT_EQ(written(fp, buf, len),
            "<root>\n"
            "   <value>0x1f</value>\n"
            "   <text>a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;</text>\n"
            "   <flag>true</flag>\n"
            "   <root id='0x20'>\n"
            "      <ref idref='0x11'/>\n"
            "   </root>\n"
            "</root>\n");
  EXPECT_EQ(x.depth(), 0);
  std::fclose(fp);
  std::free(buf);
  // The longest name here, "value", has five letters; a longer tag assigned elsewhere in the
  // process may raise the maximum.
  EXPECT_GE(XMLTAG::max_taglen, 5);
}

TEST(VarnelXmlgen, MisuseIsReported) {
  UmsgCapture cap;
  XMLTAG a, b, blank;
  a.assign("a", "", nullptr);
  b.assign("b", "", nullptr);
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  XMLGEN x(fp);
  x.tag_end(a);
  x.tag_begin(a);
  x.tag_end(b);
  // A tag that was never assigned is still written, under the name "reserved".
  x.tag_value(blank, 1UL);
  EXPECT_EQ(cap.err(),
            ">> application error: closing scope <a> when there is no scope open\n"
            ">> application error: closing scope <b> when the current scope is <a>\n"
            ">> application error: using uninitialized XML tag\n");
  EXPECT_EQ(cap.errors(), 3);
  // Each misuse is reported without suppressing its output.
  EXPECT_EQ(written(fp, buf, len), "</a>\n<a>\n</b>\n<reserved>0x1</reserved>\n");
  std::fclose(fp);
  std::free(buf);
}

}  // namespace
