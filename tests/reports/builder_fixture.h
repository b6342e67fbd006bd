// The page builders' tests: a print file OUT.PRN as the destination with
// auto feed, messages sent to a builder, line blocks from lambdas, dialogs
// answered when they show, print files split into pages.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/keys.h"
#include "reports/nprint.h"
#include "reports/reports_fixture.h"
#include "xbase/files.h"

namespace qor::testing {

using xb::Value;

using LineFn = std::function<void(const Value& builder, const Value& item)>;

class BuilderTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    ASSERT_TRUE(SetPrintFileDestination("OUT.PRN", true));
    SetPrnField(kPrnAutoFeed, Value(true));
  }

  static Value Send(const Value& o, const char* message, std::initializer_list<Value> args = {}) {
    xb::ArgList list(args);
    xb::Args view = list.View();
    return o.AsObject()->Send(message, view);
  }
  static Value Block(LineFn fn) {
    return Value(xb::MakeNativeBlock([fn](xb::Args& a) {
      fn(a[0], a[1]);
      return Value();
    }));
  }
  // A builder whose line block adds "Pozycja " + the item for every item
  // and, in the closing call, "Razem" + the record count.
  static Value ItemBuilder(int lines_per_item = 1) {
    return NPrintNew(Block([lines_per_item](const Value& b, const Value& item) {
      if (item.IsNil()) {
        Send(b, "ADDLINE", {Value("Razem " + std::to_string(static_cast<int>(Send(b, "RECCOUNT").AsNumber())))});
        return;
      }
      for (int i = 0; i < lines_per_item; ++i) Send(b, "ADDLINE", {Value("Pozycja " + TextOfItem(item))});
    }));
  }
  static std::string TextOfItem(const Value& v) {
    return v.IsText() ? v.AsText() : std::to_string(static_cast<long>(v.AsNumber()));
  }
  static Value Items(int n) {
    std::vector<Value> v;
    for (int i = 1; i <= n; ++i) v.emplace_back(i);
    return Value::FromItems(std::move(v));
  }
  // Dialogs answered by keys once they show: the run reads (and drops) a
  // pending key at every check, so the keys of each step are queued only
  // when its text is on the screen. seen counts the steps that showed.
  struct Step {
    std::string text;  // UTF-8
    std::vector<int> keys;
  };
  void Answer(std::vector<Step> steps) {
    auto state = std::make_shared<std::pair<size_t, long>>(0, 0);
    // The check is the test's own (it queues copies of itself), so it holds
    // no reference to itself and goes with the test.
    checks_.push_back(std::make_unique<std::function<void()>>());
    std::function<void()>* check = checks_.back().get();
    *check = [this, steps, state, check] {
      if (state->first >= steps.size() || ++state->second > 200000) return;
      const Step& s = steps[state->first];
      if (term->Contains(s.text)) {
        ++state->first;
        ++answered;
        for (int k : s.keys) term->Key(k);
      }
      term->Pause(0.0001).Call(*check);
    };
    term->Call(*check);
  }
  int answered = 0;
  std::vector<std::unique_ptr<std::function<void()>>> checks_;

  std::string Out() const { return ReadFile(Work("OUT.PRN")); }
  std::vector<std::string> StripFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root + "/work"))
      if (e.path().filename().string().front() == '$') out.push_back(e.path().filename().string());
    return out;
  }
  // Splits a print file into its pages (FF CR between them) and lines.
  static std::vector<std::vector<std::string>> Pages(const std::string& bytes) {
    std::vector<std::vector<std::string>> pages(1);
    size_t at = 0;
    while (at < bytes.size()) {
      if (bytes.compare(at, 2, "\f\r") == 0) {
        pages.emplace_back();
        at += 2;
        continue;
      }
      size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      pages.back().push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return pages;
  }
};

}  // namespace qor::testing
