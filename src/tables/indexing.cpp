/*
 * Builds and opens index files on a given work area by calling the script-level order functions
 * with that area temporarily selected, and checks whether an existing index file's header decodes
 * and compiles. InArea wraps each operation: it installs an error block that records the error
 * object and breaks out, runs the body under a guard, then restores the error block and the
 * previous selection. Any failure comes back as an error object, and a null reference means
 * success.
 */
#include "tables/indexing.h"

#include <fcntl.h>
#include <unistd.h>

#include "xbase/expr.h"
#include "xbase/fileio.h"
#include "xbase/functions.h"
#include "xbase/ntx_format.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// Runs body in the area with errors caught as objects.
template <typename F>
xb::ErrorRef InArea(xb::WorkArea& area, F&& body) {
  // The selection and error block are both restored before the result is inspected, so the
  // caller's context is back even after a failure.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int prev = wa.Select(area.Number());
  xb::ErrorRef caught;
  Value prev_block = xb::SetErrorBlock(Value(xb::MakeNativeBlock([&caught](xb::Args& a) -> Value {
    caught = std::static_pointer_cast<xb::ErrorObject>(a[0].AsObjectRef());
    throw xb::BreakSignal{a[0]};
  })));
  xb::GuardResult g = xb::Guard([&] {
    body();
    return Value();
  });
  xb::SetErrorBlock(prev_block);
  wa.Select(prev);
  // Failures that bypassed the error block are still returned: a thrown object is used as the
  // error itself, and anything else becomes a generic EG_CREATE error.
  if (!g.ok && !caught) {
    if (g.value.IsObject()) caught = std::static_pointer_cast<xb::ErrorObject>(g.value.AsObjectRef());
    else caught = xb::MakeError(xb::EG_CREATE, 0, "Index error");
  }
  return caught;
}

xb::BlockRef Compiled(const std::string& text) {
  xb::ErrorRef err;
  xb::BlockRef b = xb::CompileBlock(text, &err);
  // Throwing inside the guarded body ends the build before ORDCONDSET runs; when the compiler
  // gives no error object, a syntax error carrying the text is made.
  if (!b) throw xb::UnhandledError(err ? err : xb::MakeError(xb::EG_SYNTAX, 0, "Syntax error", text));
  return b;
}

}  // namespace

xb::ErrorRef BuildIndex(xb::WorkArea& area, const IndexBuild& b) {
  return InArea(area, [&] {
    Value key_block(Compiled(b.key));
    Value for_block = b.for_text.empty() ? Value() : Value(Compiled(b.for_text));
    Value while_block = b.while_text.empty() ? Value() : Value(Compiled(b.while_text));
    Value eval_block;
    if (b.progress) {
      auto progress = b.progress;
      // The counter is owned by the shared pointer captured in the block, so it lives as long as
      // the block; the first record reports 1.
      uint32_t* done = new uint32_t(0);
      std::shared_ptr<uint32_t> keep(done);
      eval_block = Value(xb::MakeNativeBlock([progress, keep](xb::Args&) {
        ++*keep;
        progress(*keep);
        return Value(true);
      }));
    }
    // The whole table is covered only without REST, NEXT or WHILE.
    const bool all = !b.rest && b.next <= 0 && b.while_text.empty();
    xb::CallFunction("ORDCONDSET",
                     {b.for_text.empty() ? Value() : Value(b.for_text), for_block, Value(all), while_block, eval_block,
                      Value(1), Value(), b.next > 0 ? Value(b.next) : Value(), Value(), Value(b.rest),
                      Value(b.descending)});
    xb::CallFunction("ORDCREATE", {Value(b.file), Value(), Value(b.key), key_block, Value(b.unique)});
    // Committing and then clearing orders leaves the new file closed, so callers open indexes
    // separately through OpenIndexFiles.
    area.Commit();
    area.ClearOrders();
  });
}

xb::ErrorRef OpenIndexFiles(xb::WorkArea& area, const std::vector<std::string>& files) {
  return InArea(area, [&] {
    // Cleared first, so the list replaces the area's orders instead of adding to them.
    area.ClearOrders();
    for (const std::string& f : files) xb::CallFunction("ORDLISTADD", {Value(f)});
  });
}

// True only when the first page was read and its header fails to decode, or its key or non-empty
// FOR text fails to compile; an unmappable path or a failed open or read gives false.
bool IndexHeaderUnreadable(const std::string& stored) {
  auto path = xb::MapPath(stored);
  if (!path) return false;
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char page[xb::kNtxPageSize];
  size_t got = 0;
  bool read = xb::PreadAll(fd, page, sizeof page, 0, &got);
  ::close(fd);
  if (!read) return false;
  xb::NtxHeader h;
  if (!h.DecodeFrom(page, got).ok()) return true;
  if (!xb::Compile(h.key_expr)) return true;
  return !h.for_expr.empty() && !xb::Compile(h.for_expr);
}

}  // namespace qor
