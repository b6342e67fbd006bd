// What each register window keeps of its own and what it shares with the
// program: private variables, work areas and their locks, the error block,
// call and block frames, and how the run ends with windows open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf_test_util.h"
#include "process_test_util.h"
#include "xbase/contexts.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/runtime.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using ctx::Current;
using ctx::RequestFront;
using ctx::Start;
using ctx::SwitchPoint;
using testing::Channel;
using testing::DefaultingErrors;
using testing::Spawn;
using testing::TempDir;
using testing::WaitFor;

class ContextStateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ctx::CloseAll();
    EXPECT_TRUE(ctx::Windows().empty());
  }
};

// Hands the front to context `to` and waits until it comes back.
void Away(int to) {
  ASSERT_TRUE(RequestFront(to));
  EXPECT_TRUE(SwitchPoint());
}

std::string Text(std::string_view name) {
  Value* v = FindVar(name);
  return v && v->IsText() ? v->AsText() : (v ? "<not text>" : "<none>");
}

// A private visible where a window opens is one variable of both (an
// assignment in either is seen in the other, and it lives on in the window
// when the routine that declared it ends); privates declared in the window
// are its own, even of a name the program uses; publics are shared.
TEST_F(ContextStateTest, PrivatesAreTheWindowsOwnButThoseVisibleAtItsStartAreShared) {
  std::vector<std::string> seen;
  int w;
  {
    PrivateScope routine;
    DeclarePrivate("CS_SHARED") = Value("program");
    DeclarePrivate("CS_NAME") = Value("program's");
    w = Start("W", [&] {
      seen.push_back("start " + Text("CS_SHARED") + " " + Text("CS_NAME"));
      Value* cell = FindVar("CS_SHARED");  // what @CS_SHARED refers to
      AssignVar("CS_SHARED", Value("window"));
      DeclarePrivate("CS_NAME") = Value("window's");  // no scope: the window's outermost frame
      DeclarePrivate("CS_WINDOW") = Value("w only");
      DeclarePublic("CS_PUBLIC") = Value("from the window");
      {
        PrivateScope inner;
        DeclarePrivate("CS_INNER") = Value("inner");
        Away(0);
        seen.push_back("inner back " + Text("CS_INNER"));
      }
      seen.push_back("back " + Text("CS_SHARED") + " " + Text("CS_NAME") + " " + Text("CS_WINDOW") + " " +
                     Text("CS_INNER"));
      std::vector<std::string> names = VisibleNames("CS_*");
      seen.push_back(std::to_string(names.size()) + " visible");
      Away(0);  // the program's routine ends meanwhile
      EXPECT_EQ(FindVar("CS_SHARED"), cell);
      *cell = Value("through the reference");
      seen.push_back("after its routine ended " + Text("CS_SHARED"));
    });
    EXPECT_TRUE(SwitchPoint());
    EXPECT_EQ(Text("CS_SHARED"), "window");
    EXPECT_EQ(Text("CS_NAME"), "program's");
    EXPECT_EQ(FindVar("CS_WINDOW"), nullptr);
    EXPECT_EQ(FindVar("CS_INNER"), nullptr);
    EXPECT_EQ(Text("CS_PUBLIC"), "from the window");
    EXPECT_TRUE(IsPublic("CS_PUBLIC"));
    AssignVar("CS_SHARED", Value("program again"));
    Away(w);
  }
  EXPECT_EQ(FindVar("CS_SHARED"), nullptr);
  ASSERT_TRUE(RequestFront(w));
  EXPECT_TRUE(SwitchPoint());  // the window ends
  EXPECT_TRUE(ctx::Windows().empty());
  EXPECT_EQ(FindVar("CS_WINDOW"), nullptr);
  EXPECT_EQ(FindVar("CS_NAME"), nullptr);
  ReleaseVar("CS_PUBLIC");
  EXPECT_EQ(seen, (std::vector<std::string>{"start program program's", "inner back inner",
                                             "back program again window's w only <none>", "4 visible",
                                             "after its routine ended through the reference"}));
}

// A block's parameters are its context's: a window that switches away inside
// a block leaves the program's block reading its own parameter.
TEST_F(ContextStateTest, BlockParametersAndCallFramesAreTheContextsOwn) {
  PrivateScope scope;
  int w = 0;
  DeclarePrivate("CS_SWITCH") = Value(MakeNativeBlock([&](Args&) {
    Away(Current() == 0 ? w : 0);
    return Value();
  }));
  Value in_window;
  std::string window_proc;
  w = Start("W", [&] {
    CallFrame frame("CS_WINDOWPROC", 7);
    in_window = EvalText("EVAL({|p| EVAL(CS_SWITCH), p * 2}, 20)");
    window_proc = ProcName(0);
  });
  CallFrame frame("CS_PROGRAMPROC", 3);
  // The program is inside a block when the window takes the front, and the
  // window is inside one when it gives it back.
  EXPECT_EQ(EvalText("EVAL({|q| EVAL(CS_SWITCH), q + 1}, 10)").AsNumber(), 11);
  EXPECT_EQ(ProcName(0), "CS_PROGRAMPROC");
  EXPECT_EQ(ProcLine(0), 3);
  Away(w);
  EXPECT_EQ(in_window.AsNumber(), 40);
  EXPECT_EQ(window_proc, "CS_WINDOWPROC");
}

// A window starts with a copy of its opener's error block; setting its own
// leaves the program's alone.
TEST_F(ContextStateTest, AWindowStartsWithItsOpenersErrorBlock) {
  Value program_block(MakeNativeBlock([](Args&) { return Value(false); }));
  Value prev = SetErrorBlock(program_block);
  bool inherited = false;
  int w = Start("W", [&] {
    inherited = ErrorBlock().AsBlockRef() == program_block.AsBlockRef();
    SetErrorBlock(Value(MakeNativeBlock([](Args&) { return Value(true); })));
    Away(0);
  });
  EXPECT_TRUE(SwitchPoint());
  EXPECT_TRUE(inherited);
  EXPECT_EQ(ErrorBlock().AsBlockRef(), program_block.AsBlockRef());
  Away(w);
  SetErrorBlock(prev);
}

// Two tables with a field of one name at different places.
struct TwoTables {
  TempDir dir;
  std::string first = dir / "FIRST.DBF", second = dir / "SECOND.DBF";
  TwoTables() {
    EXPECT_TRUE(DbfTable::Create(first, {{"NAME", 'C', 10, 0}, {"VAL", 'N', 4, 0}}).ok());
    EXPECT_TRUE(DbfTable::Create(second, {{"VAL", 'N', 4, 0}, {"NAME", 'C', 10, 0}}).ok());
    Fill(first, "first");
    Fill(second, "second");
  }
  static void Fill(const std::string& path, const char* name) {
    auto& areas = WorkAreas::Get();
    EXPECT_TRUE(areas.Use(true, path, "", false, false));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(CurrentTable().Append());
      CurrentTable().PutField(CurrentTable().FieldIndex("NAME"), Value(std::string(name)));
    }
    areas.CloseAll();
  }
};

// A window starts with no table open, opens its own in the same areas, and a
// compiled name resolves to each context's own field; the tables a window
// leaves open are closed at its end, and by CloseAll for a waiting one.
TEST_F(ContextStateTest, WorkAreasAreTheWindowsOwnAndCloseWithIt) {
  TwoTables t;
  DefaultingErrors errors;
  auto& areas = WorkAreas::Get();
  ASSERT_TRUE(areas.Use(false, t.first, "PROG", true, false));
  CompileResult name = Compile("TRIM(NAME)");
  ASSERT_TRUE(name);
  EXPECT_EQ(name.expr->Eval().AsText(), "first");
  std::vector<std::string> seen;
  auto window = [&](const char* alias) {
    return [&, alias] {
      auto& mine = WorkAreas::Get();
      seen.push_back(std::string(alias) + (mine.CurrentArea() ? " sees a table" : " starts empty") +
                     (mine.AreaOfAlias("PROG") ? " and PROG" : ""));
      ASSERT_TRUE(mine.Use(false, t.second, alias, true, false));
      seen.push_back(alias + (" " + name.expr->Eval().AsText()));
      Away(0);  // W2 waits here until CloseAll
      seen.push_back(alias + (" " + name.expr->Eval().AsText()));
    };
  };
  int w1 = Start("W1", window("W1"));
  EXPECT_TRUE(SwitchPoint());
  EXPECT_EQ(name.expr->Eval().AsText(), "first");
  EXPECT_EQ(areas.AreaOfAlias("W1"), 0);
  Away(w1);  // W1 ends with its table open
  EXPECT_EQ(name.expr->Eval().AsText(), "first");
  Start("W2", window("W2"));
  EXPECT_TRUE(SwitchPoint());
  EXPECT_EQ(name.expr->Eval().AsText(), "first");
  ctx::CloseAll();
  areas.CloseAll();
  // Nobody has the second table open any more: an exclusive open succeeds.
  EXPECT_TRUE(areas.Use(false, t.second, "EXCL", false, false)) << errors.count();
  areas.CloseAll();
  EXPECT_EQ(seen, (std::vector<std::string>{"W1 starts empty", "W1 second", "W1 second", "W2 starts empty",
                                             "W2 second"}));
}

// Two windows with one table open lock a record each: another process sees
// both locks, each window is refused the other's record, and one window
// closing its table keeps the other's lock (locks belong to the open, not
// to the process); CloseAll releases the rest.
TEST_F(ContextStateTest, TwoWindowsLockTwoRecordsOfOneTable) {
  TwoTables t;
  const std::string& path = t.first;
  Channel to_child, to_parent;
  // The other process, started before any window thread: on each 'p' it
  // answers which of records 1 and 2 it could lock.
  pid_t pid = Spawn([&] {
    DefaultingErrors errors;
    auto& areas = WorkAreas::Get();
    if (!areas.Use(true, path, "OTHER", true, false)) return 1;
    WorkArea& a = CurrentTable();
    while (to_child.Receive() == 'p') {
      int free = 0;
      for (uint32_t r : {1u, 2u}) {
        if (a.LockRecord(r, true)) free |= static_cast<int>(r);
        a.Unlock();
      }
      to_parent.Send(static_cast<char>('0' + free));
    }
    return 0;
  });
  auto probe = [&] {
    to_child.Send('p');
    return to_parent.Receive() - '0';
  };
  DefaultingErrors errors;
  bool b_refused_1 = false;
  int a = Start("A", [&] {
    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "T", true, false));
    ASSERT_TRUE(CurrentTable().LockRecord(1, true));
    Away(0);
    WorkAreas::Get().Close(WorkAreas::Get().Current());
  });
  EXPECT_TRUE(SwitchPoint());
  Start("B", [&] {
    ASSERT_TRUE(WorkAreas::Get().Use(true, path, "T", true, false));
    b_refused_1 = !CurrentTable().LockRecord(1, true);
    ASSERT_TRUE(CurrentTable().LockRecord(2, true));
    Away(0);
    for (;;) SwitchPoint();
  });
  EXPECT_TRUE(SwitchPoint());
  EXPECT_TRUE(b_refused_1);
  EXPECT_EQ(probe(), 0) << "both records locked";
  Away(a);  // A closes its table and ends
  EXPECT_EQ(probe(), 1) << "record 1 free, record 2 still B's";
  ctx::CloseAll();
  EXPECT_EQ(probe(), 3) << "B's table closed";
  to_child.Send('e');
  EXPECT_EQ(WaitFor(pid), 0);
}

// The end of a run with windows: a QUIT or fatal error in a window ends the
// body once, with its code; every other window is closed (its tables too)
// before the exit procedures, which run once.
struct RunWatch {
  bool on = false;
  int exits = 0;
  size_t windows_open = 0;
  bool table_free = false;
  std::string path;
};
RunWatch& Watch() {
  static RunWatch w;
  return w;
}
const ExitRegistrar kWatchExit("CS_WATCH_EXIT", [] {
  RunWatch& w = Watch();
  if (!w.on) return;
  ++w.exits;
  w.windows_open = ctx::Windows().size();
  DefaultingErrors errors;
  w.table_free = WorkAreas::Get().Use(true, w.path, "EXCL", false, false);
  WorkAreas::Get().CloseAll();
});

TEST_F(ContextStateTest, AQuitOrFatalErrorInAWindowEndsTheRunOnce) {
  TwoTables t;
  struct Case {
    const char* name;
    std::function<void()> end;
    int code;
  } cases[] = {
      {"QUIT", [] { throw QuitSignal{7}; }, 7},
      {"unhandled error", [] { throw UnhandledError(MakeError(EG_ARG, 1, "x")); }, 1},
  };
  for (const Case& c : cases) {
    Watch() = RunWatch{true, 0, 0, false, t.second};
    bool body_went_on = false;
    int code = RunProgram([&] {
      Start("holder", [&] {
        ASSERT_TRUE(WorkAreas::Get().Use(true, t.second, "H", true, false));
        Away(0);
        for (;;) SwitchPoint();
      });
      SwitchPoint();
      Start("ender", c.end);
      for (int i = 0; i < 3; ++i) SwitchPoint();
      body_went_on = true;
    });
    Watch().on = false;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_FALSE(body_went_on) << c.name;
    EXPECT_EQ(Watch().exits, 1) << c.name;
    EXPECT_EQ(Watch().windows_open, 0u) << c.name;
    EXPECT_TRUE(Watch().table_free) << c.name;
  }
}

}  // namespace
}  // namespace xb
