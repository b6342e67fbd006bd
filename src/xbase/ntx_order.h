// An NTX index as an order of a work area: keys made by evaluating the key
// expression on the current record, the FOR condition, UNIQUE and the
// descending flag, scopes, and building the whole index from a table.
//
// The order does not know the work area: it reads records through an
// IndexTable and evaluates keys through callbacks (compiled expressions in
// the running program, hand-made functions in tests). Errors of the file are
// raised through the error system (subsystem "DBFNTX") where the Order
// interface has no Status to return.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "xbase/index_key.h"
#include "xbase/ntx_tree.h"
#include "xbase/status.h"
#include "xbase/workarea.h"

namespace xb {

// The records an index is built from. Load makes recno the current record
// for the key and FOR callbacks (no filter, no locks).
class IndexTable {
 public:
  virtual ~IndexTable() = default;
  virtual uint32_t RecordCount() = 0;
  virtual bool Load(uint32_t recno) = 0;
  // Whole records for builds that read keys from the record bytes
  // (KeyFunctions::record_key): the bytes of each record, 0 when the table
  // cannot give them.
  virtual size_t RecordLength() { return 0; }
  // Copies up to max records from first on into out (RecordLength() bytes
  // each, as stored) and sets *got; fewer at the end of the table. A build
  // may call it from several threads at once, and nothing else meanwhile.
  virtual Status ReadRecords(uint32_t first, uint32_t max, char* out, uint32_t* got) {
    *got = 0;
    return Status::OK();
  }
  // Around a build: makes the table's area the selected one, and back.
  virtual int Enter() { return 0; }
  virtual void Leave(int previous) {}
};

// How a key and a FOR condition are evaluated on the current record.
struct KeyFunctions {
  std::function<Value()> key;
  std::function<bool()> for_cond;  // empty: every record
  // The same read from the record bytes, when the key and FOR allow it: a
  // build then reads the table in blocks and loads no record (except those
  // whose key record_key cannot read). record_for must be there when
  // for_cond is.
  std::shared_ptr<const RecordKey> record_key;
  std::function<bool(const char* record)> record_for;
};

// What an index is built from and over which records (INDEX ON ... TO).
struct IndexSpec {
  std::string key_text;
  std::string for_text{};
  bool unique = false;
  bool descending = false;
  // Scope of the build: from record `start` (0: the first), `next` records
  // (0: all), while `while_cond` holds (empty: always).
  uint32_t start = 0;
  uint32_t next = 0;
  std::function<bool()> while_cond{};
  // Called every `progress_every` records with (records read, records in the
  // table); answering false abandons the build (the file is left empty).
  std::function<bool(uint32_t, uint32_t)> progress{};
  uint32_t progress_every = 1000;
};

class NtxOrder : public Order {
 public:
  // Opens an index file on a table. functions evaluate its key and FOR texts.
  static Status Open(const std::string& path, bool shared, bool readonly, KeyFunctions functions,
                     IndexTable* table, std::unique_ptr<NtxOrder>* out);
  // Creates path (replacing it) and builds it from every record of table in
  // the scope of spec.
  static Status Create(const std::string& path, const IndexSpec& spec, bool shared, KeyFunctions functions,
                       IndexTable* table, std::unique_ptr<NtxOrder>* out);

  std::string Name() const override;
  std::string FileName() const override { return path_; }
  std::string KeyText() const override { return Header().key_expr; }
  std::string ForText() const override { return Header().for_expr; }
  bool Unique() const override { return Header().unique; }
  bool Descending() const override { return Header().descending; }

  OrderKey KeyOfCurrent() override;
  uint32_t First() override;
  uint32_t Last() override;
  uint32_t Next(const OrderKey& at, uint32_t recno, int direction) override;
  SeekResult Seek(const Value& key, bool soft, bool last) override;
  bool Matches(const Value& key, const OrderKey& entry) const override;
  void SetScope(int which, const Value& key) override;
  Value Scope(int which) const override;
  Status Update(uint32_t recno, const OrderKey& before, const OrderKey& after) override;
  // Builds the index anew over its file. Where that fails (or the key
  // leaves the build: a BREAK) the order goes on with the file as it is,
  // opened again; where it cannot be opened either, the order has no file
  // and is out of use: every move, seek and Update through it gives that
  // open's error (naming the file) until a Rebuild makes the file anew.
  Status Rebuild() override;
  Status Flush() override { return Status::OK(); }
  Status Close() override { return index_ ? index_->Close() : Status::OK(); }

  // Sets how keys are evaluated (once the key text is known from the header).
  void SetFunctions(KeyFunctions functions) {
    functions_ = std::move(functions);
    ShapeFromHeader();
  }
  // The order keeps the table it reads from.
  void AdoptTable(std::unique_ptr<IndexTable> table) {
    owned_table_ = std::move(table);
    table_ = owned_table_.get();
  }

  // The index file, while the order has one (see Rebuild).
  NtxIndex& index() noexcept { return *index_; }
  const KeyShape& shape() const noexcept { return shape_; }

 private:
  NtxOrder(std::unique_ptr<NtxIndex> index, KeyFunctions functions, IndexTable* table);
  static Status Build(const std::string& path, const IndexSpec& spec, bool shared, const KeyFunctions& f,
                      IndexTable* table, std::unique_ptr<NtxIndex>* out);
  void ShapeFromHeader();
  const NtxHeader& Header() const noexcept { return index_ ? index_->header() : lost_header_; }
  // Opens the file again after a build that failed; where that fails too,
  // the order is out of use, lost_ saying why.
  Status Reopen();
  // Raises lost_ when the order has no file (the operation named); false
  // then, should the raise come back.
  bool InUse(const char* operation) const;
  void Check(const Status& s, const char* operation) const;
  bool InScope(const std::string& key) const;
  uint32_t Edge(bool first);
  uint32_t Land();

  std::unique_ptr<NtxIndex> index_;  // null while the order is out of use
  std::string path_;
  bool shared_;
  // While index_ is null: the header the file had, and why it is not open.
  NtxHeader lost_header_;
  Status lost_;
  KeyFunctions functions_;
  IndexTable* table_;  // the lifetime of the table exceeds that of the order
  std::unique_ptr<IndexTable> owned_table_;
  KeyShape shape_;
  Value scope_[2];
  std::string scope_key_[2];  // seek bytes of the scopes, "" when none
  // The entry the order last positioned on (recno 0 when none): a step
  // moves on from it. Beside it the entry a seek or step reads into and the
  // one a step starts from, kept so that their key buffers are reused.
  NtxEntry on_;
  NtxEntry spare_;
  NtxEntry step_from_;
};

}  // namespace xb
