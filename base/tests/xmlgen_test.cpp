/*
 * Checks XMLGEN, which writes indented XML to a stream, and XMLTAG, which describes a tag by name,
 * documentation text and parent. Small cases compare the exact output held in memory. Larger ones
 * write a file into the build directory and let xmllint, and for one test a Python parser, read it
 * back. Scope mistakes are expected to produce a message while writing continues, whereas
 * contradicting tag documentation ends the process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/DIAG/diag.h"
#include "base/XML/xmlgen.h"
#include "base/tests/diag_capture.h"
#include "tests/support/ktest.h"

namespace {

// Collects what an XMLGEN writes.
class XmlOut {
 public:
  // The stream keeps the addresses of buf_ and len_ and updates them later, so this object has to
  // stay where it was built. Both members have their initial values before this body runs.
  XmlOut() { fp_ = open_memstream(&buf_, &len_); }
  // Closing comes first because it may still write to the buffer, which must then be freed by its
  // user.
  ~XmlOut() {
    std::fclose(fp_);
    std::free(buf_);
  }
  FILE* fp() { return fp_; }
  std::string text() {
    // buf_ and len_ match what was written only after a flush, and later writes may move the
    // buffer, hence the copy.
    std::fflush(fp_);
    return std::string(buf_, len_);
  }

 private:
  FILE* fp_;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

// Returns the command's output and stores its wait status. If the shell cannot be started, status
// is left untouched, which is why callers set it to -1 first.
std::string run(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// A tag tree for the writing tests: file holds section and blob, and section holds the rest. The
// parent does not restrict where a tag may be written; several tests write size or name with no
// scope open.
struct Tags {
  XMLTAG file, section, size, name, data, flag, ref, blob;
  Tags() {
    file.assign("file", "an object file", nullptr);
    section.assign("section", "one section", &file);
    size.assign("size", "size in bytes", &section);
    name.assign("name", "section name", &section);
    data.assign("data", "raw contents", &section);
    flag.assign("alloc", "section occupies memory", &section);
    ref.assign("link", "linked section", &section);
    blob.assign("blob", "bytes", &file);
  }
};

TEST(XmlGen, NumericValueAtDepthTwo) {
  Tags t;
  XmlOut out;
  XMLGEN x(out.fp(), 2);
  // Each depth level is worth three blanks, so depth 2 gives six. An unsigned long is written in
  // hexadecimal.
  x.tag_value(t.size, 255ul);
  EXPECT_EQ(out.text(), "      <size>0xff</size>\n");
}

TEST(XmlGen, BeginEndAndValueKinds) {
  Tags t;
  XmlOut out;
  XMLGEN x(out.fp(), 0);
  x.tag_begin(t.file);
  x.tag_begin_id(t.section, ".text");
  x.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &t.size, 0, -5l);
  // The number after the tag tells how many attributes follow, each as name, kind and value. The
  // content of the element comes last.
  x.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_UNSIGNED, &t.size, 1, "unit", XMLGEN::XV_TEXT, "b", 42ul);
  x.tag_bflag(t.flag, true);
  // A false flag writes nothing at all, so the expected text has a single alloc line.
  x.tag_bflag(t.flag, false);
  // A numeric reference is written in hexadecimal, and a text reference is escaped like any
  // attribute value.
  x.tag_empty_ref(t.ref, 0x10ul);
  x.tag_empty_ref(t.ref, "sec<2>");
  x.tag_end(t.section);
  x.tag_begin_id(t.section, 7ul);
  x.tag_end(t.section);
  x.tag_end(t.file);
  EXPECT_EQ(x.depth(), 0);
  EXPECT_EQ(out.text(),
            "<file>\n"
            "   <section id=\".text\">\n"
            "      <size>-5</size>\n"
            "      <size unit=\"b\">42</size>\n"
            "      <alloc>true</alloc>\n"
            "      <link idref=\"0x10\"/>\n"
            "      <link idref=\"sec&lt;2&gt;\"/>\n"
            "   </section>\n"
            "   <section id=\"0x7\">\n"
            "   </section>\n"
            "</file>\n");
}

TEST(XmlGen, Escaping) {
  std::string s = "a<b & \"c\" 'd' >";
  // xmlesc changes the string it is given and also returns the result, so both are checked.
  EXPECT_EQ(XMLGEN::xmlesc(s), "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;");
  EXPECT_EQ(s, "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;");
  std::string plain = "nothing to do";
  EXPECT_EQ(XMLGEN::xmlesc(plain), "nothing to do");
  Tags t;
  XmlOut out;
  XMLGEN x(out.fp(), 0);
  x.tag_value(t.name, "x<y&\"z\"");
  // A null text gives an element with empty content.
  x.tag_value(t.name, static_cast<const char*>(nullptr));
  EXPECT_EQ(out.text(), "<name>x&lt;y&amp;&quot;z&quot;</name>\n<name></name>\n");
}

// What XML 1.0 cannot hold in any form (control characters, bytes of no well-formed UTF-8
// character, U+FFFE) is shown as "\xNN"; a carriage return, which a reader would turn into a line
// feed, as a character reference; tab, line feed and well-formed UTF-8 stay as they are.
TEST(XmlGen, CharactersXmlCannotHold) {
  // The inputs are std::string because one holds a zero byte, which needs an explicit length to
  // survive. The malformed cases cover a sequence cut short, an overlong form, a surrogate and a
  // value above U+10FFFF; each of their bytes is shown separately.
  const struct {
    std::string in, out;
  } cases[] = {
      {std::string("L0\x01", 3), "L0\\x01"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\tline\ncr\r.", "tab\tline\ncr&#xD;."},
      {"\x1b[0m<", "\\x1b[0m&lt;"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
      {"not a character \xef\xbf\xbe, U+FFFD \xef\xbf\xbd", "not a character \\xef\\xbf\\xbe, U+FFFD \xef\xbf\xbd"},
      {"\x7f and \xf4\x90\x80\x80", "\x7f and \\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(XMLGEN::xmlesc(s), c.out) << c.in;
  }
  // Every such text inside an element leaves a document xmllint reads.
  if (!ktest::have_tool("xmllint")) GTEST_SKIP() << "no xmllint to read the document";
  Tags t;
  std::string path = std::string(KORRIN_BINARY_DIR) + "/xmlgen_control.xml";
  FILE* fp = std::fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  {
    XMLGEN x(fp, 0);
    x.tag_begin(t.file);
    // tag_value takes a C string here, so the case with the zero byte is written only up to that
    // byte.
    for (const auto& c : cases) x.tag_value(t.name, c.in.c_str());
    // Starts at 1 because a zero byte would end the string. Bytes from 0x80 up are malformed UTF-8
    // when they stand alone.
    for (int b = 1; b < 256; ++b) x.tag_value(t.name, std::string(1, static_cast<char>(b)).c_str());
    x.tag_end(t.file);
  }
  // Closing flushes the document to disk, which must happen before xmllint opens it.
  std::fclose(fp);
  int status = -1;
  // Standard error is merged into the output, so a failing check can show the complaint.
  std::string lint = run("xmllint --noout '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  EXPECT_EQ(lint, "");
}

TEST(XmlGen, Base64Blocks) {
  Tags t;
  std::vector<unsigned char> bytes(58);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  {
    XmlOut out;
    XMLGEN x(out.fp(), 1);
    // 57 bytes encode to 76 characters, exactly one full line; with the two leading blanks that
    // makes 78.
    x.tag_value(t.blob, bytes.data(), 57ul);
    std::string s = out.text();
    std::istringstream lines(s);
    std::string l1, l2, l3;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    EXPECT_EQ(l1, "   <blob>");
    EXPECT_EQ(l2.size(), 78u);
    EXPECT_EQ(l2.substr(0, 2), "  ");
    EXPECT_EQ(l3, "   </blob>");
  }
  {
    XmlOut out;
    XMLGEN x(out.fp(), 0);
    x.tag_value(t.blob, bytes.data(), 58ul);
    std::string s = out.text();
    // The search starts after the first line break, so it skips the first data line and finds the
    // break before the second.
    size_t second = s.find("\n  ", s.find("\n") + 1);
    ASSERT_NE(second, std::string::npos);
    std::string tail = s.substr(second);
    // Byte 57 is (57 * 7 + 1) mod 256 = 144, or 0x90. One remaining byte gives two characters and
    // two padding signs.
    EXPECT_EQ(tail.substr(0, 7), "\n  kA==");  // 0x90 alone
    EXPECT_EQ(tail.substr(7), "\n</blob>\n");
  }
  {
    XmlOut out;
    XMLGEN x(out.fp(), 0);
    // An empty block still gets a data line holding only its two blanks.
    x.tag_value(t.blob, bytes.data(), 0ul);
    EXPECT_EQ(out.text(), "<blob>\n  \n</blob>\n");
  }
}

TEST(XmlGen, DeepIndentation) {
  Tags t;
  XmlOut out;
  // Depth 100 needs 300 blanks, so indentation may not depend on a short fixed run of blanks.
  XMLGEN x(out.fp(), 100);
  x.tag_value(t.size, 1ul);
  EXPECT_EQ(out.text(), std::string(300, ' ') + "<size>0x1</size>\n");
}

TEST(XmlGen, ScopeErrorsAreReportedAndWritingGoesOn) {
  Tags t;
  DiagCapture diag;
  XmlOut out;
  XMLGEN x(out.fp(), 0);
  x.tag_begin(t.file);
  // The wrong end tag is reported but still written, and it closes the file scope. The correct
  // tag_end that follows therefore finds nothing open and takes the depth to -1, where output has
  // no indentation.
  x.tag_end(t.section);
  EXPECT_EQ(x.depth(), 0);
  x.tag_end(t.file);
  EXPECT_EQ(x.depth(), -1);
  x.tag_value(t.size, 3ul);
  // An empty tag has no place for content: the value is reported, then written after the closed
  // tag.
  x.tag_gen(XMLGEN::XT_EMPTY, XMLGEN::XV_HEX, &t.ref, 0, 9ul);
  EXPECT_EQ(out.text(), "<file>\n</section>\n</file>\n<size>0x3</size>\n<link/>0x9");
  EXPECT_EQ(diag.plain(),
            "apperror: closing scope <section> when the current scope is <file>\n"
            "apperror: closing scope <file> when there is no scope open\n"
            "apperror: printing content after empty <link> tag\n");
  EXPECT_EQ(diag.errors(), 3);
}

TEST(XmlGen, UninitializedTagBecomesReserved) {
  DiagCapture diag;
  XMLTAG unset;
  XmlOut out;
  XMLGEN x(out.fp(), 0);
  // Using a tag that was never assigned turns that tag itself into "reserved", as the description
  // check afterwards shows.
  x.tag_value(unset, 1ul);
  EXPECT_EQ(out.text(), "<reserved>0x1</reserved>\n");
  EXPECT_STREQ(unset.description(), "reserved");
  EXPECT_EQ(diag.plain(), "apperror: using uninitialized XML tag\n");
}

TEST(XmlTag, CompareAndMaxLength) {
  XMLTAG a, b, pa, pb, nop;
  pa.assign("alpha", "", nullptr);
  pb.assign("beta_with_a_long_name", "", nullptr);
  a.assign("x", "", &pa);
  b.assign("x", "", &pb);
  nop.assign("x", "", nullptr);
  // The names are equal, so the parents decide: "alpha" sorts before the longer name. A tag
  // without a parent sorts before one of the same name that has one.
  EXPECT_LT(XMLTAG::cmp(&a, &b), 0);
  EXPECT_GT(XMLTAG::cmp(&b, &a), 0);
  EXPECT_EQ(XMLTAG::cmp(&nop, &a), -1);
  EXPECT_EQ(XMLTAG::cmp(&a, &nop), 1);
  EXPECT_EQ(XMLTAG::cmp(&nop, &nop), 0);
  EXPECT_LT(XMLTAG::cmp(&pa, &a), 0);
  // The maximum belongs to the class, not to one tag, so tags of other tests may raise it. The
  // longest name here has 21 characters.
  EXPECT_GE(XMLTAG::max_taglen(), 21);
}

TEST(XmlTag, DocumentationLines) {
  XMLTAG root, child, child_again, other;
  root.assign("objfile", "an object file", nullptr);
  child.assign("section", "one section", &root);
  child_again.assign("section", "one section", &root);
  other.assign("section", "a section of a segment", &child);
  XmlOut out;
  // Mode 0 writes comma-separated lines and mode 1 LaTeX table rows. child_again matches the tag
  // dumped just before it and adds no line. The row of other leaves the name column blank, as the
  // preceding tag has the same name.
  root.dump_docs(out.fp(), 0);
  child.dump_docs(out.fp(), 0);
  child_again.dump_docs(out.fp(), 0);
  other.dump_docs(out.fp(), 1);
  root.dump_docs(out.fp(), 1);
  EXPECT_EQ(out.text(),
            "\"<objfile>\",,\"an object file\"\n"
            "\"<section>\",\"<objfile>\",\"one section\"\n"
            "&\\texttt{$<$section$>$}&a section of a segment\\\\\n"
            "\\texttt{$<$objfile$>$}&&an object file\\\\\n");
}

TEST(XmlTagDeathTest, InconsistentDocumentationDies) {
  XMLTAG root, a, b;
  root.assign("objfile", "", nullptr);
  a.assign("symbol", "a symbol", &root);
  // Same name and same parent as the tag above but a different text, which the second dump must
  // refuse.
  b.assign("symbol", "another text", &root);
  EXPECT_DEATH(
      {
        FILE* sink = std::tmpfile();
        a.dump_docs(sink, 0);
        b.dump_docs(sink, 0);
      },
      "XMLTAG::dump:[[:space:]]+Documentation[[:space:]]+inconsistency");
}

// A whole document: xmllint must accept it, and an independent parser must
// read back every text and every Base64 block.
TEST(XmlGen, DocumentPassesXmllintAndDecodesBack) {
  const bool xmllint = ktest::have_tool("xmllint"), python = ktest::have_tool("python3");
  if (!xmllint || !python) GTEST_SKIP() << "no xmllint or python3 to read the document";
  Tags t;
  std::string path = std::string(KORRIN_BINARY_DIR) + "/xmlgen_roundtrip.xml";
  FILE* fp = std::fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(99);
  std::vector<std::vector<unsigned char>> blocks;
  // The sizes cover each remainder modulo 3, which decides the Base64 padding, and both sides of
  // the line limits at 57 and 114 bytes.
  for (unsigned long n : {0ul, 1ul, 2ul, 3ul, 4ul, 56ul, 57ul, 58ul, 59ul, 114ul, 115ul, 1000ul}) {
    std::vector<unsigned char> b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    blocks.push_back(b);
  }
  // Text that already looks like markup has to come back unchanged: "&amp;" must be escaped again,
  // and the CDATA marker must stay plain text.
  const char* texts[] = {"plain", "a<b>&c", "quote \" and ' apostrophe", "&amp; stays text", "<![CDATA[x]]>"};
  {
    XMLGEN x(fp, 0);
    x.tag_begin(t.file);
    for (size_t i = 0; i < blocks.size(); ++i) {
      x.tag_begin_id(t.section, static_cast<unsigned long>(i));
      x.tag_value(t.blob, blocks[i].data(), static_cast<unsigned long>(blocks[i].size()));
      // The same text goes into an element and into an attribute, so escaping is tested in both
      // places.
      x.tag_value(t.name, texts[i % 5]);
      x.tag_empty_ref(t.ref, texts[i % 5]);
      x.tag_end(t.section);
    }
    x.tag_end(t.file);
  }
  std::fclose(fp);
  int status = -1;
  std::string lint = run("xmllint --noout '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  EXPECT_EQ(lint, "");

  // The script drops blanks and line breaks before decoding a block. It prints hexadecimal so that
  // quotes or odd bytes in the values cannot disturb the comparison line by line.
  std::string script =
      "import sys, base64, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "for s in root.findall('section'):\n"
      "    print(base64.b64decode(''.join(s.find('blob').text.split())).hex())\n"
      "    print(s.find('name').text.encode().hex())\n"
      "    print(s.find('link').get('idref').encode().hex())\n";
  std::string script_path = std::string(KORRIN_BINARY_DIR) + "/xmlgen_roundtrip.py";
  std::ofstream(script_path) << script;
  std::string decoded = run("python3 '" + script_path + "' '" + path + "'", &status);
  ASSERT_EQ(status, 0);
  std::ostringstream want;
  auto hexs = [](const unsigned char* p, size_t n) {
    std::string s;
    // Two hexadecimal digits and the terminating zero.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02x", p[i]);
      s += b;
    }
    return s;
  };
  // Builds three lines per section in the order the script prints them: block, name, link.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const char* tx = texts[i % 5];
    want << hexs(blocks[i].data(), blocks[i].size()) << "\n";
    want << hexs(reinterpret_cast<const unsigned char*>(tx), std::strlen(tx)) << "\n";
    want << hexs(reinterpret_cast<const unsigned char*>(tx), std::strlen(tx)) << "\n";
  }
  EXPECT_EQ(decoded, want.str());
}

}  // namespace
