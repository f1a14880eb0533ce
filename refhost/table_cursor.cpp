#include "refhost/table_cursor.hpp"

#include <utility>

#include "refhost/statement_shape.hpp"

namespace duvak {

// The rows of the last statement submitted on the table.
template <class Record>
struct TableCursor<Record>::Rows {
  void attach(std::unique_ptr<sql::Statement> s, std::string_view table) {
    owned = std::move(s);
    statement = owned.get();
    own_reader.emplace(*statement, table);
    reader = &*own_reader;
  }
  void borrow(Shaped& shaped) {
    statement = shaped.statement.get();
    reader = &shaped.reader;
  }
  std::string text;                       // the statement as submitted
  std::unique_ptr<sql::Statement> owned;  // prepared from the text
  std::optional<RowReader<Record>> own_reader;
  sql::Statement* statement = nullptr;  // none while the rows come from memory
  const RowReader<Record>* reader = nullptr;
  bool row_waiting = false;  // the statement stands on a row not yet delivered
  KeptRows* kept = nullptr;  // the rows kept for the text, if any
  std::size_t position = 0;  // rows delivered so far
};

template <class Record>
TableCursor<Record>::TableCursor(sql::Connection& db, std::string_view table, bool cache)
    : db_(db), table_(table), cache_(cache) {}

template <class Record>
TableCursor<Record>::~TableCursor() = default;

template <class Record>
void TableCursor<Record>::close() {
  rows_.reset();
}

template <class Record>
void TableCursor<Record>::reset_statements() {
  rows_.reset();
  for (auto& [text, found] : shapes_) {
    if (found) found->statement->reset();
  }
}

template <class Record>
typename TableCursor<Record>::Shaped* TableCursor<Record>::shaped(std::string_view statement) {
  std::optional<sql::LiteralShape> shape = db_.literal_shape(statement);
  if (!shape) return nullptr;
  auto found = shapes_.find(shape->text);
  if (found == shapes_.end()) {
    // No rows of this table use its shapes now.
    if (shapes_.size() >= kShapedStatements) shapes_.clear();
    std::unique_ptr<Shaped> made;
    try {
      made = std::make_unique<Shaped>(db_.prepare_query(shape->text), table_,
                                      names_written_table(shape->text, db_.dialect()));
    } catch (const sql::SqlError& e) {
      // Some literal stands where a parameter may not, or the text is no
      // query: it is prepared as it is. A failure of the engine is no such
      // thing.
      if (!e.rejected_statement()) throw;
    }
    found = shapes_.emplace(std::move(shape->text), std::move(made)).first;
  }
  if (!found->second) return nullptr;
  sql::Statement& prepared = *found->second->statement;
  prepared.reset();
  for (std::size_t i = 0; i < shape->literals.size(); ++i) {
    prepared.bind_text(static_cast<int>(i + 1), shape->literals[i]);
  }
  return found->second.get();
}

template <class Record>
SqlOutcome TableCursor<Record>::open(std::string_view statement) {
  rows_.reset();
  // Only texts that name no table the run writes are kept (below), so a
  // text kept is one.
  if (cache_) {
    if (const auto found = kept_.find(std::string(statement)); found != kept_.end()) {
      // Run before on the same snapshot: accepted again, with the same rows.
      rows_ = std::make_unique<Rows>();
      rows_->text = statement;
      rows_->kept = &found->second;
      return {};
    }
  }
  try {
    auto opened = std::make_unique<Rows>();
    opened->text = statement;
    // Prepared as a query, refused before anything of it runs unless it is
    // one: it cannot write, and its failure leaves the run's transaction as
    // it was, also when its columns are looked up.
    bool writes = false;
    if (Shaped* found = shaped(statement)) {
      opened->borrow(*found);
      writes = found->writes;
    } else {
      opened->attach(db_.prepare_query(statement), table_);
      writes = cache_ && names_written_table(statement, db_.dialect());
    }
    const bool cacheable = cache_ && !writes;
    opened->row_waiting = opened->statement->step();
    if (cacheable) {
      // No rows of this table point into what is kept now.
      if (kept_.size() >= kCachedStatements) kept_.clear();
      opened->kept = &kept_[opened->text];
    }
    rows_ = std::move(opened);
    return {};
  } catch (const sql::NotAQuery&) {
    rows_.reset();
    return {"statement refused", "only a query may be submitted on " + table_};
  } catch (const sql::SqlError& e) {
    rows_.reset();
    if (!e.rejected_statement()) throw;
    return {e.error(), e.driver_error()};
  }
}

template <class Record>
bool TableCursor<Record>::next(Record& buffer) {
  if (!rows_) return false;
  Rows& c = *rows_;
  try {
    if (c.kept != nullptr && c.position < c.kept->rows.size()) {
      buffer = c.kept->rows[c.position++];
      return true;
    }
    if (c.kept != nullptr && c.kept->complete) {
      rows_.reset();
      return false;
    }
    if (!c.statement) {
      // The call reads past the rows kept: the statement runs again, on the
      // same snapshot, up to the first row not yet kept.
      c.attach(db_.prepare_query(c.text), table_);
      bool more = c.statement->step();
      for (std::size_t i = 0; i < c.position && more; ++i) more = c.statement->step();
      c.row_waiting = more;
    }
    if (!c.row_waiting && !c.statement->step()) {
      if (c.kept != nullptr) c.kept->complete = true;
      rows_.reset();
      return false;
    }
    c.row_waiting = false;
    buffer = c.reader->read(*c.statement);
    if (c.kept != nullptr) c.kept->rows.push_back(buffer);
    ++c.position;
    return true;
  } catch (...) {
    if (c.kept != nullptr) kept_.erase(c.text);
    rows_.reset();
    throw;
  }
}

template class TableCursor<LibRecord>;
template class TableCursor<MndcRecord>;

}  // namespace duvak
