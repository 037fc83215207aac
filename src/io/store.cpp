/*
 * Keeps integer and text values under string keys in one SQLite table, with an in-memory database
 * standing in when the file cannot be opened. KeyValueStore::open fills a Db, which owns the
 * connection and its prepared statements; the accessors then lock mutex_ and bind, step and reset
 * one of those statements. Each write commits by itself unless a Batch holds a transaction open,
 * with batchDepth_ counting the nesting. store() opens the shared instance on first use and
 * resetStore() drops it.
 */
#include "io/store.h"

#include <sqlite3.h>

#include <climits>

#include "io/files.h"
#include "engine/log.h"

namespace ms {

namespace {

// The value column has no declared type, so SQLite keeps each value as written (int or text).
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID";

// sqlite3_bind_text binds NULL for a null pointer; an empty view may carry one.
void bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during this call, so the view need not live
    // until the statement is stepped.
    sqlite3_bind_text(stmt, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

}  // namespace

// The statements are reused from call to call, so whoever steps one must reset it before leaving.
// Nothing here locks; the KeyValueStore methods hold mutex_ around every use.
struct KeyValueStore::Db {
    sqlite3* db = nullptr;
    bool persistent = false;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* delAll = nullptr;
    sqlite3_stmt* all = nullptr;

    // Statements go first, because sqlite3_close refuses to close a connection that still has
    // some. Both calls accept null, so a Db whose open stopped halfway can be destroyed too.
    ~Db() {
        for (sqlite3_stmt* s : {get, set, del, delAll, all}) sqlite3_finalize(s);
        // Closing the last connection checkpoints the log into the main file.
        sqlite3_close(db);
    }

    // SQLite leaves the handle null only when it could not allocate the connection, hence the
    // fixed text.
    std::string lastError() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool prepare(const char* sql, sqlite3_stmt** out) {
        // The length of -1 means the SQL is read up to its terminating NUL. The persistent flag
        // tells SQLite that the statement will be kept and reused for long.
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK;
    }

    // Opens `path` (a file, or ":memory:") and readies the table and statements; false with the reason.
    bool open(const std::string& path, bool durable, std::string& error) {
        // NOMUTEX turns off SQLite's own locking of the connection, which makes mutex_ the only
        // thing that keeps threads apart.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        // SQLite resolves a link at the store's name and would put the store and its -wal/-shm/-journal
        // beside the link's target; refused instead (the caller gives a path free of links above the name).
        if (durable) flags |= SQLITE_OPEN_NOFOLLOW;
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle. It carries the message read here and is
            // closed by the destructor.
            error = lastError();
            return false;
        }
        // A lock held by another connection is waited for up to 2000 ms before a call fails as
        // busy. This is set first so that it also covers the set-up statements below.
        sqlite3_busy_timeout(db, 2000);
        // FULL syncs the log on every commit: a set survives a crash of the process or of the machine.
        bool ok = (!durable || (exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL"))) &&
                  exec(kSchema) && prepare("SELECT value FROM kv WHERE key = ?1", &get) &&
                  prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", &set) &&
                  prepare("DELETE FROM kv WHERE key = ?1", &del) && prepare("DELETE FROM kv", &delAll) &&
                  prepare("SELECT key, value FROM kv ORDER BY key", &all);
        // The chain above stops at its first failure, so the message belongs to that step. The
        // table is created before the statements are prepared, since preparing against a missing
        // table fails.
        if (!ok) error = lastError();
        persistent = ok && durable;
        return ok;
    }

    // Runs a statement that returns no rows; false (logged) on failure.
    bool run(sqlite3_stmt* stmt, std::string_view what) {
        int rc = sqlite3_step(stmt);
        // Reset and cleared before the result is looked at, so the statement is ready for its next
        // use after a failure as well.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc == SQLITE_DONE) return true;
        log::error("Store: " + std::string(what) + " failed: " + lastError());
        return false;
    }
};

KeyValueStore::KeyValueStore() = default;
// Defined here, where Db is a complete type, because destroying the owned Db needs its full
// definition.
KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::open(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Closing a connection rolls back an open transaction, so the writes of a running batch are
    // committed first. With the depth back at 0, a Batch that is still alive ends without effect.
    if (db_ && batchDepth_ > 0) db_->exec("COMMIT");
    batchDepth_ = 0;
    db_.reset();
    auto db = std::make_unique<Db>();
    std::string error;
    // The folder's own links (a home on another disk) are resolved here; only a link at the store's names
    // themselves is refused.
    std::error_code ec;
    // If "saves" links to "/disk/saves", then "saves/store.sqlite" becomes
    // "/disk/saves/store.sqlite". A bare file name has no parent, so "." stands in for it.
    std::filesystem::path real =
        std::filesystem::weakly_canonical(path.parent_path().empty() ? "." : path.parent_path(), ec);
    real = ec ? path : real / path.filename();
    // The empty suffix checks the store itself; the others are the side files SQLite makes next to
    // it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path side = real.string() + suffix;
        if (isSymlink(side)) {
            error = side.filename().string() +
                    " is a symbolic link, not followed so that nothing is written outside the data folder";
            break;
        }
    }
    if (error.empty() && db->open(real.string(), true, error)) {
        db_ = std::move(db);
        return true;
    }
    log::error("Store: cannot open " + path.string() + ": " + error + "; values last for this run only");
    // Starts with a new Db because the failed one may hold a handle or some of the statements. The
    // result is false even if this succeeds, and if it fails too, db_ stays null, which the other
    // methods check for.
    db = std::make_unique<Db>();
    if (db->open(":memory:", false, error)) db_ = std::move(db);
    return false;
}

void KeyValueStore::close() {
    std::lock_guard lock(mutex_);
    if (db_ && batchDepth_ > 0) db_->exec("COMMIT");
    batchDepth_ = 0;
    db_.reset();
}

KeyValueStore::Batch::Batch(KeyValueStore& store) : store_(store) { store_.beginBatch(); }
KeyValueStore::Batch::~Batch() { store_.endBatch(); }

void KeyValueStore::beginBatch() {
    std::lock_guard lock(mutex_);
    // The depth rises even without a database, so that the matching endBatch stays balanced. Only
    // the step from 0 to 1 issues BEGIN.
    if (batchDepth_++ > 0 || !db_) return;
    if (!db_->exec("BEGIN")) log::error("Store: cannot begin a batch: " + db_->lastError());
}

void KeyValueStore::endBatch() {
    std::lock_guard lock(mutex_);
    // The test for 0 comes first so that the depth cannot go negative after open() or close() has
    // cleared it. Leaving an inner batch takes it from 2 to 1 and returns here.
    if (batchDepth_ == 0 || --batchDepth_ > 0 || !db_) return;
    if (sqlite3_get_autocommit(db_->db)) return;  // BEGIN failed, or the store was reopened meanwhile
    if (!db_->exec("COMMIT")) {
        log::error("Store: a batch of writes failed: " + db_->lastError());
        // A failed COMMIT can leave the transaction open, and later writes would then gather in
        // it. Rolling back ends it and drops the batch's writes.
        db_->exec("ROLLBACK");
    }
}

bool KeyValueStore::persistent() const {
    std::lock_guard lock(mutex_);
    return db_ && db_->persistent;
}

int KeyValueStore::getInt(std::string_view key, int defaultValue) const {
    std::lock_guard lock(mutex_);
    if (!db_) return defaultValue;
    sqlite3_stmt* s = db_->get;
    bindText(s, 1, key);
    int result = defaultValue;
    // The stored type must match: "5" written with setString gives the default here, as does an
    // integer outside the range of int, such as 3000000000.
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
        sqlite3_int64 v = sqlite3_column_int64(s, 0);
        if (v >= INT_MIN && v <= INT_MAX) result = static_cast<int>(v);
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return result;
}

std::string KeyValueStore::getString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(mutex_);
    std::string result(defaultValue);
    if (!db_) return result;
    sqlite3_stmt* s = db_->get;
    bindText(s, 1, key);
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_TEXT) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // Copied before the reset, which ends the life of the column's text. Taking the length
        // from SQLite keeps any NUL bytes inside the value.
        result.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return result;
}

// Replaces an earlier value of either type. Inside a Batch, true means only that the statement
// ran; the value becomes lasting when the outermost batch commits.
bool KeyValueStore::setInt(std::string_view key, int value) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    bindText(db_->set, 1, key);
    sqlite3_bind_int64(db_->set, 2, value);
    return db_->run(db_->set, "write of " + std::string(key));
}

bool KeyValueStore::setString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    bindText(db_->set, 1, key);
    bindText(db_->set, 2, value);
    return db_->run(db_->set, "write of " + std::string(key));
}

bool KeyValueStore::hasKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    sqlite3_stmt* s = db_->get;
    bindText(s, 1, key);
    // A row of any value type counts, so this tells a stored value from a default returned by the
    // getters.
    bool found = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return found;
}

void KeyValueStore::deleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    bindText(db_->del, 1, key);
    // Deleting a key that is not there also ends in SQLITE_DONE and is not logged.
    db_->run(db_->del, "delete of " + std::string(key));
}

void KeyValueStore::deleteAll() {
    std::lock_guard lock(mutex_);
    if (db_) db_->run(db_->delAll, "delete of all keys");
}

std::vector<KeyValueStore::Entry> KeyValueStore::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    if (!db_) return out;
    sqlite3_stmt* s = db_->all;
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        Entry e{std::string(key, static_cast<std::size_t>(sqlite3_column_bytes(s, 0))), 0};
        if (sqlite3_column_type(s, 1) == SQLITE_INTEGER) {
            e.value = static_cast<int>(sqlite3_column_int64(s, 1));
        } else {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            // A NULL column gives a null pointer and a length of 0, which becomes an empty string.
            e.value = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
        }
        out.push_back(std::move(e));
    }
    sqlite3_reset(s);
    return out;
}

std::vector<std::string> KeyValueStore::keys() const {
    std::vector<std::string> out;
    // entries() does the locking and returns a list of its own, so the keys can be moved out of
    // it.
    for (auto& e : entries()) out.push_back(std::move(e.key));
    return out;
}

namespace {
// This mutex guards only the creation and removal of the store; calls on the store use its own
// mutex_.
struct GlobalStore {
    std::mutex mutex;
    std::unique_ptr<KeyValueStore> store;
};
GlobalStore& globalStore() {
    static GlobalStore g;
    return g;
}
}  // namespace

KeyValueStore& store() {
    auto& g = globalStore();
    std::lock_guard lock(g.mutex);
    if (!g.store) {
        g.store = std::make_unique<KeyValueStore>();
        // The result can be ignored because a failed open is logged and falls back to memory.
        // dataDir() is read only here, so a moved data folder takes effect after resetStore().
        g.store->open(dataDir() / "store.sqlite");
    }
    return *g.store;
}

// References handed out by store() dangle after this, so no other thread may still be using one.
void resetStore() {
    auto& g = globalStore();
    std::lock_guard lock(g.mutex);
    g.store.reset();
}

}  // namespace ms
