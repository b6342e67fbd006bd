// The text viewer's line positioning over files of every shape, and the
// viewer itself on the headless console.
#include "reports/text_viewer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/workdir_fixture.h"
#include "xbase/files.h"

namespace qor {
namespace {

using xb::Value;
namespace con = xb::con;

class LineFileTest : public WorkDirTest {
 protected:
  // The file's lines read forward from the first, each as its text (padding
  // removed), with "\r\n" where the line had one.
  struct Walk {
    std::vector<int64_t> starts;
    std::string rebuilt;  // the bytes the lines stand for, put back together
  };
  Walk Forward(LineFile& f) {
    Walk w;
    if (!f.First()) return w;
    do {
      LineFile::Mark m = f.Keep();
      w.starts.push_back(m.pos);
      w.rebuilt += m.line.substr(0, m.len) + (m.crlf ? "\r\n" : "");
    } while (f.Next());
    return w;
  }
  std::vector<int64_t> Backward(LineFile& f) {
    std::vector<int64_t> starts;
    if (!f.Last()) return starts;
    do starts.insert(starts.begin(), f.Position());
    while (f.Prev());
    return starts;
  }
  int Open(const std::string& bytes) {
    WriteFile(Work("T.PRN"), bytes);
    int h = xb::FOpen("T.PRN");
    EXPECT_GE(h, 0);
    return h;
  }
};

// Every byte of the file is shown once, lines longer than the chunk are cut
// at the same places going forward and back, and a CR LF is stepped over
// only where there was one.
TEST_F(LineFileTest, LinesCoverEveryByteOnceAndStepBackToTheSameStarts) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t chunk;
    std::vector<int64_t> starts;
  };
  std::string x1024(1024, 'x');
  std::vector<Case> cases = {
      {"empty", "", 8, {}},
      {"two lines", "ab\r\ncd\r\n", 8, {0, 4}},
      {"last line without CR LF", "ab\r\ncd", 8, {0, 4}},
      {"empty lines", "\r\n\r\na\r\n", 8, {0, 2, 4}},
      {"line of two chunks and a bit", "0123456789ABCDEFxyz\r\nq", 8, {0, 8, 16, 21}},
      {"line of exactly one chunk", "01234567\r\nab\r\n", 8, {0, 10}},
      {"line of exactly two chunks", "0123456789ABCDEF\r\nab", 8, {0, 8, 18}},
      {"CR LF across the chunk's end", "0123456\r\nz", 8, {0, 9}},
      {"long line at the end without CR LF", "a\r\n0123456789ABCDEFGHIJ", 8, {0, 3, 11, 19}},
      {"long line of the real chunk", x1024 + "yy\r\nend\r\n", 1024, {0, 1024, 1028}},
      {"a lone CR is text", "a\rb\r\nc", 8, {0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int h = Open(c.bytes);
    LineFile f(h, c.chunk);
    Walk w = Forward(f);
    EXPECT_EQ(w.starts, c.starts);
    EXPECT_EQ(w.rebuilt, c.bytes);
    EXPECT_EQ(Backward(f), c.starts);
    xb::FClose(h);
  }
}

TEST_F(LineFileTest, RandomFilesLoseNoBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      unsigned r = rng() % 10;
      bytes += r == 0 ? "\r\n" : r == 1 ? "\r" : r == 2 ? "\n" : std::string(1, static_cast<char>('a' + rng() % 26));
    }
    int h = Open(bytes);
    LineFile f(h, 1 + rng() % 20);
    Walk w = Forward(f);
    ASSERT_EQ(w.rebuilt, bytes) << round;
    ASSERT_EQ(Backward(f), w.starts) << round;
    xb::FClose(h);
  }
}

// Files larger than the window the viewer reads them through: lines met
// across the window's edges, going both ways.
TEST_F(LineFileTest, LargeFilesReadThroughTheWindowLoseNoBytes) {
  std::mt19937 rng(11);
  std::string bytes;
  while (bytes.size() < 300000) {
    size_t len = rng() % 7 == 0 ? rng() % 5000 : rng() % 120;  // now and then longer than the chunk
    for (size_t i = 0; i < len; ++i) bytes += static_cast<char>('a' + rng() % 26);
    bytes += "\r\n";
  }
  bytes += "koniec";
  int h = Open(bytes);
  LineFile f(h, 1024);
  Walk w = Forward(f);
  EXPECT_EQ(w.rebuilt, bytes);
  EXPECT_EQ(Backward(f), w.starts);
  xb::FClose(h);
}

TEST_F(LineFileTest, ShortPiecesArePaddedAndSkipCountsWhatMoved) {
  int h = Open("one\r\ntwo\r\n0123456789AB");
  LineFile f(h, 8);
  ASSERT_TRUE(f.First());
  EXPECT_EQ(f.Line(), "one");
  EXPECT_EQ(f.Skip(10), 3);
  EXPECT_EQ(f.Line(), "89AB    ");  // the bytes read, blank-padded to the chunk
  EXPECT_EQ(f.Skip(-2), -2);
  EXPECT_EQ(f.Line(), "two");
  EXPECT_EQ(f.Skip(-5), -1);
  f.Settle();
  EXPECT_EQ(xb::FSeek(h, 0, xb::FS_RELATIVE), 0);  // the handle stands at the current line
  xb::FClose(h);
}

TEST_F(LineFileTest, SearchesFindTheNextMatchOrStayPut) {
  int h = Open("alpha\r\nBeta\r\ngamma\r\nbeta two\r\n");
  LineFile f(h, 1024);
  f.First();
  EXPECT_TRUE(SearchLines(f, "beta", false, true));
  EXPECT_EQ(f.Line(), "Beta");
  EXPECT_TRUE(SearchLines(f, "beta", true, true));
  EXPECT_EQ(f.Line(), "beta two");
  EXPECT_FALSE(SearchLines(f, "alpha", false, true));
  EXPECT_EQ(f.Line(), "beta two");  // no match: the line stays
  EXPECT_TRUE(SearchLines(f, "ALPHA", false, false));
  EXPECT_EQ(f.Line(), "alpha");
  EXPECT_FALSE(SearchLines(f, "alpha", false, false));  // from the previous line on
  EXPECT_TRUE(LineMatches(C("zażółć"), C("ŻÓŁ"), false));
  EXPECT_FALSE(LineMatches(C("zażółć"), C("ŻÓŁ"), true));
  xb::FClose(h);
}

TEST_F(LineFileTest, FReadLnReadsALineOrTheWholePaddedBuffer) {
  int h = Open("ab\r\ncdefgh");
  std::string line;
  ASSERT_TRUE(FReadLn(h, &line, 5));
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(xb::FSeek(h, 0, xb::FS_RELATIVE), 4);
  ASSERT_TRUE(FReadLn(h, &line, 5));
  EXPECT_EQ(line, "cdefg");
  EXPECT_EQ(xb::FSeek(h, 0, xb::FS_RELATIVE), 9);
  ASSERT_TRUE(FReadLn(h, &line, 5));
  EXPECT_EQ(line, "h    ");
  EXPECT_FALSE(FReadLn(h, &line, 5));
  xb::FClose(h);
}

// --- The viewer on the screen -------------------------------------------

class ViewerTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    std::string text;
    for (int i = 1; i <= 60; ++i) {
      text += "Wiersz " + std::to_string(i);
      if (i == 3) text += std::string(40, '.') + C(" koniec długiego wiersza");
      text += "\r\n";
    }
    WriteFile(Work("RAPORT.PRN"), text);
  }
  // The text inside the viewer's box (rows 3 to 22, columns 1 to 78), trailing blanks removed.
  std::string Row(int r) const {
    std::string s = term->Span(r, 1, 78);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(ViewerTest, PagesScrollsAndLeavesTheScreenAsItWas) {
  term->Call([&] {
    EXPECT_TRUE(term->Contains("Przeglądanie zbioru: RAPORT.PRN"));
    EXPECT_EQ(Row(3), "Wiersz 1");
    EXPECT_EQ(Row(22), "Wiersz 20");
    EXPECT_TRUE(term->Contains("Strzałki,PgUp,PgDn,Home,End, F2-szukaj, F3-ponów, Esc-wyjście"));
  });
  term->Key(con::K_PGDN).Call([&] { EXPECT_EQ(Row(22), "Wiersz 40"); });
  term->Key(con::K_END).Call([&] { EXPECT_EQ(Row(22), "Wiersz 60"); });
  term->Key(con::K_HOME).Key(con::K_DOWN).Key(con::K_DOWN).Key(con::K_RIGHT).Key(con::K_RIGHT).Key(con::K_RIGHT);
  term->Key(con::K_RIGHT).Call([&] {
    EXPECT_EQ(Row(3), "");             // the first line is shorter than the offset
    EXPECT_EQ(Row(5), std::string(8, '.') + " koniec długiego wiersza");
  });
  term->Key(con::K_LEFT).Key(con::K_LEFT).Key(con::K_LEFT).Key(con::K_LEFT).Key(con::K_LEFT).Call([&] {
    EXPECT_EQ(Row(3), "Wiersz 1");
  });
  term->Key(con::K_ESC);
  con::WriteAt(10, 10, "below", con::StandardAttr());
  std::string before = term->Text();
  ViewFile("RAPORT.PRN");
  EXPECT_EQ(term->Text(), before);
}

TEST_F(ViewerTest, SearchWindowThenRepeatAndNotFound) {
  // F3 before any search opens the window; the text is found from the next line on.
  term->Key(con::K_F3).Call([&] { EXPECT_TRUE(term->Contains("Szukanie")); });
  term->Type("wiersz 5").Key(con::K_ENTER).Key(con::K_ENTER).Key(con::K_ENTER);
  term->Call([&] { EXPECT_TRUE(term->Contains("Wiersz 5 ")) << term->Text(); });
  term->Key(con::K_F3).Call([&] {
    // The browse's current row now holds line 50.
    bool found = false;
    for (int r = 3; r <= 22; ++r) found |= Row(r) == "Wiersz 50";
    EXPECT_TRUE(found) << term->Text();
  });
  term->Key(con::K_F2).Key(con::K_CTRL_Y).Type("nie ma").Key(con::K_ENTER).Key(con::K_ENTER).Key(con::K_ENTER);
  term->Call([&] { EXPECT_TRUE(term->Contains("Brak: nie ma")) << term->Text(); });
  term->Key(con::K_ENTER).Key(con::K_ESC);
  ViewFile("RAPORT.PRN");
}

TEST_F(ViewerTest, MissingFileSaysSo) {
  term->Call([&] { EXPECT_TRUE(term->Contains("Brak dostępu do zbioru: NIEMA.PRN")) << term->Text(); });
  term->Key(con::K_ENTER);
  ViewTxt("NIEMA.PRN", 3, 1, 22, 78);
}

}  // namespace
}  // namespace qor
